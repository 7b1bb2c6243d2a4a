// The range text of a pin read into its four numbers: exactly four items replace the defaults
// 100, 0, 10, 0; every blank or comma ends an item.

#include "document/PinRange.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
TEST(PinRange, FourItemsReplaceTheDefaults)
{
    using Four = std::array<double, 4>;
    constexpr Four kDefaults{100, 0, 10, 0};
    struct Case
    {
        const char16_t* text;
        Four values;
    } cases[] = {
        {u"10,-10,10,-10", {10, -10, 10, -10}},
        {u"-100, 0, 0, -10", {-100, 0, 0, -10}},
        {u"5 -5 5 -5", {5, -5, 5, -5}},
        {u"0.25,1e2,-3.5,7", {0.25, 100, -3.5, 7}},
        {u"1,2,3", kDefaults},
        {u"1,2,3,4,5", kDefaults},
        {u"1,,2,3", {1, 0, 2, 3}},   // an empty item counts and reads as 0
        {u"1 , 2, 3, 4", kDefaults}, // the blank before a comma makes an empty item
        {u" 1,2,3,4", kDefaults},    // so does a leading blank
        {u"1,2,3,4,", {1, 2, 3, 4}}, // a trailing separator changes nothing
        {u"1,2,3,4 ", {1, 2, 3, 4}},
        {u"1,2,3,4,  ", {1, 2, 3, 4}},
        {u"a,2,3x,4", {0, 2, 3, 4}},  // an item that does not begin with a number is 0
        {u"1,\t2,3,4", {1, 2, 3, 4}}, // white space after a separator is skipped
        {u"", kDefaults},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        const PinRange r{CString(c.text)};
        EXPECT_EQ((Four{r.values[0], r.values[1], r.values[2], r.values[3]}), c.values);
    }
    const PinRange none;
    EXPECT_EQ((Four{none.values[0], none.values[1], none.values[2], none.values[3]}), kDefaults);
}
} // namespace
