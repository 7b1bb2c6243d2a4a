/*
 * Walks enumeration lists written as text and checks the texts, values, indexes and counts they
 * give. An item without a number takes the value after its predecessor's, starting from 0, and a
 * list beginning with "range" counts from a low to a high bound instead. One iterator holds a
 * single current entry, which First, Next, FindValue and FindIndex move; past the end or after a
 * failed search it reports done. The table cases go through readAll, while the later tests move
 * the iterator by hand.
 */
#include "document/EnumList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Item
{
    std::u16string text;
    int32_t value;
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this by its argument's namespace and uses it to print an item as text and value
// when a comparison fails.
void PrintTo(const Item& item, std::ostream* os)
{
    *os << CString(item.text).ToUtf8() << "=" << item.value;
}

std::vector<Item> readAll(const char16_t* list)
{
    std::vector<Item> items;
    it_enum_list it(list);
    int expectedIndex = 0;
    for (it.First(); !it.IsDone(); it.Next())
    {
        // The index counts positions from 0 whatever the values are.
        EXPECT_EQ(it.CurrentItem()->index, expectedIndex++);
        items.push_back({it.CurrentItem()->text.str(), it.CurrentItem()->value});
        // Ends the walk if the iterator never reports done. The check after the loop then fails
        // too, as the current entry still has a real index.
        if (items.size() > 1000) break;
    }
    // Past the end there is still an entry to read, marked by index -1. This holds for an empty
    // list as well.
    EXPECT_EQ(it.CurrentItem()->index, -1);
    return items;
}

struct ListCase
{
    const char* name;
    const char16_t* list;
    std::vector<Item> items;
    // Kept apart from the number of items because the two can differ: ",a" walks two items but
    // counts 1, and "range 3,1" walks none but counts 3.
    int count;
};

const std::vector<ListCase>& listCases()
{
    // In "x=5,y,z=2,w" y follows 5 as 6, z restarts at 2 and w follows as 3. An unreadable number
    // counts as 0, and the next item runs on from there.
    static const std::vector<ListCase> cases = {
        {"three plain items", u"a,b,c", {{u"a", 0}, {u"b", 1}, {u"c", 2}}, 3},
        {"blanks around equals and after commas",
         u"Low = 10, Mid =20 ,  High= 30",
         {{u"Low", 10}, {u"Mid", 20}, {u"High", 30}},
         3},
        {"values run on from an explicit value",
         u"x=5,y,z=2,w",
         {{u"x", 5}, {u"y", 6}, {u"z", 2}, {u"w", 3}},
         4},
        {"equals first is text", u"=3,b", {{u"=3", 0}, {u"b", 1}}, 2},
        {"channel list", u"All=-1,1,2,3", {{u"All", -1}, {u"1", 0}, {u"2", 1}, {u"3", 2}}, 4},
        {"explicit first value",
         u"Load Bank=1,Save Bank,Load Inst,Save Inst",
         {{u"Load Bank", 1}, {u"Save Bank", 2}, {u"Load Inst", 3}, {u"Save Inst", 4}},
         4},
        {"blank after comma",
         u"Learn=1, UnLearn, Edit...",
         {{u"Learn", 1}, {u"UnLearn", 2}, {u"Edit...", 3}},
         3},
        {"number stops at the first bad character", u"a=12abc,b", {{u"a", 12}, {u"b", 13}}, 2},
        {"no digits after equals give 0", u"a=,b=x", {{u"a", 0}, {u"b", 0}}, 2},
        {"second equals is not read", u"a=b=3", {{u"a", 0}}, 1},
        {"empty middle item", u"a,,b", {{u"a", 0}, {u"", 1}, {u"b", 2}}, 3},
        {"final comma starts no item", u"a,b,", {{u"a", 0}, {u"b", 1}}, 3},
        {"leading comma gives an empty first item", u",a", {{u"", 0}, {u"a", 1}}, 1},
        {"empty text", u"", {}, 0},
        {"capital Range is an item list", u"Range 0,2", {{u"Range 0", 0}, {u"2", 1}}, 2},
        {"value wraps past int32 without fault",
         u"a=2147483647,b",
         {{u"a", INT32_MAX}, {u"b", INT32_MIN}},
         2},
        {"value saturates to int32", u"a=99999999999", {{u"a", INT32_MAX}}, 1},
        {"range with one bound", u"range 5", {{u"5", 5}}, 1},
        {"range low above high gives nothing", u"range 3,1", {}, 3},
        {"negative range", u"range -2,0", {{u"-2", -2}, {u"-1", -1}, {u"0", 0}}, 3},
        {"range ends at int32 max",
         u"range 2147483646,2147483647",
         {{u"2147483646", 2147483646}, {u"2147483647", INT32_MAX}},
         2},
        {"range starts at int32 min",
         u"range -2147483648,-2147483647",
         {{u"-2147483648", INT32_MIN}, {u"-2147483647", -2147483647}},
         2},
    };
    return cases;
}

TEST(EnumList, ItemsValuesAndCounts)
{
    for (const auto& c : listCases())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.list), c.items);
        // Asks a fresh iterator, so the count cannot depend on an earlier walk.
        EXPECT_EQ(it_enum_list(c.list).GetCount(), c.count);
    }
}

TEST(EnumList, RangeOfMidiValues)
{
    const auto items = readAll(u"range 0,127");
    ASSERT_EQ(items.size(), 128u);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(items[size_t(i)].value, i);
        EXPECT_EQ(items[size_t(i)].text, CString(std::to_string(i)).str());
    }
    it_enum_list it(CString("range 0,127"));
    EXPECT_TRUE(it.IsRange());
    EXPECT_EQ(it.GetCount(), 128);
}

TEST(EnumList, FullInt32RangeCountsAndEndsAtTheHighBound)
{
    it_enum_list it(u"range -2147483648,2147483647");
    // The range holds 2^32 values, one bit too many for 32 bits. The 64-bit count is exact, and
    // GetCount stops at INT32_MAX.
    EXPECT_EQ(it.GetCount64(), int64_t(1) << 32);
    EXPECT_EQ(it.GetCount(), INT32_MAX);
    // The count uses the distance between the bounds in either order, yet a walk over a low bound
    // above the high one is done at once.
    it_enum_list reversed(u"range 2147483647,-2147483648");
    EXPECT_EQ(reversed.GetCount64(), int64_t(1) << 32);
    reversed.First();
    EXPECT_TRUE(reversed.IsDone());

    ASSERT_TRUE(it.FindValue(INT32_MAX - 1));
    // The true position, 2^32 - 2, does not fit the index, so it stays at INT32_MAX while the
    // value remains exact.
    EXPECT_EQ(it.CurrentItem()->index, INT32_MAX);
    // Reaches the highest int32. One more step cannot be detected by comparing values, since
    // adding 1 would wrap to the low bound and restart the range.
    it.Next();
    EXPECT_FALSE(it.IsDone());
    EXPECT_EQ(it.CurrentItem()->value, INT32_MAX);
    it.Next();
    EXPECT_TRUE(it.IsDone());
    // Stepping on after the end must change nothing.
    it.Next();
    EXPECT_TRUE(it.IsDone());

    ASSERT_TRUE(it.FindIndex(0));
    EXPECT_EQ(it.CurrentItem()->value, INT32_MIN);
}

TEST(EnumList, FindValueAndIndex)
{
    it_enum_list items(u"x=5,y,z=2,w");
    // A successful search leaves the iterator on the entry, so Next continues from there to "w".
    ASSERT_TRUE(items.FindValue(2));
    EXPECT_EQ(items.CurrentItem()->text, "z");
    EXPECT_EQ(items.CurrentItem()->index, 2);
    items.Next();
    EXPECT_EQ(items.CurrentItem()->text, "w");
    // A failed search leaves the iterator done and not on its previous entry; the next search
    // still starts afresh.
    EXPECT_FALSE(items.FindValue(4));
    EXPECT_TRUE(items.IsDone());
    ASSERT_TRUE(items.FindIndex(1));
    EXPECT_EQ(items.CurrentItem()->value, 6);
    EXPECT_FALSE(items.FindIndex(4));
    EXPECT_TRUE(items.IsDone());

    it_enum_list range(u"range 10,20");
    ASSERT_TRUE(range.FindValue(15));
    // In a range the position is the value less the low bound: 15 - 10 = 5.
    EXPECT_EQ(range.CurrentItem()->index, 5);
    EXPECT_EQ(range.CurrentItem()->text, "15");
    range.Next();
    EXPECT_EQ(range.CurrentItem()->value, 16);
    EXPECT_FALSE(range.FindValue(21));
    EXPECT_TRUE(range.IsDone());
    ASSERT_TRUE(range.FindIndex(10));
    EXPECT_EQ(range.CurrentItem()->value, 20);
    // Positions run from 0 to 10 for the eleven values, so 11 and -1 both fail.
    EXPECT_FALSE(range.FindIndex(11));
    EXPECT_FALSE(range.FindIndex(-1));
    EXPECT_TRUE(range.IsDone());
}

TEST(EnumList, UsedThroughTheInterfaceAndRestartable)
{
    std::unique_ptr<GenericIterator<enum_entry>> it(new it_enum_list(u"a,b"));
    int seen = 0;
    // Two passes over two items give 4, provided First really rewinds.
    for (int pass = 0; pass < 2; ++pass)
        for (it->First(); !it->IsDone(); it->Next())
            ++seen;
    EXPECT_EQ(seen, 4);

    // The cast selects the constructor taking wide text; a null list behaves like an empty one.
    it_enum_list none(static_cast<const char16_t*>(nullptr));
    none.First();
    EXPECT_TRUE(none.IsDone());

    EmptyIterator<enum_entry> empty;
    empty.First();
    EXPECT_TRUE(empty.IsDone());
    // Unlike the list iterator, which offers an entry with index -1 at its end, this one has no
    // entry to point to.
    EXPECT_EQ(empty.CurrentItem(), nullptr);
}
} // namespace
