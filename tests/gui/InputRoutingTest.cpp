// Input through the view: presses and double clicks by the layer's clock, focus requests, tab order,
// keys with and without a keyboard grabber, dragging under the capture, two editors side by side,
// tool tips from the nodes' hints, and what closing and deleting the view leaves behind.

#include "GuiKit.h"

#include "document/CContainer.h"
#include "gui/GuiPin.h"
#include "platform/win/ToolTips.h"

#include <algorithm>
#include <optional>

using namespace ks::test;

namespace
{
class InputRouting : public PanelTest
{
protected:
    /// The lines of the log that start with one of the prefixes.
    std::vector<std::string> only(std::initializer_list<std::string> prefixes)
    {
        std::vector<std::string> out;
        // The log order is kept. A line that matches two prefixes would be returned twice, so
        // callers pass prefixes that do not overlap.
        for (const std::string& line : log)
            for (const std::string& p : prefixes)
                if (line.rfind(p, 0) == 0) out.push_back(line);
        return out;
    }
};

/// A window node without a window, as the tree sees a view before its window exists; logs the keys
/// it gets itself.
class KeyWindow : public CWndOb
{
public:
    void OnKeyDown(UINT key, UINT, UINT) override { keys.push_back(int(key)); }
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(list); }
    // The children are released here because the list is a member of this class: it is gone, and
    // so is the iterator over it, by the time a base destructor runs.
    ~KeyWindow() override { ReleaseChildren(); }
    std::vector<int> keys;
    CList<CVisualOb*, CVisualOb*> list;
};
} // namespace

TEST_F(InputRouting, PressesWithinTwoHundredMillisecondsOfTheLastSinglePressAreDoubleClicks)
{
    child("pad", CRect(10, 10, 60, 60));
    // The clock's milliseconds wrap at 32 bits, that is after 4294967296 ms; the last rows step
    // across that point.
    constexpr int64_t kWrap = int64_t(1) << 32;
    struct Row
    {
        const char* name;
        int64_t at; // the layer's clock, milliseconds
        bool doubleClick;
    };
    // The 200 ms count from the last single press, not from the last press. At 300 the double
    // click of 150 is only 150 ms old, yet the press is single, because the single press at 0 is
    // 300 ms old. That makes 300 the new start: 499 is 199 ms later and double, 500 is 200 ms
    // later and single, though it follows the press before it by 1 ms.
    const Row rows[] = {
        {"the first press after the clock starts is a single press", 0, false},
        {"150 ms later: a double click", 150, true},
        {"300 ms after the single press: single again", 300, false},
        {"199 ms later: double", 499, true},
        {"200 ms after the single press: single", 500, false},
        {"just before the clock's 32-bit wrap: single", kWrap - 100, false},
        {"50 ms later, still before the wrap: double", kWrap - 50, true},
        {"150 ms after, across the wrap: double", kWrap + 50, true},
        {"250 ms after, across the wrap: single", kWrap + 150, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The times are absolute and the screen advances by differences, so the rows must stay in
        // rising order. They also depend on each other: each verdict needs the single press of an
        // earlier row.
        screen.Advance(r.at - screen.Now());
        log.clear();
        screen.MouseDown(sx(20), sy(20));
        screen.MouseUp(sx(20), sy(20));
        // Every press reaches the node; the double clicks are told to it besides.
        EXPECT_EQ(only({"pad down"}), std::vector<std::string>{"pad down 10,10"});
        EXPECT_EQ(only({"pad dblclk"}).size(), r.doubleClick ? 1u : 0u);
    }
}

TEST_F(InputRouting, APressGivesTheFocusToTheNearestNodeThatCanTakeIt)
{
    struct Case
    {
        const char* name;
        uint32_t groupFlags, leafFlags;
        const char* expected; // "leaf", "group" or "view"
    };
    const Case cases[] = {
        {"the pressed node", CVisualOb::kCanTakeFocus, CVisualOb::kCanTakeFocus, "leaf"},
        {"else its nearest ancestor that can", CVisualOb::kCanTakeFocus, 0, "group"},
        {"else the root", 0, 0, "view"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestNode* group = child("group", CRect(50, 50, 250, 250), nullptr, c.groupFlags);
        // The leaf's rectangle is relative to the group, so it covers 60 to 100 in the panel, and
        // the click at 70 lands on it in every case. Only the flags decide who gets the focus.
        TestNode* leaf = child("leaf", CRect(10, 10, 50, 50), group, c.leafFlags);
        screen.Advance(1000);
        screen.Click(sx(70), sy(70));
        // The comparison goes through std::string because two char pointers would be compared by
        // address. The casts give the branches of the conditional a common type.
        CVisualOb* expected = c.expected == std::string("leaf")    ? static_cast<CVisualOb*>(leaf)
                              : c.expected == std::string("group") ? static_cast<CVisualOb*>(group)
                                                                   : view.get();
        EXPECT_EQ(panel->GetFocusObject(), expected);
        // Deleting the group takes the leaf with it. Whichever of them held the focus, the panel
        // must not keep a pointer to a deleted node.
        panel->DeleteChild(group);
        EXPECT_TRUE(panel->GetFocusObject() == nullptr || panel->GetFocusObject() == view.get());
    }
}

TEST_F(InputRouting, TabAndEnterMoveTheFocusInTabOrderAndWrap)
{
    std::map<std::string, TestNode*> n;
    auto make = [&](const char* name, int tab, TestNode* parent, const CRect& r)
    {
        n[name] = child(name, r, parent);
        n[name]->SetTabIndex(tab);
    };
    make("a", 0, nullptr, CRect(0, 0, 10, 10));
    make("b", 1, nullptr, CRect(0, 20, 10, 30));
    make("c", 2, nullptr, CRect(0, 40, 10, 50));
    // Index -1 keeps this node out of the tab order: no case reaches it, but it can still be given
    // the focus directly.
    make("d", -1, nullptr, CRect(0, 60, 10, 70));
    make("G", 3, nullptr, CRect(100, 0, 200, 100));
    make("g0", 0, n["G"], CRect(0, 0, 10, 10));
    make("g1", 1, n["G"], CRect(0, 20, 10, 30));
    struct Case
    {
        const char* name;
        const char* from;
        bool shift;
        char16_t key;
        const char* to;
    };
    // Indices count among siblings. G has index 3, the highest on its level, so Tab from it wraps
    // to "a" and does not enter its children. From g1, the last in the group, the search goes on
    // at G's level, and since G is the highest there it wraps to "a" as well.
    const Case cases[] = {
        {"Tab: the next index", "a", false, u'\t', "b"},
        {"Enter moves forward too", "b", false, u'\r', "c"},
        {"Shift-Tab from index 1 reaches index 0", "b", true, u'\t', "a"},
        {"Tab from the highest index wraps to the smallest (parent not in the order)", "G", false, u'\t',
         "a"},
        {"Shift-Tab from the smallest wraps to the highest", "a", true, u'\t', "G"},
        {"a node outside the order goes to the smallest", "d", false, u'\t', "a"},
        {"within a group", "g0", false, u'\t', "g1"},
        {"the last of a group in the order climbs to the group's level", "g1", false, u'\t', "a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case sets its own starting focus, so the cases do not depend on one another.
        n[c.from]->SetFocus();
        // Shift must be down while the character is typed, because a tab character is the same
        // with and without it.
        if (c.shift) screen.KeyDown(VK_SHIFT);
        screen.Type(CString(std::u16string(1, c.key)));
        if (c.shift) screen.KeyUp(VK_SHIFT);
        EXPECT_EQ(panel->GetFocusObject(), n[c.to]);
    }
    n["a"]->SetFocus();
    // Cleared after the focus change, so that only what the typed character causes is compared.
    // 120 is the code of "x".
    log.clear();
    screen.Type(u"x");
    EXPECT_EQ(log, std::vector<std::string>{"a char 120,1"}) << "other characters stay with the focus object";
}

TEST_F(InputRouting, KeysGoToTheGrabberElseToTheFocusObject)
{
    TestNode* focus = child("focus", CRect(0, 0, 10, 10));
    TestNode* grabber = child("grabber", CRect(0, 20, 10, 30));
    focus->SetFocus();
    screen.PressKey('A');
    // The grabber gets the keys without getting the focus: once it is taken away again, the focus
    // object is still the one set above.
    view->SetKeyboardGrabber(grabber);
    screen.PressKey('B');
    view->SetKeyboardGrabber(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"focus keydown 65,1", "focus keyup 65,1", "grabber keydown 66,1",
                                             "grabber keyup 66,1"}));

    // A grabber going away stops getting keys.
    view->SetKeyboardGrabber(grabber);
    // The view holds the grabber by pointer, so deleting the node must also clear that pointer.
    // Otherwise the next key would go to a deleted object instead of the focus node.
    panel->DeleteChild(grabber);
    log.clear();
    screen.PressKey('C');
    EXPECT_EQ(log, (std::vector<std::string>{"focus keydown 67,1", "focus keyup 67,1"}));
}

TEST_F(InputRouting, ADrawnNodeTakingTheFocusFromAWindowNodeBringsTheKeysBackToTheView)
{
    auto* window = panel->add(new TestWindowNode(), CRect(200, 10, 260, 40));
    ASSERT_TRUE(window->make());
    TestNode* drawn = child("drawn", CRect(0, 0, 10, 10));
    window->CWndOb::SetFocus();
    EXPECT_EQ(GetFocus(), static_cast<CWnd*>(window));
    drawn->SetFocus();
    // A drawn node has no window of its own, so the platform's focus has to return to the view's
    // window. If it stayed on the child window, the key below would never reach the tree.
    EXPECT_EQ(GetFocus(), static_cast<CWnd*>(view.get()));
    screen.PressKey('K');
    EXPECT_EQ(only({"drawn keydown"}), std::vector<std::string>{"drawn keydown 75,1"});
}

TEST_F(InputRouting, DeletingTheFocusObjectSendsTheNextKeyToTheWindowNode)
{
    KeyWindow window;
    auto* focus = new TestNode("focus", &log);
    window.AddOwnedChild(focus);
    focus->SetFocus();
    // There is no real window to receive input here, so the keys are handed to the routing
    // directly.
    window.RouteKeyDown('A', 1, 0);
    window.DeleteChild(focus);
    EXPECT_EQ(window.GetFocusObject(), nullptr);
    window.RouteKeyDown('B', 1, 0);
    // The log still holds the first key alone. The second found no focus object and ended in the
    // window node's own handler, which records it in keys.
    EXPECT_EQ(log, std::vector<std::string>{"focus keydown 65,1"});
    EXPECT_EQ(window.keys, std::vector<int>{'B'});
}

TEST_F(InputRouting, ADragUnderTheCaptureMovesTheSelectionUntilTheRelease)
{
    // The node is both movable and selected because a drag moves the selection; its press handler
    // only notes the starting point and takes the capture.
    TestNode* knob =
        child("knob", CRect(100, 100, 140, 140), nullptr, CVisualOb::kMovable | CVisualOb::kSelected);
    child("other", CRect(300, 200, 400, 300));
    knob->onPress = [knob](int x, int y)
    {
        knob->SetMousePoint(CPoint(x, y));
        knob->SetCapture();
    };
    screen.MouseDown(sx(110), sy(110));
    EXPECT_EQ(view->GetCaptureObject(), knob);
    EXPECT_EQ(GetCapture(), static_cast<CWnd*>(view.get()));
    screen.MouseMove(sx(130), sy(115));
    // The mouse went from 110,110 to 130,115, so the rectangle shifts by 20 across and 5 down.
    EXPECT_EQ(knob->GetRect(), CRect(120, 105, 160, 145));
    screen.MouseMove(sx(350), sy(250));
    // The grip stays 10 pixels inside the corner: 350 less 10 is 340 and 250 less 10 is 240. The
    // mouse is now over the other node, which would get the move if there were no capture.
    EXPECT_EQ(knob->GetRect(), CRect(340, 240, 380, 280)) << "the capture keeps the moves over another node";
    screen.MouseUp(sx(350), sy(250));
    EXPECT_EQ(view->GetCaptureObject(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    log.clear();
    // This point is inside the other node, 5 pixels from its corner, but clear of the knob, which
    // now starts at 340,240. With the capture gone the move goes by position again.
    screen.MouseMove(sx(305), sy(205));
    EXPECT_EQ(only({"other move", "knob move"}), std::vector<std::string>{"other move 5,5"});

    // A node deleted in the middle of its drag leaves no capture behind, in the tree or the window.
    screen.MouseDown(sx(345), sy(245));
    ASSERT_EQ(view->GetCaptureObject(), knob);
    panel->DeleteChild(knob);
    EXPECT_EQ(view->GetCaptureObject(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    // The release arrives after its node has gone and must find nothing to send it to.
    screen.MouseUp(sx(345), sy(245));
}

TEST_F(InputRouting, TwoEditorsKeepTheirOwnFocusAndGrabber)
{
    auto rootB = screen.MakeRoot(300, 200, 600, 50);
    // Both editors write to one log, which is how the order and the destination of the input can
    // be compared across them.
    auto* panelB = new TestNode("panelB", &log);
    auto viewB = TestPanelView::Make(rootB.get(), 300, 200, panelB);
    TestNode* a1 = child("a1", CRect(0, 0, 10, 10));
    TestNode* grabberA = child("grabberA", CRect(0, 20, 10, 30));
    TestNode* b1 = panelB->add(new TestNode("b1", &log), CRect(0, 0, 10, 10));
    b1->Open();

    a1->SetFocus();
    view->SetKeyboardGrabber(grabberA);
    // Focus is kept per view: giving it to a node of the second editor must leave the first
    // editor's focus object alone.
    b1->SetFocus();
    EXPECT_EQ(view->GetFocusObject(), a1);
    EXPECT_EQ(viewB->GetFocusObject(), b1);
    EXPECT_EQ(viewB->GetKeyboardGrabber(), nullptr);

    // Which editor hears the keyboard depends on the platform's focus, so it is switched between
    // the two windows. "B" goes to the focus node, as the second view has no grabber; "A" goes to
    // the first view's grabber and not to its focus node.
    screen.Focus(*rootB, true);
    screen.PressKey('B');
    screen.Focus(*root, true);
    screen.PressKey('A');
    EXPECT_EQ(only({"b1 keydown", "a1 keydown", "grabberA keydown"}),
              (std::vector<std::string>{"b1 keydown 66,1", "grabberA keydown 65,1"}));

    // The second editor's press never makes a double click of the first's.
    screen.Advance(1000);
    screen.Click(sx(5), sy(5));
    // 50 ms is well within the 200 ms of a double click, so a press time shared between the views
    // would turn the second press into one.
    screen.Advance(50);
    // The helpers sx and sy are for the first editor; the second one's window lies at 600,50,
    // which is added by hand.
    screen.Click(600 + 5, 50 + 5);
    EXPECT_EQ(only({"a1 down", "a1 dblclk", "b1 down", "b1 dblclk"}),
              (std::vector<std::string>{"a1 down 5,5", "b1 down 5,5"}));
    viewB.reset();
}

TEST_F(InputRouting, ToolTipsShowTheHintOfTheNodeUnderTheMouse)
{
    TestNode* group = child("group", CRect(0, 0, 200, 200));
    group->hint = u"Group";
    struct Case
    {
        const char* name;
        uint32_t flags;
        CString hint;
        std::optional<CString> shown;
    };
    const Case cases[] = {
        {"a node with a tool tip shows its hint", CVisualOb::kHasToolTip, u"Cutoff", CString(u"Cutoff")},
        {"a node without one shows nothing", 0, u"Cutoff", std::nullopt},
        {"a hint taken from the parent", CVisualOb::kHasToolTip | CVisualOb::kHintFromParent, u"",
         CString(u"Group")},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Earlier nodes stay in the group, so each row gets its own place: 20, 60 and 100.
        const int top = 20 + 40 * row++;
        TestNode* node = child("tip", CRect(20, top, 60, top + 20), group, c.flags);
        node->hint = c.hint;
        // The mouse first goes to a point outside the group, so that a tip from the row before
        // does not linger and each tip starts anew.
        screen.MouseMove(sx(300), sy(250));
        screen.MouseMove(sx(30), sy(top + 5));
        // A tip appears only after the mouse has rested for a while, so the clock is moved on
        // before looking.
        screen.Advance(600);
        const auto tip = ks::win::shownToolTip();
        ASSERT_EQ(tip.has_value(), c.shown.has_value());
        if (tip)
        {
            EXPECT_EQ(tip->text, *c.shown);
            EXPECT_EQ(tip->maxWidth, 128);
        }
    }
}

TEST_F(InputRouting, ThePanelViewClosesWithItsPinsAndNoLongerCountsAsOpenOnceGone)
{
    EXPECT_EQ(view->GetViewMode(), CKestruneViewBase::kPanelViewMode);
    EXPECT_TRUE(view->TestFlags(CVisualOb::kNoScrollWindow));
    panel->preferred = CSize(123, 45);
    EXPECT_EQ(view->GetPreferredSize(), CSize(123, 45));

    CContainer container;
    // Both bits are set, so that the last check can show that only the one for the panel view is
    // taken away.
    container.SetViewOpen(CContainer::kPanelViewOpen | CContainer::kStructureViewOpen, true);
    view->SetDocObject(&container);
    HasGuiPins pins;
    // The map holds plain pointers to pins it does not own. They are locals here, so closing has
    // to empty the map.
    view->GetGuiPinMap()[7] = &pins;
    view->CKestruneViewBase::Close();
    EXPECT_TRUE(view->GetGuiPinMap().empty());
    EXPECT_FALSE(view->GetSafeHwnd());
    // The view is deleted while the container still exists, because it has to clear its open bit
    // there.
    view.reset();
    EXPECT_EQ(container.GetViewFlags(), CContainer::kStructureViewOpen);
}
