/*
 * Covers two separate things: the lookup between host control names and ids, and an iterator that
 * chains two others. The lookup reports an unknown name through a message, which MessageCapture
 * collects so that its text and icon can be compared. The iterator tests feed DualIterator with
 * VectorIterator, whose destructor counts deletions to show who owns the parts.
 */
#include "document/HostControl.h"
#include "document/Iterators.h"
#include "engine/Helpers.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <vector>

TEST(HostControl, NamesToIds)
{
    struct Row
    {
        const char16_t* name;
        int32_t id;
        // Tells the two kinds of -1 apart: an unknown name shows a message, an empty one does not.
        bool message;
    };
    const Row rows[] = {
        {u"Program", 3, false},
        {u"Bender", 15, false},
        {u"HoldPedal", 16, false},
        {u"XXXXXXXXXX", 13, false},
        {u"PatchCommands", 0, false},
        {u"Voice/VirtualVoiceId", 11, false},
        {u"program", -1, true},  // letter case matters
        {u"Program ", -1, true}, // so does white space
        {u"", -1, false},        // an empty name is quietly no host control
        {u"Voice/Nothing", -1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CString(row.name).ToUtf8());
        // A new capture for each row keeps the count free of messages from earlier rows.
        ks::MessageCapture capture;
        EXPECT_EQ(HostControlIdFromName(row.name), row.id);
        ASSERT_EQ(capture.count(), row.message ? 1u : 0u);
        if (row.message)
        {
            const auto shown = capture.messages()[0];
            EXPECT_EQ(shown.text,
                      CString(u"ERROR. module XML: parameter id '") + row.name + u"' unknown HOST CONTROL.");
            // The mask keeps only the icon bits of the message box type, so button flags do not
            // affect the comparison.
            EXPECT_EQ(shown.type & 0xF0, unsigned(MB_ICONERROR));
        }
    }
}

// The name has to be inserted as plain data: used as a format string, %s and %d would read
// arguments that were never passed.
TEST(HostControl, NameWithPercentSignIsShownAsItStands)
{
    ks::MessageCapture capture;
    EXPECT_EQ(HostControlIdFromName(u"%s%d"), -1);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.messages()[0].text,
              CString(u"ERROR. module XML: parameter id '%s%d' unknown HOST CONTROL."));
}

TEST(HostControl, TableIdsEqualPositionsAndRoundTrip)
{
    const NameIdPair* table = HostControlTable();
    ks::MessageCapture capture;
    for (int32_t id = 0; id < HC_NUM_HOST_CONTROLS; ++id)
    {
        // Position and id must agree, because callers can then index the table directly by id.
        EXPECT_EQ(table[id].id, id);
        EXPECT_EQ(HostControlIdFromName(HostControlName(id)), id);
    }
    EXPECT_EQ(capture.count(), 0u);
    // Ids beyond either end of the table give an empty name.
    EXPECT_TRUE(HostControlName(17).IsEmpty());
    EXPECT_TRUE(HostControlName(-1).IsEmpty());
}

namespace
{
// Iterator over a vector of ints that counts its own deletion.
class VectorIterator : public GenericIterator<int>
{
public:
    VectorIterator(std::vector<int> items, int* deletions) : items_(std::move(items)), deletions_(deletions)
    {
    }
    ~VectorIterator() override { ++*deletions_; }
    void First() override { at_ = 0; }
    void Next() override { ++at_; }
    bool IsDone() override { return at_ >= items_.size(); }
    // There is no bounds check here, so IsDone must be false before this is called.
    int* CurrentItem() override { return &items_[at_]; }

private:
    std::vector<int> items_;
    int* deletions_;
    size_t at_ = 0;
};

// It starts with First, so a second call on the same iterator repeats the whole sequence.
std::vector<int> walk(GenericIterator<int>& it)
{
    std::vector<int> seen;
    for (it.First(); !it.IsDone(); it.Next())
        seen.push_back(*it.CurrentItem());
    return seen;
}
} // namespace

TEST(DualIterator, WalksTheFirstThenTheSecondAndDeletesBoth)
{
    struct Row
    {
        const char* name;
        std::vector<int> first, second, expected;
    };
    const Row rows[] = {
        {"both", {1, 2}, {3, 4, 5}, {1, 2, 3, 4, 5}},
        {"first empty", {}, {3}, {3}},
        {"second empty", {1, 2}, {}, {1, 2}},
        {"both empty", {}, {}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        int deletions = 0;
        {
            // DualIterator takes ownership of both iterators; the inner block destroys it before
            // the deletions are counted.
            DualIterator<int> it(new VectorIterator(row.first, &deletions),
                                 new VectorIterator(row.second, &deletions));
            EXPECT_EQ(walk(it), row.expected);
            EXPECT_EQ(walk(it), row.expected); // First rewinds both
        }
        EXPECT_EQ(deletions, 2);
    }
}

TEST(DualIterator, MissingIteratorCountsAsEmpty)
{
    int deletions = 0;
    DualIterator<int> it(nullptr, new VectorIterator({7}, &deletions));
    EXPECT_EQ(walk(it), std::vector<int>{7});
    // With both parts missing the walk is done at once, and the current item is null.
    DualIterator<int> none(nullptr, nullptr);
    none.First();
    EXPECT_TRUE(none.IsDone());
    EXPECT_EQ(none.CurrentItem(), nullptr);
}
