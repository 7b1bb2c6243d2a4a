// Patch storages: change detection, resizing between one and 128 patches, dirty bits and the bounds
// of every access.

#include "patch/PatchStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Copies the bytes out instead of casting the pointer, so alignment does not matter. The patch
// must exist and hold at least a float, since GetData gives null outside the storage.
float readFloat(const PatchStorageBase& s, int32_t patch)
{
    float f = 0;
    std::memcpy(&f, s.GetData(patch), sizeof f);
    return f;
}

bool setFloat(PatchStorageBase& s, float f, int32_t patch)
{
    return s.Set(&f, int32_t(sizeof f), patch);
}

// The size passed is in bytes and leaves out the terminator: "abc" is stored as six bytes.
bool setText(PatchStorageBase& s, const std::u16string& text, int32_t patch)
{
    return s.Set(text.data(), int32_t(text.size() * sizeof(char16_t)), patch);
}

// Gives an empty string both for a patch never written and for one holding an empty value; tests
// that must tell them apart look at GetData.
std::u16string readText(const PatchStorageBase& s, int32_t patch)
{
    std::u16string text(size_t(s.GetSize(patch)) / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(text.data(), s.GetData(patch), text.size() * sizeof(char16_t));
    return text;
}

// Set returns true only when the stored bytes or their size change, so callers can use the result
// to skip needless work.
TEST(PatchStorage, SetReportsOnlyChanges)
{
    PatchStorageFixedSize fixed(4, sizeof(float));
    EXPECT_TRUE(setFloat(fixed, 0.5f, 2));
    EXPECT_FALSE(setFloat(fixed, 0.5f, 2));
    EXPECT_TRUE(setFloat(fixed, 0.25f, 2));
    EXPECT_FLOAT_EQ(readFloat(fixed, 2), 0.25f);
    // A fixed-size patch has its full size before anything is written to it, whereas a variable
    // one starts at size 0 with null data.
    EXPECT_EQ(fixed.GetSize(3), int32_t(sizeof(float)));

    // A value of an odd byte count, changed only in its last byte (after the four-byte steps).
    const uint8_t a[7] = {1, 2, 3, 4, 5, 6, 7}, b[7] = {1, 2, 3, 4, 5, 6, 8};
    // Seven bytes are one step of four and three left over. The two arrays differ only at index 6,
    // so a comparison that stopped after the whole steps would miss the change.
    PatchStorageFixedSize odd(1, 7);
    EXPECT_TRUE(odd.Set(a, 7, 0));
    EXPECT_FALSE(odd.Set(a, 7, 0));
    EXPECT_TRUE(odd.Set(b, 7, 0));

    PatchStorageVariableSize variable(2);
    EXPECT_EQ(variable.GetSize(1), 0);
    EXPECT_EQ(variable.GetData(1), nullptr);
    EXPECT_TRUE(setText(variable, u"abc", 1));
    EXPECT_FALSE(setText(variable, u"abc", 1));
    EXPECT_TRUE(setText(variable, u"ab", 1)); // same beginning, other size
    EXPECT_EQ(variable.GetSize(1), 4);
    EXPECT_TRUE(setText(variable, u"ax", 1));
    EXPECT_EQ(readText(variable, 1), u"ax");

    // An empty value is a value: the first write of it is a change, the second is not.
    EXPECT_TRUE(variable.Set(nullptr, 0, 0));
    // Non-null data with size 0 is what marks an empty value as written.
    EXPECT_NE(variable.GetData(0), nullptr);
    EXPECT_FALSE(variable.Set(nullptr, 0, 0));
}

// Growing to 128 gives every patch the value of patch 0; shrinking to one keeps patch 0 and drops
// the rest.
TEST(PatchStorage, FixedResizeCopiesPatchZeroEverywhere)
{
    PatchStorageFixedSize s(1, sizeof(float));
    setFloat(s, 3.0f, 0);
    s.Resize(128);
    ASSERT_EQ(s.GetPatchCount(), 128);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_FLOAT_EQ(readFloat(s, p), 3.0f) << p;

    setFloat(s, 7.0f, 1);
    s.Resize(1);
    EXPECT_EQ(s.GetPatchCount(), 1);
    EXPECT_FLOAT_EQ(readFloat(s, 0), 3.0f);
    EXPECT_EQ(s.GetData(1), nullptr);

    // Patch 0 changes between the two resizes, so growing again must spread 4.0, not the earlier
    // 3.0 or the dropped 7.0.
    setFloat(s, 4.0f, 0);
    s.Resize(128);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_FLOAT_EQ(readFloat(s, p), 4.0f) << p;

    // Growing from 5: the existing patches 1..4 are overwritten by patch 0 too.
    PatchStorageFixedSize five(5, sizeof(float));
    // The patches start as 10 to 14, so any that escaped the copy would show its own number.
    for (int32_t p = 0; p < 5; ++p)
        setFloat(five, float(p + 10), p);
    five.Resize(128);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_FLOAT_EQ(readFloat(five, p), 10.0f) << p;
}

TEST(PatchStorage, VariableResizeCopiesPatchZeroEverywhere)
{
    PatchStorageVariableSize s(3);
    setText(s, u"zero", 0);
    setText(s, u"two", 2);
    // Shrinking drops patch 2 and its text, while patch 1, never written, stays at size 0.
    s.Resize(2);
    EXPECT_EQ(s.GetPatchCount(), 2);
    EXPECT_EQ(readText(s, 0), u"zero");
    EXPECT_EQ(s.GetSize(1), 0);
    s.Resize(128);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_EQ(readText(s, p), u"zero") << p;
    EXPECT_NE(s.GetData(5), s.GetData(6)); // each a copy of its own

    PatchStorageVariableSize empty(1);
    // Patch 0 was never written, so there is no value to spread and every patch stays null.
    empty.Resize(128);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_EQ(empty.GetData(p), nullptr) << p;
}

// Asking for the present count must do nothing at all: copying patch 0 here would wipe out the
// other patches.
TEST(PatchStorage, ResizeToSameCountChangesNothing)
{
    PatchStorageFixedSize fixed(3, sizeof(float));
    PatchStorageVariableSize variable(3);
    for (int32_t p = 0; p < 3; ++p)
    {
        setFloat(fixed, float(p), p);
        setText(variable, std::u16string(size_t(p + 1), u'x'), p);
    }
    // Finding the same address afterwards shows that the buffer was not replaced.
    const void* buffer = fixed.GetData(0);
    fixed.Resize(3);
    variable.Resize(3);
    EXPECT_EQ(fixed.GetData(0), buffer);
    for (int32_t p = 0; p < 3; ++p)
    {
        EXPECT_FLOAT_EQ(readFloat(fixed, p), float(p));
        EXPECT_EQ(readText(variable, p), std::u16string(size_t(p + 1), u'x'));
    }
}

TEST(PatchStorage, DirtyBitsFollowResize)
{
    PatchStorageFixedSize s(2, 4);
    EXPECT_FALSE(s.IsDirty(0));
    s.SetDirty(1, true);
    EXPECT_TRUE(s.IsDirty(1));
    // Growing keeps the dirty bits already set and starts new patches clean, even though their
    // values are copied from patch 0.
    s.Resize(4);
    EXPECT_TRUE(s.IsDirty(1));
    EXPECT_FALSE(s.IsDirty(3));
    // Shrinking must forget the bit of a dropped patch, or it would come back when the patch is
    // made again.
    s.Resize(1);
    s.Resize(2);
    EXPECT_FALSE(s.IsDirty(1));
    s.SetDirty(1, true);
    s.SetDirty(1, false);
    EXPECT_FALSE(s.IsDirty(1));
    // Marking a patch outside the storage is ignored, and asking about one gives false.
    s.SetDirty(-1, true);
    s.SetDirty(2, true);
    EXPECT_FALSE(s.IsDirty(-1));
    EXPECT_FALSE(s.IsDirty(2));
}

TEST(PatchStorage, AccessOutsideTheStorageIsRefused)
{
    struct Case
    {
        const char* name;
        int32_t patch;
    };
    // With four patches the valid indexes are 0 to 3. The far case matters because 2^30 patches of
    // four bytes make 2^32, which wraps to offset 0 in 32 bits, so the index itself has to be
    // checked.
    const Case cases[] = {{"Negative", -1}, {"Count", 4}, {"Far", 1 << 30}};
    PatchStorageFixedSize fixed(4, sizeof(float));
    PatchStorageVariableSize variable(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(setFloat(fixed, 1.0f, c.patch));
        EXPECT_FALSE(setText(variable, u"a", c.patch));
        EXPECT_EQ(fixed.GetData(c.patch), nullptr);
        EXPECT_EQ(variable.GetData(c.patch), nullptr);
        EXPECT_EQ(variable.GetSize(c.patch), 0);
    }

    // A write shorter than the value size would read past the caller's bytes: refused.
    const uint8_t two[2] = {1, 2};
    EXPECT_FALSE(fixed.Set(two, 2, 0));
    // The refused write left the slot at its initial zeros.
    EXPECT_EQ(std::memcmp(fixed.GetData(0), "\0\0\0\0", 4), 0);
    // A longer one stores the value size's worth.
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(fixed.Set(eight, 8, 0));
    EXPECT_EQ(std::memcmp(fixed.GetData(0), eight, 4), 0);
    // Patches lie next to each other at the value size, so bytes beyond the fourth would have
    // landed in patch 1.
    EXPECT_EQ(fixed.GetData(1), static_cast<const uint8_t*>(fixed.GetData(0)) + 4);

    // Null data is accepted only with size 0. These refused writes leave the patch unwritten, so
    // its data is still null.
    EXPECT_FALSE(variable.Set(nullptr, 3, 0));
    EXPECT_FALSE(variable.Set(two, -1, 0));
    EXPECT_EQ(variable.GetData(0), nullptr);

    // Storages made with no patch grow with empty (zero) slots, there being no patch 0 to copy.
    PatchStorageFixedSize none(0, 4);
    none.Resize(2);
    EXPECT_EQ(std::memcmp(none.GetData(1), "\0\0\0\0", 4), 0);
    // A negative count is taken as 0.
    PatchStorageVariableSize noneVariable(-3);
    EXPECT_EQ(noneVariable.GetPatchCount(), 0);
    noneVariable.Resize(2);
    EXPECT_EQ(noneVariable.GetData(1), nullptr);
}
} // namespace
