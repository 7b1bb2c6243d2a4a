/*
 * Exercises the metadata policies directly, with no variable or control around them. Small structs
 * derive from each policy so that a test can build one and, where it matters, count how often the
 * change hook runs. The tests then go through the typed setters, the raw field transfer and the
 * conversion between a 0..1 position and a list value. A raw read that succeeds hands its buffer
 * to the caller, so each one here is followed by RawFree.
 */
#include "patch/MetaData.h"
#include "engine/Helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Replaces the policy's hook with a counter and does not call the base version. The override
// keyword makes the build fail if a policy used here has no such virtual function.
template <class Policy> struct Counted : Policy
{
    int hooks = 0;
    void OnMetadataChanged() override { ++hooks; }
};
struct Plain : MetaData_none
{
};
struct FloatRange : MetaData_ranged<float>
{
};
struct IntRange : MetaData_ranged<int>
{
};
} // namespace

TEST(MetaData, FreshRangesAreZeroToTen)
{
    FloatRange f;
    IntRange i;
    EXPECT_EQ(f.maximum, 10.0f);
    EXPECT_EQ(f.minimum, 0.0f);
    EXPECT_EQ(i.maximum, 10);
    EXPECT_EQ(i.minimum, 0);
}

TEST(MetaData, FieldDatatypes)
{
    Plain none;
    FloatRange fr;
    IntRange ir;
    Counted<MetaData_enum> list;
    Counted<MetaData_filename> file;
    // Each policy answers through its own first virtual operation; call them through lambdas.
    struct Case
    {
        const char* name;
        std::function<int(int, int&)> ask;
        int field, result, type;
    };
    // The lambdas hold references to the objects above, so those must stay in scope while the
    // table is used.
    const Case cases[] = {
        {"none", [&](int f, int& t) { return none.GetFieldDatatype(f, t); }, 5, -1, 0},
        {"float range, field 7", [&](int f, int& t) { return fr.GetFieldDatatype(f, t); }, 7, 0, 6},
        {"int range, field 5", [&](int f, int& t) { return ir.GetFieldDatatype(f, t); }, 5, 0, 8},
        {"enum, field 7", [&](int f, int& t) { return list.GetFieldDatatype(f, t); }, 7, 0, 1},
        {"enum, field 5", [&](int f, int& t) { return list.GetFieldDatatype(f, t); }, 5, -1, 99},
        {"file, field 6", [&](int f, int& t) { return file.GetFieldDatatype(f, t); }, 6, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 99 marks "not written". The plain policy answers -1 but still sets the type to 0, while
        // the enum policy answers -1 for field 5 and leaves the 99 alone.
        int type = 99;
        EXPECT_EQ(c.ask(c.field, type), c.result);
        EXPECT_EQ(type, c.type);
    }
}

TEST(MetaData, EnumListChangesOnlyWhenTheTextDiffers)
{
    Counted<MetaData_enum> list;
    list.SetEnumListText(u"Off,On");
    EXPECT_EQ(list.hooks, 1);
    // The same text through a different overload counts as no change, so the count stays at 1. The
    // next call differs only in case and does count.
    list.SetEnumList(CString(u"Off,On"));
    EXPECT_EQ(list.hooks, 1);
    list.SetEnumList(std::u16string(u"off,on"));
    EXPECT_EQ(list.hooks, 2);
    EXPECT_EQ(list.GetEnumListText(), CString(u"off,on"));
    EXPECT_EQ(list.GetEnumList(), u"off,on");
}

TEST(MetaData, FileExtensionAlwaysCallsTheHook)
{
    Counted<MetaData_filename> file;
    file.SetFileExtension(u"wav");
    file.SetFileExtension(u"wav");
    EXPECT_EQ(file.hooks, 2);
    const char16_t png[] = u"png";
    // The size is in bytes without a terminator: three UTF-16 units of two bytes make 6.
    file.SetFieldData(kFieldFileExtension, png, 6);
    file.SetFieldData(kFieldFileExtension, png, 6);
    // This policy does not handle the enum list field, so the hook stays silent and the total is 2
    // + 2 = 4.
    file.SetFieldData(kFieldEnumList, u"xx", 4);
    EXPECT_EQ(file.hooks, 4);
    EXPECT_EQ(file.GetFileExtension(), CString(u"png"));
}

TEST(MetaData, RawFieldTransfer)
{
    Counted<MetaData_enum> list;
    // A marker that is only compared, not dereferenced. It shows that asking for a field of
    // another policy leaves both output arguments untouched.
    void* data = reinterpret_cast<void*>(0x1);
    int32_t size = 77;
    list.GetFieldData(kFieldFileExtension, data, size);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(size, 77);
    // The marker has to be replaced even though the size is 0, because data is freed next.
    list.GetFieldData(kFieldEnumList, data, size);
    EXPECT_EQ(size, 0);
    RawFree(data);

    list.SetFieldData(kFieldEnumList, u"a,b\u00e9", 8);
    EXPECT_EQ(list.GetEnumList(), u"a,b\u00e9");
    EXPECT_EQ(list.hooks, 1);
    list.SetFieldData(kFieldEnumList, u"a,b\u00e9", 8); // the same list: nothing
    list.SetFieldData(kFieldRangeMinimum, u"zz", 4);
    EXPECT_EQ(list.hooks, 1);

    list.GetFieldData(kFieldEnumList, data, size);
    ASSERT_EQ(size, 8);
    // Units are stored low byte first: 'a' is 61 00, and the fourth unit, at bytes 6 and 7, is E9
    // 00.
    const auto* bytes = static_cast<const unsigned char*>(data);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[6], 0xE9);
    EXPECT_EQ(bytes[7], 0);
    RawFree(data);

    Counted<MetaData_filename> file;
    file.SetFileExtension(u"sf2");
    data = nullptr;
    file.GetFieldData(kFieldFileExtension, data, size);
    EXPECT_EQ(size, 6);
    RawFree(data);
    data = nullptr;
    size = -5;
    Plain none;
    none.GetFieldData(kFieldEnumList, data, size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, -5);
}

TEST(MetaData, EnumPositionsAndBounds)
{
    Counted<MetaData_enum> list;
    // Three entries sit at positions 0, 0.5 and 1, so 1.0 gives 30 and 0.5 gives 20. Positions
    // count entries and do not scale the values.
    list.SetEnumListText(u"a=10,b=20,c=30");
    int32_t value = -1;
    EXPECT_TRUE(list.NormalizedToValue(1.0f, value));
    EXPECT_EQ(value, 30);
    list.NormalizedToValue(0.5f, value);
    EXPECT_EQ(value, 20);
    EXPECT_FLOAT_EQ(list.ValueToNormalized(20), 0.5f);
    // 25 is not in the list and falls back to 0.0, the same answer the first entry would give.
    EXPECT_EQ(list.ValueToNormalized(25), 0.0f);
    EXPECT_EQ(list.GetMinimum(), 10);
    EXPECT_EQ(list.GetMaximum(), 30);

    list.SetEnumListText(u"range 3,9");
    EXPECT_EQ(list.GetMinimum(), 3);
    EXPECT_EQ(list.GetMaximum(), 9);

    Counted<MetaData_enum> empty;
    // An empty list still reports success and overwrites the 20 left in value with 0.
    EXPECT_TRUE(empty.NormalizedToValue(0.7f, value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(empty.GetMinimum(), 0);
}

TEST(MetaData, BoolToNormalized)
{
    EXPECT_EQ(BoolToNormalized(true), 1.0f);
    EXPECT_EQ(BoolToNormalized(false), 0.0f);
}
