/*
 * Drives the native controls with simulated mouse and keyboard input and checks both directions of
 * their binding: what a control shows when its value changes elsewhere, and what it writes back
 * when used. Most tests attach a control to a fake parameter or to output pins, hand it to the
 * panel, which owns it from then on, and then read the recorded values. Time passes only when the
 * simulated screen is advanced, so double clicks and tool tips depend on explicit steps. The
 * remaining tests compare preferred sizes with the style's font, read the CPU bar's pixels and
 * open the demo row.
 */
#include "NativeControlKit.h"

#include "document/ApplicationServices.h"
#include "gui/CMyCpuLoadWnd.h"
#include "gui/NativeButtons.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/NativeTrackControls.h"
#include "gui/TextLabels.h"
#include "platform/win/ToolTips.h"
#include "tools/gui_demo/NativeControlsRow.h"

#include <algorithm>
#include <optional>

using namespace ks::test;

namespace
{
class NativeControls : public NativePanelTest
{
protected:
    // Control has to stay down around the key press, so the box sees the shortcut and not a plain
    // letter.
    void selectAll()
    {
        screen.KeyDown(VK_CONTROL);
        screen.PressKey('A');
        screen.KeyUp(VK_CONTROL);
    }
};

// The parameter is attached before the box is placed and opened, so the tests also cover that a
// box takes over its text when it opens.
CMyEdit* boundEdit(FakeParameter& parameter, const CRect& rect, int tabIndex)
{
    auto* edit = new CMyEdit(rect);
    edit->Attach(&parameter);
    edit->SetTabIndex(tabIndex);
    return edit;
}
} // namespace

TEST_F(NativeControls, EditBoxCommitsOnlyWhenTheFocusLeaves)
{
    FakeParameter first(generic_parameter::kText, u"abc"), second(generic_parameter::kText, u"x");
    // The tab indices 0 and 1 make the two boxes each other's neighbours, so Return and Tab move
    // between them and back.
    CMyEdit* a = place(boundEdit(first, CRect(10, 10, 110, 30), 0));
    CMyEdit* b = place(boundEdit(second, CRect(10, 40, 110, 60), 1));
    CString shown;
    a->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"abc"));
    EXPECT_TRUE(a->TestFlags(CVisualOb::kHasToolTip));

    clickNode(*a);
    EXPECT_EQ(a->GetFocusObject(), a);
    selectAll();
    screen.Type(u"xyz");
    EXPECT_TRUE(first.texts.empty()) << "typing alone changes nothing";
    // Return does not commit by itself: it moves the focus on as Tab does, and losing the focus is
    // what writes the text.
    screen.PressKey(VK_RETURN);
    EXPECT_EQ(b->GetFocusObject(), b);
    EXPECT_EQ(::GetFocus(), static_cast<CWnd*>(b));
    // Exactly one write is expected, so neither the single characters nor the focus change may
    // write a second time.
    ASSERT_EQ(first.texts.size(), 1u);
    EXPECT_EQ(first.GetValueText(), CString(u"xyz"));

    // A text longer than 255 characters arrives whole; Tab moves the focus on too. The focus that
    // comes by the keyboard selects the whole text, so typing replaces it.
    const CString longText(std::u16string(300, u'p'));
    screen.Type(longText);
    screen.PressKey(VK_TAB);
    EXPECT_EQ(second.GetValueText(), longText);
    EXPECT_EQ(a->GetFocusObject(), a);

    // Leaving without typing commits nothing; a change made elsewhere replaces the text.
    screen.PressKey(VK_TAB);
    // Still the one write from before: the box was entered and left with its text untouched.
    EXPECT_EQ(first.texts.size(), 1u);
    // Change tells the watchers without adding to the recorded texts, so the box hears it as an
    // edit made elsewhere.
    first.Change(u"42");
    a->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"42"));
}

TEST_F(NativeControls, ReadOnlyParameterKeepsTheTextAndRefusesTyping)
{
    FakeParameter parameter(generic_parameter::kText, u"keep");
    CMyEdit* edit = place(boundEdit(parameter, CRect(10, 10, 110, 30), 0));
    TestNode* elsewhere = child("elsewhere", CRect(200, 200, 250, 250));
    // Switched off after the box has opened, so the notification must reach the live control: both
    // its own flag and the window style have to follow.
    parameter.SetEditable(false);
    EXPECT_TRUE(edit->TestFlags(ks::gui::EditBox::kReadOnly));
    EXPECT_TRUE(edit->GetStyle() & ES_READONLY);
    clickNode(*edit);
    screen.Type(u"zz");
    // Leaving the box is the moment when a text would be written, so this is where a wrongly
    // accepted "zz" would show up in the parameter.
    clickNode(*elsewhere);
    CString shown;
    edit->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"keep"));
    EXPECT_TRUE(parameter.texts.empty());
    parameter.SetEditable(true);
    EXPECT_FALSE(edit->GetStyle() & ES_READONLY);
}

TEST_F(NativeControls, DropListShowsTheEntryOfTheValueAndSetsTheChosenValue)
{
    // The values 0 and 5 are not the positions 0 and 1, so a mix-up of value and index would show
    // in the checks below.
    FakeParameter parameter(generic_parameter::kEnum, u"5", u"Off=0,On=5");
    auto* box = new CMyCombobox(CRect(10, 10, 110, 30));
    box->Attach(&parameter);
    place(box);
    ASSERT_EQ(box->GetCount(), 2);
    CString shown;
    box->GetLBText(box->GetCurSel(), shown);
    EXPECT_EQ(shown, CString(u"On"));
    EXPECT_TRUE(box->TestFlags(CVisualOb::kHasToolTip));
    CRect dropped;
    box->GetDroppedControlRect(&dropped);
    // The box itself is 20 pixels high; the rest is the space that the open list needs.
    EXPECT_EQ(dropped.Height(), 20 + ks::gui::DropList::kListRoom) << "room for the list below the box";

    clickNode(*box);
    CListBox* list = box->GetDroppedList();
    ASSERT_NE(list, nullptr);
    CRect item;
    list->GetItemRect(0, &item);
    list->ClientToScreen(&item);
    screen.Click(item.CenterPoint().x, item.CenterPoint().y);
    ASSERT_FALSE(parameter.texts.empty());
    // Item 0 is "Off=0", and the parameter gets its value as text, not its caption.
    EXPECT_EQ(parameter.texts.back(), CString(u"0"));
    EXPECT_EQ(box->GetCurSel(), 0);

    // A value no entry holds selects the first item; a new list is taken with the value kept.
    parameter.Change(u"7");
    EXPECT_EQ(box->GetCurSel(), 0);
    parameter.Change(u"5");
    EXPECT_EQ(box->GetCurSel(), 1);
}

TEST_F(NativeControls, TrackBarTopIsOneAndBottomIsZero)
{
    FakeParameter parameter(generic_parameter::kFloat10, u"10");
    auto* slider = new CMySliderCtrl(CRect(10, 10, 40, 110));
    slider->Attach(&parameter);
    place(slider);
    // The track counts from the top, so the position is the reverse of the value: 10 of 10 is 1.0
    // and sits at 0, while 2.5 is 0.25 and sits at 75.
    EXPECT_EQ(slider->GetPos(), 0) << "normalised 1.0 shows at the top";
    parameter.Change(u"2.5");
    EXPECT_EQ(slider->GetPos(), 75);

    // Drags of the thumb (a margin of 8 pixels at each end of the track).
    const int x = slider->GetRect().Width() / 2, travel = slider->GetRect().Height() - 16;
    const CPoint thumb = slider->LocalToScreen(x, 8 + travel * 75 / 100);
    screen.MouseDown(thumb.x, thumb.y);
    // 200 pixels is more than the control's height, so the drag overshoots and the value must stop
    // at the end of the range.
    screen.MouseMove(thumb.x, thumb.y - 200);
    screen.MouseUp(thumb.x, thumb.y - 200);
    ASSERT_FALSE(parameter.positions.empty());
    EXPECT_FLOAT_EQ(parameter.positions.back(), 1.0f) << "the top";
    // The first drag left the thumb at the top, so the second one has to pick it up there.
    const CPoint top = slider->LocalToScreen(x, 8);
    screen.MouseDown(top.x, top.y);
    screen.MouseMove(top.x, top.y + 200);
    screen.MouseUp(top.x, top.y + 200);
    EXPECT_FLOAT_EQ(parameter.positions.back(), 0.0f) << "the bottom";
}

TEST_F(NativeControls, PushButtonHoldsOneWhilePressedByMouseOrSpace)
{
    FakeParameter parameter(generic_parameter::kBool, u"0");
    std::vector<float> companion;
    variable<float, MetaData_ranged<float>> position;
    auto* button = new CMyButton(CRect(10, 10, 80, 30), u"Go", new RecordingListener(companion));
    button->Attach(&parameter);
    // The button feeds three receivers at once: the parameter, this variable and the listener
    // passed to its constructor.
    ASSERT_TRUE(button->Attach(&position));
    place(button);
    feature_descriptor feature;
    ASSERT_TRUE(button->GetFeatureInfo(0, feature));
    EXPECT_EQ(feature.name, CString(u"Position"));
    // The cast picks the base that the descriptor points to, so that the two pointers have the
    // same type.
    EXPECT_EQ(feature.control, static_cast<generic_control*>(button));

    const CPoint p = button->LocalToScreen(20, 10);
    screen.MouseDown(p.x, p.y);
    EXPECT_EQ(parameter.GetValueText(), CString(u"1"));
    EXPECT_EQ(position.Get(), 1.0f);
    screen.MouseUp(p.x, p.y);
    EXPECT_EQ(parameter.GetValueText(), CString(u"0"));
    EXPECT_EQ(position.Get(), 0.0f);

    // The space key reaches the button because the mouse press before it left the focus there.
    screen.KeyDown(VK_SPACE);
    EXPECT_EQ(position.Get(), 1.0f);
    screen.KeyUp(VK_SPACE);
    EXPECT_EQ(position.Get(), 0.0f);
    // Two presses, one by mouse and one by key, give 1 and 0 each. Any repeated report while the
    // button is held would make the list longer.
    EXPECT_EQ(companion, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(parameter.positions, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
}

TEST_F(NativeControls, ToolTipsShowTheHintOnlyOverNodesWithATip)
{
    TestNode* group = child("group", CRect(0, 0, 300, 200));
    group->hint = u"Level";
    FakeParameter parameter(generic_parameter::kEnum, u"0", u"a,b");
    auto* withTip = new CMyCombobox(CRect(20, 20, 120, 40));
    withTip->Attach(&parameter);
    // The hint comes from the group, so both controls have the same text to offer and only the
    // tool tip flag makes the difference.
    withTip->SetFlags(CVisualOb::kHintFromParent, true);
    group->add(withTip, CRect(20, 20, 120, 40))->Open();
    auto* withoutTip = group->add(new CMyEdit2(), CRect(20, 80, 120, 100));
    withoutTip->SetFlags(CVisualOb::kHintFromParent, true);
    withoutTip->Open();
    struct Case
    {
        const char* name;
        CVisualOb* node;
        std::optional<CString> shown;
    };
    for (const Case& c : {Case{"a drop list with a parameter", withTip, CString(u"Level")},
                          Case{"an edit box left without a tip", withoutTip, std::nullopt}})
    {
        SCOPED_TRACE(c.name);
        // This point is outside the 300 x 200 group, so a tip from the case before is gone and the
        // next move enters the node afresh.
        screen.MouseMove(sx(350), sy(280));
        const CPoint p = c.node->LocalToScreen(5, 5);
        screen.MouseMove(p.x, p.y);
        screen.Advance(600);
        const auto tip = ks::win::shownToolTip();
        ASSERT_EQ(tip.has_value(), c.shown.has_value());
        // The check above has already settled that no tip was expected here, so there is no text
        // to compare.
        if (!tip) continue;
        EXPECT_EQ(tip->text, *c.shown);
        EXPECT_EQ(tip->maxWidth, 128);
    }
}

TEST_F(NativeControls, PreferredSizesFollowTheStyleFont)
{
    CMyEdit probe;
    const CSize average = ks::gui::styleOf(probe, u"control_edit").GetAverageCharSize();
    // With a width of zero most of the sizes below would shrink to their constants and prove
    // little.
    ASSERT_GT(average.cx, 0);
    const int edge = GetSystemMetrics(SM_CYEDGE), bar = GetSystemMetrics(SM_CXVSCROLL);
    CMyEdit number(CRect(), 3), fixed;
    fixed.SetWidthInChars(10);
    CMyCombobox list;
    CMyComboBox2 inPlace;
    CMyBrowseButton2 browse;
    CMySliderCtrl slider;
    CMySpinButtonCtrl spin;
    CMyButton empty;
    struct Row
    {
        const char* name;
        CVisualOb* node;
        CSize expected;
    };
    // The sizes are built from the font and the system metrics, so they hold at any font size. The
    // up-down takes the larger of the character size and 18 x 20.
    const Row rows[] = {
        {"text edit box: 6 characters", &probe, CSize(6 * average.cx + 2, average.cy)},
        {"number edit box: 4 characters", &number, CSize(4 * average.cx + 2, average.cy)},
        {"edit box of 10 characters", &fixed, CSize(10 * average.cx + 2, average.cy)},
        {"parameter drop list", &list, CSize(bar + 3 * average.cx, average.cy + 4 * edge)},
        {"in-place drop list", &inPlace, CSize(3 * average.cx, average.cy + 4 * edge)},
        {"browse button", &browse, CSize(20, 20)},
        {"track bar", &slider, CSize(30, 56)},
        {"up-down", &spin, CSize(std::max(int(average.cx), 18), std::max(int(average.cy), 20))},
        {"button without caption", &empty, CSize(20, 15)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.node->GetPreferredSize(), row.expected);
        // With 1000 pixels offered nothing is clamped, so measuring must give the preferred size.
        EXPECT_EQ(row.node->Measure(1000, 1000), row.expected);
    }
    CMyButton captioned(CRect(), u"Start");
    const CSize caption =
        ks::gui::textExtent(ks::gui::styleOf(captioned, u"control_edit").GetFont(), CString(u"Start"));
    // A caption adds 8 pixels across and 4 down to the extent of its text.
    EXPECT_EQ(captioned.GetPreferredSize(), CSize(caption.cx + 8, caption.cy + 4));
}

TEST_F(NativeControls, PinDropListRebuildsAndActsAsAMenu)
{
    GuiPinOut<int> value;
    GuiPinOut<CString> list;
    std::vector<int> seen;
    value.AddUpdateDelegate(new PinRecorder<int>(value, seen));
    list.Set(u"a=1,b=2,c=3");
    value.Set(2);
    auto* box = new CMyComboBox3(CRect(10, 10, 110, 30));
    box->value.Attach(&value);
    box->listOfValues.Attach(&list);
    place(box);
    EXPECT_EQ(box->GetCurSel(), 1);
    EXPECT_TRUE(box->TestFlags(CVisualOb::kHasToolTip));

    list.Set(u"x=2,y=3");
    // The new list no longer has a value 1 and puts 2 first, so the same value moves from index 1
    // to index 0 without being changed.
    EXPECT_EQ(box->GetCount(), 2);
    EXPECT_EQ(box->GetCurSel(), 0) << "the value is selected again in the new list";
    value.Set(3);
    EXPECT_EQ(box->GetCurSel(), 1);

    box->menuMode = true;
    box->closeOnFocusLoss = true;
    clickNode(*box);
    CListBox* dropped = box->GetDroppedList();
    ASSERT_NE(dropped, nullptr);
    CRect item;
    dropped->GetItemRect(1, &item);
    dropped->ClientToScreen(&item);
    // The value goes back to 2 while the list is open, so the pick of "y=3" below differs from it
    // and there is something to return to.
    value.Set(2);
    screen.Click(item.CenterPoint().x, item.CenterPoint().y);
    // In menu mode a pick is a pulse: the value becomes 3 and then returns to 2. The test's own
    // Set calls are not in the list, so both entries come from the click.
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    EXPECT_EQ(box->GetCurSel(), 0);
    // closeOnFocusLoss is on, so a pick that took the focus away from the box would have removed
    // it; the box must keep the focus while its list closes.
    EXPECT_EQ(childrenOf<CMyComboBox3>().size(), 1u) << "a choice does not close the list";
    EXPECT_EQ(::GetFocus(), static_cast<CWnd*>(box));
}

TEST_F(NativeControls, BrowseButtonSetsThePathOnlyWhenConfirmed)
{
    GuiPinOut<CString> path, extension;
    path.Set(u"old.wav");
    extension.Set(u"wav");
    auto* button = new CMyBrowseButton2(CRect(10, 10, 30, 30));
    button->path.Attach(&path);
    button->extension.Attach(&extension);
    place(button);
    int answer = 1, dialogs = 0;
    CString asked;
    ks::ApplicationServices services;
    // Takes the place of the file dialog: it notes what it was asked for, and changes the file
    // name only when it answers 1.
    services.openSaveFileDialog = [&](bool open, const CString& ext, CString& file)
    {
        ++dialogs;
        EXPECT_TRUE(open);
        asked = ext + u"|" + file;
        // This press comes while the first one is still being handled. The button must ignore it:
        // if it opened another dialog, that one would press again, without end.
        clickNode(*button); // pressed again while the dialog is open
        if (answer == 1) file = u"/samples/new.wav";
        return answer;
    };
    ks::ScopedApplicationServices scoped(services);
    clickNode(*button);
    EXPECT_EQ(dialogs, 1);
    // The dialog is offered the current path to start from, together with the extension from its
    // pin.
    EXPECT_EQ(asked, CString(u"wav|old.wav"));
    EXPECT_EQ(path.Get(), CString(u"/samples/new.wav"));
    answer = 0;
    clickNode(*button);
    EXPECT_EQ(dialogs, 2);
    // The answer 0 leaves the path from the confirmed round in place.
    EXPECT_EQ(path.Get(), CString(u"/samples/new.wav"));
    EXPECT_FALSE(button->IsBusy());
}

TEST_F(NativeControls, CpuBarColoursAndExtents)
{
    CMyCpuLoadWnd bar;
    // The window is 120 pixels wide while the bar uses at most 100, which leaves columns at the
    // right for the last check.
    ASSERT_TRUE(bar.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 250, 120, 270), view.get(), 0));
    struct Row
    {
        float load;
        int end; // the bar covers 0..end-1
        COLORREF colour;
        bool blackRest;
    };
    // The bar is one pixel long for each percent, and loads outside 0 to 100 are held at the ends.
    // Its colour is red 155 + load and green 255 - 2 * load: a load of 50 gives 205 and 155.
    for (const Row& row : {Row{0, 0, RGB(155, 255, 0), true}, Row{50, 50, RGB(205, 155, 0), true},
                           Row{100, 100, RGB(255, 55, 0), false}, Row{250, 100, RGB(255, 55, 0), false},
                           Row{-20, 0, RGB(155, 255, 0), true}})
    {
        SCOPED_TRACE(row.load);
        bar.SetLoad(row.load);
        // Setting the load only asks for a repaint; the messages have to be handled before the
        // pixels can be read.
        screen.Pump();
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        EXPECT_EQ(pixel(0, 250 + 3), face);
        if (row.end > 0)
        {
            EXPECT_EQ(pixel(0, 250 + 10), row.colour);
            EXPECT_EQ(pixel(row.end - 1, 250 + 10), row.colour);
        }
        if (row.end < 100)
        {
            // The column right after the bar keeps the face colour, so a gap separates the bar
            // from the black part. At a load of 50 it is column 50.
            EXPECT_EQ(pixel(row.end, 250 + 10), face);
        }
        if (row.blackRest)
        {
            EXPECT_EQ(pixel(99, 250 + 10), RGB(0, 0, 0));
        }
        EXPECT_EQ(pixel(100, 250 + 10), face) << "nothing is drawn past 100 pixels";
    }
}

TEST_F(NativeControls, TheDemoRowOpensBoundToItsValues)
{
    ks::demo::NativeControlsRow row;
    row.AddTo(*panel, 100);
    const auto lists = childrenOf<CMyCombobox>();
    ASSERT_EQ(lists.size(), 1u);
    CString shown;
    lists.front()->GetLBText(lists.front()->GetCurSel(), shown);
    EXPECT_EQ(shown, CString(u"Saw"));
    const auto labels = childrenOf<CMyTextLabel>();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels.front()->GetText(), CString(u"Pad"));
    EXPECT_EQ(labels.back()->GetText(), CString(u"7.5"));
    // The controls are bound to values in the row, a local that goes before the fixture's panel
    // does, so they are deleted first.
    panel->DeleteOwnedChildren();
}
