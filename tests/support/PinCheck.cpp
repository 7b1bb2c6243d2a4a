#include "PinCheck.h"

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
} // namespace ks::test
