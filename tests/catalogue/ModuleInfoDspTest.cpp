// The built-in path: pins harvested from one throw-away DSP object of the module's class.
#include "catalogue/ModuleRegistry.h"
#include "engine/ug_base.h"

#include <gtest/gtest.h>

namespace
{
int gLiving = 0; // DSP objects alive

// Counts its own lifetime, so the test can see that registering creates an object only for a
// while. The four pins differ in direction, datatype and flags, to show which bits the harvest
// adds.
class ListingModule : public ug_base
{
public:
    ListingModule() { ++gLiving; }
    ~ListingModule() override { --gLiving; }
    ug_base* Create() override { return new ListingModule; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The descriptions are allocated here and handed over with the list. They hold addresses
        // of members of this object, which dies after the harvest, so the record must not keep
        // them.
        list.push_back(
            new InterfaceObject(&input, typeid(input), u"Signal", 0, 5, u"0", u"", 0, u"", &input));
        list.push_back(new InterfaceObject(&gain, typeid(gain), u"Gain", 0, 6, u"1", u"", 0x10000));
        list.push_back(new InterfaceObject(&shown, typeid(shown), u"Shown", 1, 4, u"", u"", 0x10400));
        list.push_back(new InterfaceObject(&output, typeid(output), u"Out", 1, 5, u"", u"", 0));
    }

    float* input = nullptr;
    float gain = 1;
    bool shown = false;
    float* output = nullptr;
};
} // namespace

TEST(ModuleInfoDspHarvest, BuiltInRecordTakesThePinsOfItsDspClass)
{
    ModuleRegistry registry;
    ASSERT_TRUE(
        ks::registerBuiltInModule(registry, "Listing", 0, 0, nullptr, &ks::dspFactory<ListingModule>, 0x100));
    EXPECT_EQ(gLiving, 0); // the throw-away object is gone

    Module_Info* info = registry.FindById(u"Listing");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFlags(), 0x1100);
    EXPECT_TRUE(info->ArePinsFilled());
    ASSERT_EQ(info->GetDspPins().size(), 4u);

    struct Expected
    {
        const char16_t* name;
        uint32_t flags;
    };
    // Flags after the harvest: "Signal" gains 0x1 as an input, "Shown" turns from 0x10400 into
    // 0x110400 as a GUI pin, and "Gain" and "Out" stay as listed.
    const Expected expected[] = {
        {u"Signal", 0x1},
        {u"Gain", 0x10000},
        {u"Shown", 0x110400},
        {u"Out", 0},
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        InterfaceObject* pin = info->GetDspPinByIndex(i);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->GetId(), i);
        EXPECT_EQ(pin->GetName(), expected[i].name);
        EXPECT_EQ(pin->GetFlags(), expected[i].flags);
        // A pointer kept here would refer to a member of the deleted object.
        EXPECT_EQ(pin->GetVariable(), nullptr);
    }
    // "Gain" (DSP input) and "Shown" (GUI output) both bind parameter 0: the last one listed wins.
    ASSERT_EQ(info->GetParameters().size(), 1u);
    EXPECT_EQ(info->FindParameter(0)->name, u"Shown");

    ug_base* made = info->CreateDspObject();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ListingModule*>(made), nullptr);
    // The caller owns the created object; deleting it must bring the count back to zero.
    delete made;
    EXPECT_EQ(gLiving, 0);
}
