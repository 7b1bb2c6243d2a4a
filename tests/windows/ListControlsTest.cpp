// Drop-down lists and list boxes: item data, the closed box one line high, the list opening without
// the focus, one notification per choice, keys, and the list box's selection and scrolling.

#include "ControlKit.h"

using namespace ks::test;

namespace
{
// Drives a drop-down list, and further down a list box, by mouse, by keys and by program calls,
// and compares the selection with the notifications the panel received. The base fixture supplies
// the panel and the record of its notices, which count() searches by message and code. A choice by
// the user that changes the selection has to notify once, and a selection set by the program not
// at all. The tests clear the notices after setting up a case, so the counts cover its action
// alone.
class DropList : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // A box given 20 pixels and 100 more for its list, as the panel's drop-down lists are.
        ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(20, 20, 140, 140),
                               &panel, 33));
        // AddString returns the index of the new item, which SetItemData needs. "Off" becomes item
        // 0 with data 0 and "On" item 1 with data 5.
        for (const auto& [text, data] : {std::pair{u"Off", 0}, {u"On", 5}})
            box.SetItemData(box.AddString(text), DWORD_PTR(data));
        selectData(5);
        screen.Pump();
    }
    // Selects by item data and not by index. If no item carries the data the selection stays as it
    // was; if several do, the last one wins.
    void selectData(DWORD_PTR data)
    {
        for (int i = 0; i < box.GetCount(); ++i)
            if (box.GetItemData(i) == data) box.SetCurSel(i);
    }
    // Needs a selected item, since the current index is passed straight to GetLBText.
    CString shown()
    {
        CString text;
        box.GetLBText(box.GetCurSel(), text);
        return text;
    }
    // The wrapper also keeps the codes of the notifications reflected back to the box, so a test
    // can compare both ends.
    Reflecting<CComboBox> box;
};
} // namespace

TEST_F(DropList, TheClosedBoxIsOneLineHighAndTheListGetsTheRestOfItsHeight)
{
    CRect window, dropped;
    box.GetWindowRect(&window);
    box.GetDroppedControlRect(&dropped);
    const int closed = window.Height();
    EXPECT_LT(closed, 30) << "one line";
    // The height given at creation counts for box and list together: 140 - 20 = 120, of which the
    // closed window takes one line.
    EXPECT_EQ(dropped.Height(), 120);
    // Moved with 100 more again, as the panel moves them.
    box.MoveWindow(20, 60, 120, 20 + 100);
    box.GetWindowRect(&window);
    box.GetDroppedControlRect(&dropped);
    // The height passed to MoveWindow is again the total, so the closed box must not grow to 120.
    EXPECT_EQ(window.Height(), closed);
    EXPECT_EQ(window.top, kRootY + 60);
    EXPECT_EQ(dropped.Height(), 120);
    // The space reserved for the list must not catch the mouse while the list is closed.
    EXPECT_EQ(CWnd::WindowFromPoint(CPoint(window.left + 5, window.bottom + 5)), &panel)
        << "below the closed box is the panel's";
}

TEST_F(DropList, ItOpensWithoutTheFocusAndAChoiceNotifiesOnce)
{
    ASSERT_EQ(shown(), CString(u"On"));
    const CPoint onBox = centreOf(box);
    const struct
    {
        const char* name;
        std::function<void()> open;
    } ways[] = {
        {"a click on the box", [&] { screen.Click(onBox.x, onBox.y); }},
        {"CB_SHOWDROPDOWN", [&] { box.ShowDropDown(TRUE); }},
        {"F4", [&] { box.SetFocus(), screen.PressKey(VK_F4); }},
        {"Alt+Down",
         [&] { box.SetFocus(), screen.KeyDown(VK_MENU), screen.PressKey(VK_DOWN), screen.KeyUp(VK_MENU); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        // Back to "On", because the click on "Off" below is a change, and notifies, only if "On"
        // was selected.
        selectData(5);
        panel.SetFocus();
        box.SetFocus();
        // Cleared after the selection and the focus have been set, so the counts below cover this
        // way of opening and the choice that follows.
        notices.clear();
        box.reflected.clear();
        way.open();
        // An assertion that ends the test, since the code below uses the dropped list.
        ASSERT_TRUE(box.GetDroppedState());
        CListBox* list = box.GetDroppedList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(GetFocus(), &box) << "the list does not take the focus";
        EXPECT_EQ(count(WM_COMMAND, CBN_DROPDOWN), 1u);
        CRect boxRect, listRect;
        box.GetWindowRect(&boxRect);
        list->GetWindowRect(&listRect);
        EXPECT_EQ(listRect.top, boxRect.bottom) << "below the box";
        EXPECT_EQ(list->GetCount(), 2);
        // The list shows on the screen over the panel.
        EXPECT_EQ(CWnd::WindowFromPoint(listRect.CenterPoint()), list);

        CRect item;
        list->GetItemRect(0, &item);
        // GetItemRect answers in the list's client coordinates, which is what click() takes
        // together with the window. Item 0 is "Off".
        click(*list, item.CenterPoint());
        EXPECT_FALSE(box.GetDroppedState());
        EXPECT_EQ(count(WM_COMMAND, CBN_SELCHANGE), 1u);
        // The panel's notice and the one reflected to the box come from the same choice, so each
        // is expected exactly once.
        EXPECT_EQ(std::count(box.reflected.begin(), box.reflected.end(), CBN_SELCHANGE), 1);
        EXPECT_EQ(box.GetItemData(box.GetCurSel()), 0u);
        EXPECT_EQ(shown(), CString(u"Off"));
        EXPECT_EQ(GetFocus(), &box);
    }
}

TEST_F(DropList, KeysChangeTheSelectionAndAnOpenListClosesWithoutAChoice)
{
    const CPoint elsewhere(kRootX + 300, kRootY + 250);
    const struct
    {
        const char* name;
        std::function<void()> act;
        int selected;
        size_t changes;
    } cases[] = {
        {"up", [&] { screen.PressKey(VK_UP); }, 0, 1},
        {"down at the last item", [&] { screen.PressKey(VK_DOWN); }, 1, 0},
        {"home", [&] { screen.PressKey(VK_HOME); }, 0, 1},
        {"open, up, enter",
         [&] { screen.PressKey(VK_F4), screen.PressKey(VK_UP), screen.PressKey(VK_RETURN); }, 0, 1},
        {"open, up, escape",
         [&] { screen.PressKey(VK_F4), screen.PressKey(VK_UP), screen.PressKey(VK_ESCAPE); }, 1, 0},
        {"open, a click elsewhere", [&] { box.ShowDropDown(), screen.Click(elsewhere.x, elsewhere.y); }, 1,
         0},
        {"open, the focus goes", [&] { box.ShowDropDown(), panel.SetFocus(); }, 1, 0},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Each case starts at "On", index 1. Down has nowhere to go and does not notify. In an
        // open list, Up moves to index 0, but only Enter makes that a choice: Escape brings index
        // 1 back without a notification.
        selectData(5);
        box.SetFocus();
        notices.clear();
        k.act();
        EXPECT_FALSE(box.GetDroppedState());
        EXPECT_EQ(box.GetCurSel(), k.selected);
        EXPECT_EQ(count(WM_COMMAND, CBN_SELCHANGE), k.changes);
    }
}

namespace
{
// A list box with the twenty entries "item 0" to "item 19" and the data 100 to 119, too low to
// show them all at once.
class ListBox : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // LBS_NOTIFY is what makes the list box report selection changes and double clicks to its
        // parent.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY,
                                CRect(20, 20, 160, 120), &panel, 40));
        for (int i = 0; i < 20; ++i)
            list.SetItemData(list.AddString(CString("item " + std::to_string(i))), DWORD_PTR(100 + i));
        screen.Pump();
    }
    // Whole rows that fit into the client area; the division drops a row that is cut off. It takes
    // the height of item 0 for all rows.
    int shownRows() const
    {
        CRect client;
        list.GetClientRect(&client);
        return client.Height() / list.GetItemHeight(0);
    }
    CListBox list;
};
} // namespace

TEST_F(ListBox, ClicksAndKeysSelectAndNotifyAndTheSelectionScrollsIntoView)
{
    ASSERT_TRUE(list.GetStyle() & WS_VSCROLL) << "twenty items overflow: the bar shows";
    const int rows = shownRows();
    // The limits keep the table below meaningful: item 2 must be visible to be clicked, and some
    // items must be out of view for the list to scroll.
    ASSERT_GT(rows, 2);
    ASSERT_LT(rows, 20);
    CRect item;
    // Taken while the list stands at the top. The two click cases use it first, before a later
    // case scrolls and makes the rectangle stale.
    list.GetItemRect(2, &item);
    const struct
    {
        const char* name;
        std::function<void()> act;
        int selected;
        int top;
        size_t changes;
    } cases[] = {
        {"a click", [&] { click(list, item.CenterPoint()); }, 2, 0, 1},
        {"a click on the selected item", [&] { click(list, item.CenterPoint()); }, 2, 0, 0},
        {"down", [&] { screen.PressKey(VK_DOWN); }, 3, 0, 1},
        {"end", [&] { screen.PressKey(VK_END); }, 19, 20 - rows, 1},
        {"page up", [&] { screen.PressKey(VK_PRIOR); }, 19 - rows + 1, 20 - rows, 1},
        {"home", [&] { screen.PressKey(VK_HOME); }, 0, 0, 1},
        {"by the program, no notification", [&] { list.SetCurSel(10); }, 10, 10 - rows + 1, 0},
    };
    // The cases build on each other. With 6 rows, for example, End selects 19 with 14 at the top,
    // Page Up goes to 19 - 6 + 1 = 14 and leaves the top there, and Home returns to 0.
    // SetCurSel(10) then scrolls just far enough to make item 10 the last row, so the top is 10 -
    // 6 + 1 = 5.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        notices.clear();
        // Without this pause the second click on item 2 would be a double click and not a new
        // single one.
        screen.Advance(1000);
        k.act();
        EXPECT_EQ(list.GetCurSel(), k.selected);
        EXPECT_EQ(list.GetTopIndex(), k.top);
        EXPECT_EQ(count(WM_COMMAND, LBN_SELCHANGE), k.changes);
    }
    EXPECT_EQ(list.GetItemData(10), 110u);
    CString text;
    EXPECT_EQ(list.GetText(10, text), 7);
    EXPECT_EQ(text, CString(u"item 10"));
}

TEST_F(ListBox, ADoubleClickAfterTheFocusMovedOnTakesItBack)
{
    // The first press takes the focus, something moves it on (Tab, Enter in a dialog), the second press
    // of the double click takes it back: the keys go to the list again.
    CRect item;
    list.GetItemRect(2, &item);
    click(list, item.CenterPoint());
    panel.SetFocus();
    notices.clear();
    // No time is added between the two clicks, so this one is the double click although the focus
    // was elsewhere in between.
    click(list, item.CenterPoint());
    EXPECT_EQ(count(WM_COMMAND, LBN_DBLCLK), 1u);
    EXPECT_EQ(GetFocus(), &list);
    // Down moves from item 2 to item 3 only if the key really goes to the list.
    screen.PressKey(VK_DOWN);
    EXPECT_EQ(list.GetCurSel(), 3);
}

TEST_F(ListBox, TheWheelAndTheBarScrollAndADoubleClickNotifies)
{
    const CPoint middle = centreOf(list);
    screen.Wheel(middle.x, middle.y, -WHEEL_DELTA);
    // One notch towards the user moves three rows down, and the bar's position is the index of the
    // top row.
    EXPECT_EQ(list.GetTopIndex(), 3);
    EXPECT_EQ(list.GetScrollPos(SB_VERT), 3);
    CRect window;
    list.GetWindowRect(&window);
    // The bar's down arrow: the bottom of the bar on the right.
    screen.Click(window.right - 5, window.bottom - 5);
    EXPECT_EQ(list.GetTopIndex(), 4);
    CRect item;
    // Asked after scrolling, because the rectangle depends on the top row: item 5 is now the
    // second row shown.
    list.GetItemRect(5, &item);
    notices.clear();
    click(list, item.CenterPoint());
    click(list, item.CenterPoint());
    EXPECT_EQ(count(WM_COMMAND, LBN_DBLCLK), 1u);
    EXPECT_EQ(list.GetCurSel(), 5);
    // Few items: the bar goes.
    list.ResetContent();
    list.AddString(u"one");
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
    // ResetContent drops the selection too, and adding an item does not select it.
    EXPECT_EQ(list.GetCurSel(), -1);
}
