/*
 * Compares pins and catalogue records with a test's expectations through GoogleTest.
 */
#include "PinCheck.h"

#include "catalogue/ModuleRegistry.h"

#include <gtest/gtest.h>

namespace ks::test
{
void expectPin(const InterfaceObject& pin, const ExpectedPin& expected)
{
    EXPECT_EQ(pin.GetName(), CString(expected.name));
    EXPECT_EQ(pin.GetDirection(), expected.direction);
    EXPECT_EQ(pin.GetDatatype(), expected.datatype);
    EXPECT_EQ(pin.GetDefault(), CString(expected.defaultValue));
    EXPECT_EQ(pin.GetFlags(), expected.flags);
}

void expectRegisteredModule(const char16_t* id, int32_t flags, int32_t nameStringId, int32_t groupStringId,
                            const std::vector<ExpectedPin>& pins)
{
    // The traces add the module id and pin index to each failure message.
    SCOPED_TRACE(CString(id).ToUtf8());
    Module_Info* info = ModuleRegistry::Instance().FindById(id);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFlags(), flags);
    EXPECT_EQ(info->GetNameStringId(), nameStringId);
    EXPECT_EQ(info->GetGroupStringId(), groupStringId);
    EXPECT_NE(info->GetDspFactory(), nullptr);
    for (size_t i = 0; i < pins.size(); ++i)
    {
        SCOPED_TRACE(i);
        InterfaceObject* pin = info->GetDspPinByIndex(int32_t(i));
        ASSERT_NE(pin, nullptr);
        expectPin(*pin, pins[i]);
    }
    // The first index past the expected pins must be empty, which proves the count: with three
    // expected, 0 to 2 exist and 3 does not.
    EXPECT_EQ(info->GetDspPinByIndex(int32_t(pins.size())), nullptr);
}
} // namespace ks::test
