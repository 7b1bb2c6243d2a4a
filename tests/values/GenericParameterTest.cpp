/*
 * Checks how the base class turns an implementer's raw text, kind and list into display text, a
 * 0..1 position and bounds, and how it turns a position back into raw text. TextParameter supplies
 * those three inputs and records writes. SetNormalized ends in its SetValueText when there is
 * something to store, so the tests read the result back from the raw text. Watcher records the
 * notifications that reach an attached listener, including the ones sent as the parameter is
 * destroyed.
 */
#include "patch/GenericParameter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A property held as raw text, with a kind and a list fixed by the test.
class TextParameter : public generic_parameter
{
public:
    TextParameter(int32_t kind, CString list = {}, CString raw = {})
        : kind_(kind), list_(std::move(list)), raw_(std::move(raw))
    {
    }
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return false; }
    bool IsEditable() override { return true; }
    CString GetValueText() override { return raw_; }
    void SetValueText(const CString& text) override
    {
        // The text is stored before the notification goes out, so a listener that reads the value
        // back gets the new one.
        raw_ = text;
        ++sets;
        NotifyValueChanged();
    }
    CString GetName() override { return u"Test"; }
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kind_; }
    CString GetEnumList() override { return list_; }
    CString GetHint() override { return {}; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }

    // Shows that a call wrote nothing, which unchanged raw text alone could not prove.
    int sets = 0;

private:
    int32_t kind_;
    CString list_;
    CString raw_;
};

struct Watcher : Notifiable
{
    std::vector<std::pair<int32_t, intptr_t>> heard;
    // When false, the watcher stays attached after code 8, which exercises the notifier's own
    // cleanup.
    bool letGo = true;
    void OnNotify(Notifier* n, int32_t code, intptr_t data) override
    {
        heard.emplace_back(code, data);
        if (code == 8 && letGo) n->Detach(this);
    }
};
} // namespace

TEST(GenericParameter, BoolKind)
{
    TextParameter p(generic_parameter::kBool, {}, u"1");
    EXPECT_EQ(p.GetDisplayText(), CString(u"true"));
    EXPECT_EQ(p.GetNormalized(), 1.0f);
    // Only the exact text "1" counts as true; "true" and "01" both read as false.
    for (const char16_t* raw : {u"0", u"true", u"01", u""})
    {
        TextParameter q(generic_parameter::kBool, {}, raw);
        SCOPED_TRACE(CString(raw).ToUtf8());
        EXPECT_EQ(q.GetDisplayText(), CString(u"false"));
        EXPECT_EQ(q.GetNormalized(), 0.0f);
    }
    // The threshold is exclusive: exactly 0.5 still gives 0, and anything above it gives 1.
    p.SetNormalized(0.5f);
    EXPECT_EQ(p.GetValueText(), CString(u"0"));
    p.SetNormalized(0.50001f);
    EXPECT_EQ(p.GetValueText(), CString(u"1"));
    EXPECT_EQ(p.NormalizedToText(0.5f), CString(u"false"));
    EXPECT_EQ(p.NormalizedToText(0.6f), CString(u"true"));
}

TEST(GenericParameter, EnumKindPositions)
{
    // The raw text is matched against the entries' values, not their positions: 7 is the middle of
    // three entries, so it reads as 0.5.
    TextParameter p(generic_parameter::kEnum, u"five=5,seven=7,nine=9", u"7");
    EXPECT_FLOAT_EQ(p.GetNormalized(), 0.5f);
    EXPECT_EQ(p.GetDisplayText(), CString(u"seven"));

    struct Row
    {
        float x;
        const char16_t* raw;
    };
    // Each entry owns an equal slice of 0..1. With three entries, 0.3333 * 3 = 0.9999 stays in
    // slice 0 and gives 5, while 0.34 * 3 = 1.02 falls in slice 1 and gives 7. 1.0 would land on
    // slice 3, so it is held to the last entry.
    const Row rows[] = {{1.0f, u"9"}, {0.0f, u"5"}, {0.34f, u"7"}, {0.3333f, u"5"}, {0.67f, u"9"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.x);
        p.SetNormalized(row.x);
        EXPECT_EQ(p.GetValueText(), CString(row.raw));
    }
    EXPECT_EQ(p.NormalizedToText(1.0f), CString(u"nine"));
    EXPECT_EQ(p.NormalizedToText(0.99f), CString(u"nine"));
    EXPECT_EQ(p.NormalizedToText(0.0f), CString(u"five"));
    // Bounds come from the entries' values, not from the positions 0 and 2.
    EXPECT_EQ(p.GetMinimum(), 5);
    EXPECT_EQ(p.GetMaximum(), 9);

    // Entries without "=n" are numbered from zero, so the last of four has value 3.
    TextParameter four(generic_parameter::kEnum, u"a,b,c,d", u"0");
    four.SetNormalized(1.0f);
    EXPECT_EQ(four.GetValueText(), CString(u"3"));
    four.SetNormalized(0.2499f);
    EXPECT_EQ(four.GetValueText(), CString(u"0"));
}

// Positions outside 0..1 and lists without entries: held to the list, never an invented value.
TEST(GenericParameter, EnumKindOutsideTheList)
{
    TextParameter p(generic_parameter::kEnum, u"a=5,b=7,c=9", u"7");
    p.SetNormalized(-0.5f);
    EXPECT_EQ(p.GetValueText(), CString(u"5"));
    p.SetNormalized(3.0f);
    EXPECT_EQ(p.GetValueText(), CString(u"9"));
    EXPECT_EQ(p.NormalizedToText(-1.0f), CString(u"a"));
    EXPECT_EQ(p.NormalizedToText(2.0f), CString(u"c"));

    TextParameter trailing(generic_parameter::kEnum, u"a,b,", u"0");
    trailing.SetNormalized(1.0f); // three counted, two given
    EXPECT_EQ(trailing.GetValueText(), CString(u"1"));

    TextParameter empty(generic_parameter::kEnum, {}, u"4");
    empty.SetNormalized(0.5f);
    EXPECT_EQ(empty.sets, 0);
    EXPECT_EQ(empty.NormalizedToText(0.5f), CString());
    EXPECT_EQ(empty.GetNormalized(), 0.0f);
    EXPECT_EQ(empty.GetMinimum(), 0);
}

// The position is the value divided by ten and is not limited to 1: 2.5 gives 0.25, but 20 gives
// 2.0.
TEST(GenericParameter, FloatKindIsATenth)
{
    TextParameter p(generic_parameter::kFloat10, {}, u"2.5");
    EXPECT_FLOAT_EQ(p.GetNormalized(), 0.25f);
    TextParameter q(generic_parameter::kFloat10, {}, u"20");
    EXPECT_FLOAT_EQ(q.GetNormalized(), 2.0f);
    q.SetNormalized(0.3f); // left to the implementers with float values
    EXPECT_EQ(q.sets, 0);
    EXPECT_EQ(q.GetDisplayText(), CString(u"20"));
}

// The position asked for is ignored: the stored text comes back for 0.0 and 0.9 alike.
TEST(GenericParameter, TextKindPassesThrough)
{
    TextParameter p(generic_parameter::kText, {}, u"Osc 1");
    EXPECT_EQ(p.NormalizedToText(0.0f), CString(u"Osc 1"));
    EXPECT_EQ(p.NormalizedToText(0.9f), CString(u"Osc 1"));
    EXPECT_EQ(p.GetDisplayText(), CString(u"Osc 1"));
    EXPECT_EQ(p.GetNormalized(), 0.0f);
}

TEST(GenericParameter, RangeListBounds)
{
    // A range list has no entry names, so the number itself is the display text, and its two
    // numbers are the bounds.
    TextParameter p(generic_parameter::kEnum, u"range 0,127", u"64");
    EXPECT_EQ(p.GetMaximum(), 127);
    EXPECT_EQ(p.GetMinimum(), 0);
    EXPECT_EQ(p.GetDisplayText(), CString(u"64"));
    p.SetNormalized(1.0f);
    EXPECT_EQ(p.GetValueText(), CString(u"127"));
}

TEST(GenericParameter, WatchersHearValueListAndDestruction)
{
    // Both watchers are declared outside the block so that they outlive the parameter and can hear
    // its destruction.
    Watcher w, stubborn;
    stubborn.letGo = false;
    {
        TextParameter p(generic_parameter::kText);
        p.Attach(&w);
        p.Attach(&stubborn);
        p.NotifyValueChanging();
        p.SetValueText(u"x");
        p.NotifyMetadataChanged();
    }
    // Code 31 comes with 1 before a change and 0 after it, 37 reports metadata, and 8 arrives when
    // the block ends and the parameter is destroyed.
    const std::vector<std::pair<int32_t, intptr_t>> expected = {{31, 1}, {31, 0}, {37, 0}, {8, 0}};
    EXPECT_EQ(w.heard, expected);
    // One that ignores the first code 8 hears it once more from the notifier and is then let go.
    ASSERT_EQ(stubborn.heard.size(), 5u);
    EXPECT_EQ(stubborn.heard[4].first, 8);
    // A notifier left in this list would be a dangling pointer, as the parameter no longer exists.
    EXPECT_TRUE(stubborn.GetNotifiers().empty());
}

// TextParameter overrides none of these, so the answers are the base class's defaults.
TEST(GenericParameter, ReservedAnswers)
{
    TextParameter p(generic_parameter::kInt);
    EXPECT_FALSE(p.GetReservedFlag1());
    EXPECT_FALSE(p.GetReservedFlag2());
    EXPECT_EQ(p.GetReservedNumber1(), -1);
    EXPECT_EQ(p.GetReservedNumber2(), -1);
    EXPECT_EQ(p.GetReservedNumber3(), 0);
    EXPECT_EQ(p.CreateListEntry(), nullptr);
}
