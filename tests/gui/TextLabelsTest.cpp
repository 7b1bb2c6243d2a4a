/*
 * Drives text labels, and the edit and combo box windows they open, on a test panel with real
 * native controls. Nodes meant for the panel are made with new and handed to place(); the tests
 * then send clicks, keys and focus changes and count the opened windows with childrenOf(). Values
 * travel both ways: an attached variable or parameter fills the label, and an in-place edit
 * reaches the variable only once the focus leaves the editor. Several labels are also measured
 * without a panel, since their size then comes from the style's font.
 */
#include "NativeControlKit.h"

#include "gui/EditableLabels.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/TextLabels.h"

using namespace ks::test;

namespace
{
class TextLabels : public NativePanelTest
{
};

/// An enumeration value for list entries.
class ListValue : public variable<short, MetaData_enum>
{
};
} // namespace

TEST_F(TextLabels, DefaultColourComesFromTheStyleWhenOpened)
{
    auto* byStyle = new CMyTextLabel(u"Cutoff", CRect(10, 10, 100, 30));
    auto* own = new CMyTextLabel(u"Level", CRect(10, 40, 100, 60));
    // Set before place(), so the later check proves that opening keeps a colour already chosen and
    // resolves only the one still at kStyleColour.
    own->SetTextColour(RGB(1, 2, 3));
    EXPECT_EQ(byStyle->GetTextColour(), CMyTextLabel::kStyleColour);
    place(byStyle);
    place(own);
    const COLORREF styleColour = COLORREF(ks::gui::styleOf(*byStyle, u"control_label").colour);
    // Without this the next check could pass with nothing resolved, if the style's colour happened
    // to equal the placeholder.
    ASSERT_NE(styleColour, CMyTextLabel::kStyleColour);
    EXPECT_EQ(byStyle->GetTextColour(), styleColour);
    EXPECT_EQ(own->GetTextColour(), RGB(1, 2, 3));
}

TEST_F(TextLabels, TextsMeasureInTheStyleFontAndEmptyAsOneSpace)
{
    CMyTextLabel empty, word(u"Resonance");
    const CFont font = ks::gui::styleOf(empty, u"control_label").GetFont();
    // The maxima of 500 are far above the text's extent, so the result is the bare extent and not
    // a clamped one.
    EXPECT_EQ(empty.Measure(500, 500), ks::gui::textExtent(font, CString(u" ")));
    EXPECT_GT(empty.GetMeasuredSize().cx, 0);
    EXPECT_EQ(word.Measure(500, 500), ks::gui::textExtent(font, CString(u"Resonance")));
}

TEST_F(TextLabels, WatchedLabelShowsTheValueAndNotifiedTexts)
{
    FakeParameter parameter(generic_parameter::kText, u"440");
    auto* label = place(new CMyTextLabel(u"", CRect(10, 10, 100, 30)));
    // Attaching alone must bring in "440"; no change is sent before the first check.
    label->Attach(&parameter);
    EXPECT_EQ(label->GetText(), CString(u"440"));
    parameter.Change(u"880");
    EXPECT_EQ(label->GetText(), CString(u"880"));
    // The text travels as an address inside the integer argument, and the sender may be null here
    // because this code does not depend on the watched parameter.
    label->OnNotify(nullptr, CMyTextLabel::kSetTextCode, intptr_t(u"Hz"));
    EXPECT_EQ(label->GetText(), CString(u"Hz"));
}

TEST_F(TextLabels, EditableLabelOpensItsEditorByModeAndFlag)
{
    struct Case
    {
        const char* name;
        short mode;
        bool alwaysEditable;
        bool opens;
    };
    // The flag outranks the mode: read-only with it opens an editor, read-only without it does
    // not.
    const Case cases[] = {
        {"normal", CMyTextLabel2::kNormal, false, true},
        {"read-only", CMyTextLabel2::kReadOnly, false, false},
        {"read-only with flag 0x40", CMyTextLabel2::kReadOnly, true, true},
        {"normal with flag 0x40", CMyTextLabel2::kNormal, true, true},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        variable<short, MetaData_enum> mode(c.mode);
        const int top = 10 + 40 * row++;
        auto* label = new CMyTextLabel2(CRect(10, top, 110, top + 24));
        label->mode.Attach(&mode);
        label->SetFlags(CMyTextLabel2::kAlwaysEditable, c.alwaysEditable);
        place(label);
        clickNode(*label);
        EXPECT_EQ(childrenOf<CMyEdit2>().size(), c.opens ? 1u : 0u) << "by a click";
        // The click may have left an editor open. The count after Enter is again 1 and not 2, so
        // that editor must not remain beside the one Enter opens.
        panel->RequestFocusFor(label, true);
        label->DoChar(VK_RETURN, 1, 0);
        EXPECT_EQ(childrenOf<CMyEdit2>().size(), c.opens ? 1u : 0u) << "by Enter";
        // Closing the editor: the focus goes elsewhere.
        view->CWndOb::SetFocus();
        EXPECT_TRUE(childrenOf<CMyEdit2>().empty());
        panel->DeleteChild(label);
    }
}

TEST_F(TextLabels, EditingInPlaceCommitsOnFocusLossAndTheEditorGoes)
{
    variable<CString, MetaData_none> text(CString(u"old"));
    auto* label = place(new CMyTextLabel2(CRect(20, 20, 140, 44)));
    label->text.Attach(&text);
    // Lies clear of the label, so clicking it only takes the focus away.
    TestNode* elsewhere = child("elsewhere", CRect(200, 200, 250, 250));
    clickNode(*label);
    auto editors = childrenOf<CMyEdit2>();
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_EQ(editors.size(), 1u);
    CMyEdit2* editor = editors.front();
    EXPECT_EQ(editor->GetRect(), CRect(20, 20, 140, 44)) << "over the label, in the panel's coordinates";
    EXPECT_EQ(::GetFocus(), static_cast<CWnd*>(editor));
    CString shown;
    editor->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"old"));
    screen.Type(u"new text");
    editor->GetWindowText(shown);
    // The typed text replaces "old" instead of joining it, so the editor has to open with its old
    // text ready to be overwritten.
    EXPECT_EQ(shown, CString(u"new text"));
    EXPECT_TRUE(editor->IsEdited());
    EXPECT_EQ(text.Get(), CString(u"old")) << "typing alone changes nothing";
    clickNode(*elsewhere);
    EXPECT_EQ(text.Get(), CString(u"new text"));
    EXPECT_EQ(label->text.GetValue(), CString(u"new text"));
    EXPECT_TRUE(childrenOf<CMyEdit2>().empty()) << "the editor removed itself";
}

TEST_F(TextLabels, EnterOnAListEntryDropsItsListAtTheCurrentEntry)
{
    ListValue value;
    // Without explicit values the entries count from 0: sine 0, saw 1, square 2. Set(1) therefore
    // means "saw", and the opened list must show selection 1.
    value.SetEnumList(CString(u"sine,saw,square"));
    value.Set(1);
    auto* entry = place(new CMyListEntry(CRect(20, 20, 120, 44)));
    entry->list.Attach(&value);
    // The opened list has to take over this index, so that tabbing continues from the same place.
    entry->SetTabIndex(3);
    panel->RequestFocusFor(entry, true);
    entry->DoChar(VK_RETURN, 1, 0);
    auto lists = childrenOf<CMyComboBox2>();
    ASSERT_EQ(lists.size(), 1u);
    CMyComboBox2* list = lists.front();
    EXPECT_TRUE(list->GetDroppedState());
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(list->GetTabIndex(), 3);

    // Choosing "square" sets the value; the list stays until the focus leaves.
    CListBox* dropped = list->GetDroppedList();
    ASSERT_NE(dropped, nullptr);
    clickDroppedItem(*dropped, 2);
    EXPECT_EQ(value.Get(), 2);
    EXPECT_EQ(childrenOf<CMyComboBox2>().size(), 1u);
    view->CWndOb::SetFocus();
    EXPECT_TRUE(childrenOf<CMyComboBox2>().empty());
}

TEST_F(TextLabels, PanelLabelsPreferTheirRectangle)
{
    // On a panel the 80 x 20 rectangle rules, and the preferred size is a token 4 x 4. In Measure
    // the minimum of 10 beats the maximum: a height limit of 8 still gives 10.
    auto* onPanel = place(new CMyTextLabel2(CRect(10, 10, 90, 30)));
    EXPECT_EQ(onPanel->GetPreferredSize(), CSize(4, 4));
    EXPECT_EQ(onPanel->Measure(50, 8), CSize(10, 10)) << "kept sides: within the maxima, at least 10";
    // With no panel the label sizes itself by a sample number in its style font.
    CMyTextLabel2 alone;
    const CSize sample = ks::gui::textExtent(ks::gui::styleByIndex(alone, 0).GetFont(), CString(u"8888.8"));
    EXPECT_EQ(alone.GetPreferredSize(), sample);
    CMyTextLabel3 sized;
    EXPECT_EQ(sized.GetPreferredSize(), CSize(sample.cx + 6, sample.cy + 6));
    EXPECT_FALSE(sized.TestFlags(0x800));
}
