// The persistence registry: made by id, first registration wins, and an object of the wrong side is
// never handed out as the other.

#include "patch/Persist.h"

#include <gtest/gtest.h>

namespace
{
// Stand-ins for the two sides' parameter classes.
struct DocumentParameter : PersistentParameter
{
    virtual int32_t GetDspTypeId() const = 0;
};
struct DspParameter : PersistentParameter
{
};
struct FloatParameter : DocumentParameter
{
    int32_t GetDspTypeId() const override { return ks::kPersistDspFloat; }
};
struct OtherFloatParameter : DocumentParameter
{
    int32_t GetDspTypeId() const override { return -99; }
};
struct DspFloatParameter : DspParameter
{
};

TEST(PersistanceRegistry, CreatesByIdAndKeepsTheFirstFactory)
{
    PersistanceRegistry registry;
    EXPECT_TRUE(
        registry.Register(ks::kPersistDocFloat, std::make_unique<PersistanceRegister<FloatParameter, 6>>()));
    EXPECT_TRUE(registry.Register(ks::kPersistDspFloat,
                                  std::make_unique<PersistanceRegister<DspFloatParameter, 22>>()));
    EXPECT_FALSE(registry.Register(ks::kPersistDocFloat,
                                   std::make_unique<PersistanceRegister<OtherFloatParameter, 6>>()));
    EXPECT_FALSE(registry.Register(7, nullptr));
    EXPECT_EQ(registry.GetCount(), 2);

    auto doc = registry.CreateAs<DocumentParameter>(ks::kPersistDocFloat);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(dynamic_cast<FloatParameter*>(doc.get()), nullptr);
    EXPECT_EQ(doc->GetDspTypeId(), ks::kPersistDspFloat);
    auto twin = registry.CreateAs<DspParameter>(doc->GetDspTypeId());
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(dynamic_cast<DspFloatParameter*>(twin.get()), nullptr);

    EXPECT_EQ(registry.Create(2), nullptr);
    EXPECT_EQ(registry.Create(-1), nullptr);
    EXPECT_FALSE(registry.IsRegistered(2));
    // A DSP id where a document parameter is expected: nothing, not a misread object.
    EXPECT_EQ(registry.CreateAs<DocumentParameter>(ks::kPersistDspFloat), nullptr);
}

struct ProcessOnly : PersistentParameter
{
};
// Ids far from the real ones, so this test's registration cannot stand in the way of any class.
const ks::PersistanceRegistration<ProcessOnly, 1000001> kRegisteredAtLoad;

TEST(PersistanceRegistry, StaticRegistrationReachesTheProcessRegistry)
{
    EXPECT_TRUE(GetPersistanceRegistry().IsRegistered(1000001));
    EXPECT_NE(GetPersistanceRegistry().CreateAs<ProcessOnly>(1000001), nullptr);
    EXPECT_FALSE((ks::registerPersistance<ProcessOnly, 1000001>()));
    EXPECT_EQ(&GetPersistanceRegistry(), &GetPersistanceRegistry());
}
} // namespace
