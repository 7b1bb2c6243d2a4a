#include "PinCheck.h"

#include "catalogue/Module_Info.h"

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

void expectDspPins(const Module_Info& info, const std::vector<ExpectedPin>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        InterfaceObject* pin = info.GetDspPinByIndex(int32_t(i));
        EXPECT_NE(pin, nullptr);
        if (pin) expectPin(*pin, expected[i]);
    }
    EXPECT_EQ(info.GetDspPinByIndex(int32_t(expected.size())), nullptr);
}
} // namespace ks::test
