// Comparing 16-byte interface ids: which part decides, with what sign, and that only equality counts.

#include "engine/MpBlob.h"

#include <gtest/gtest.h>

#include <climits>

TEST(GuidCompare, TheFirstDifferingPartDecides)
{
    using gmpi::MpGuid;
    const MpGuid base{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case
    {
        const char* name;
        MpGuid a, b;
        int expected;
    };
    // Parts are compared in order and the words give their plain difference. 0x80000001 - 1 is
    // 0x80000000, which read as a signed int is INT_MIN. 0xFFFF - 0 gives 65535 before the second
    // words are looked at, and 1 - 3 gives -2. Bytes give only 1 or -1.
    const Case cases[] = {
        {"equal", base, base, 0},
        {"32-bit words: their difference", {0x12345679, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, base, 1},
        {"32-bit words wrap: a larger word can compare below",
         {0x80000001, 0, 0, {}},
         {1, 0, 0, {}},
         INT_MIN},
        {"the first 16-bit words, unsigned",
         {0x12345678, 0xFFFF, 0, {}},
         {0x12345678, 0x0000, 0xFFFF, {}},
         0xFFFF},
        {"the second 16-bit words", {0x12345678, 0x9ABC, 0x0001, {}}, {0x12345678, 0x9ABC, 0x0003, {}}, -2},
        {"a byte decides by its sign only, unsigned",
         {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
         base,
         1},
        {"the first differing byte, not the last",
         {0x12345678, 0x9ABC, 0xDEF0, {0, 9, 9, 9, 9, 9, 9, 9}},
         base,
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareGuid(c.a, c.b), c.expected);
        EXPECT_EQ(IsGuidEqual(c.a, c.b), c.expected == 0);
        // Only equality is checked both ways. The sign is no ordering: swapping the wrapping pair
        // gives 0x80000000 again, so each would compare below the other.
        EXPECT_EQ(IsGuidEqual(c.b, c.a), c.expected == 0);
    }
}
