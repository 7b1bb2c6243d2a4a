// The tree itself: child order by layer, hit testing, snapping moves, the notifications a node takes
// from its document object, command routing up the tree, and what the tree answers about itself.

#include "GuiKit.h"

#include "document/CUG.h"

using namespace ks::test;

namespace
{
/// A module that records the menu commands it handles.
class RecordingModule : public CUG
{
public:
    void OnMenuCommand(int32_t viewMode, int32_t id) override
    {
        // Written as "mode:id", so one string comparison checks both arguments, for example
        // "128:100".
        commands.push_back(std::to_string(viewMode) + ":" + std::to_string(id));
    }
    std::vector<std::string> commands;
};

class VisualTree : public PanelTest
{
};
} // namespace

TEST_F(VisualTree, ChildrenStaySortedByLayerAndMoveOnlyWithinTheirLayer)
{
    struct Case
    {
        const char* name;
        // Builds the children as well as moving them, because the order in which they are added is
        // part of what a row tests.
        std::function<void(TestNode& parent, std::map<std::string, TestNode*>& n)> act;
        const char* order;
    };
    // The parent owns the node from AddOwnedChild on; the map only lets a row find it again by
    // name.
    auto add = [](TestNode& parent, std::map<std::string, TestNode*>& n, const char* name, int layer)
    {
        n[name] = new TestNode(name, nullptr, CLR_INVALID, layer);
        parent.AddOwnedChild(n[name]);
    };
    // Orders read from front to back. Traced for "C B A": adding A and B gives A B, B to the front
    // gives B A, and C on layer 101 goes before both. For "D C A": C and D on layer 101 stand as C
    // D before A, and sending C to the back moves it behind D but not behind A.
    const Case cases[] = {
        {"a new child goes behind its layer",
         [&](auto& p, auto& n) { add(p, n, "A", 100), add(p, n, "B", 100); }, "A B"},
        {"BringToFront",
         [&](auto& p, auto& n) { add(p, n, "A", 100), add(p, n, "B", 100), n["B"]->BringToFront(); }, "B A"},
        {"a higher layer added later is in front of both",
         [&](auto& p, auto& n)
         { add(p, n, "A", 100), add(p, n, "B", 100), n["B"]->BringToFront(), add(p, n, "C", 101); },
         "C B A"},
        {"SendToBack",
         [&](auto& p, auto& n) { add(p, n, "A", 100), add(p, n, "B", 100), n["A"]->SendToBack(); }, "B A"},
        {"a lower layer brought to front stays behind higher ones",
         [&](auto& p, auto& n) { add(p, n, "A", 100), add(p, n, "L", 99), n["L"]->BringToFront(); }, "A L"},
        {"a higher layer sent to back stays in front of lower ones",
         [&](auto& p, auto& n)
         { add(p, n, "A", 100), add(p, n, "C", 101), add(p, n, "D", 101), n["C"]->SendToBack(); },
         "D C A"},
        {"a lower layer added goes behind everything",
         [&](auto& p, auto& n) { add(p, n, "A", 100), add(p, n, "L", 50); }, "A L"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestNode parent("parent");
        std::map<std::string, TestNode*> nodes;
        c.act(parent, nodes);
        EXPECT_EQ(order(parent), c.order);
    }
}

TEST_F(VisualTree, HitTestingFindsTheDeepestNodeAndSeesThroughTransparentOnes)
{
    // "behind" fills the area; "glass" lies in front of it, transparent to the mouse, holding "inside".
    TestNode* behind = child("behind", CRect(0, 0, 100, 100));
    TestNode* glass = child("glass", CRect(20, 20, 80, 80), nullptr, CVisualOb::kTransparentToMouse);
    // Its place counts from the glass node's corner at 20,20, so in the panel it covers 30 to 50.
    // The point 35,35 therefore hits it, while 25,25 hits the glass alone.
    TestNode* inside = child("inside", CRect(10, 10, 30, 30), glass);
    // A new child goes behind its layer, so without this the glass would lie under "behind" and
    // the see-through cases would prove nothing.
    glass->BringToFront();
    struct Case
    {
        const char* name;
        CPoint point; // panel coordinates
        CVisualOb* expected;
    };
    const Case cases[] = {
        {"the child of the transparent node", {35, 35}, inside},
        {"through the transparent node to the one behind", {25, 25}, behind},
        {"beside the transparent node", {90, 90}, behind},
        {"nothing but the container", {200, 200}, panel},
        {"outside everything", {500, 20}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reset for each row. The flag must agree with the returned node, and the container itself
        // counts as a hit.
        bool hit = false;
        EXPECT_EQ(panel->HitTestDeep(c.point.x, c.point.y, hit), c.expected);
        EXPECT_EQ(hit, c.expected != nullptr);
    }
}

TEST_F(VisualTree, SnappedMovesPutTheCentreAndTheTopOnTheGrid)
{
    struct Case
    {
        const char* name;
        int grid;
        CRect start;
        CPoint delta;
        CRect expected;
    };
    // The horizontal centre and the top are moved by the delta and then rounded down to a multiple
    // of the grid. Third row: the centre 8 - 20 = -12 goes down to -16, which puts the left side
    // at -21; the top 5 + 3 = 8 is already on the grid. Second row: the centre 11 falls back to 8
    // and the top 7 to 0, so only the top changes. The size stays as it was.
    const Case cases[] = {
        {"no move still snaps: the top 5 goes to 0", 8, {3, 5, 13, 15}, {0, 0}, {3, 0, 13, 10}},
        {"a small move that the grid swallows", 8, {3, 5, 13, 15}, {3, 2}, {3, 0, 13, 10}},
        {"negative places round towards minus infinity", 8, {3, 5, 13, 15}, {-20, 3}, {-21, 8, -11, 18}},
        {"already on the grid: nothing moves", 8, {0, 8, 16, 24}, {2, 3}, {0, 8, 16, 24}},
        {"grid 1 moves exactly", 1, {3, 5, 13, 15}, {2, -7}, {5, -2, 15, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The node takes the grid from its panel, so it is set there before the move.
        panel->grid = c.grid;
        TestNode* node = child("node", c.start);
        // Drops whatever adding the node recorded, leaving only the redraws of the move.
        panel->invalidated.clear();
        node->MoveSnapped(c.delta);
        EXPECT_EQ(node->GetRect(), c.expected);
        EXPECT_EQ(panel->invalidated.empty(), c.expected == c.start) << "a move redraws, no move does not";
        panel->DeleteChild(node);
    }
}

TEST_F(VisualTree, DocumentObjectNotificationsSelectReorderAndDeleteTheNodes)
{
    // Shared by all rows, so selection carries over: the first row leaves `other` selected and the
    // second deselects it.
    RecordingModule shown, other;
    struct Case
    {
        const char* name;
        std::function<void(TestNode& a, TestNode& b, TestNode& c)> act;
        const char* order;
        bool bSelected;
    };
    // a, b and c front to back; a and c show `shown`, b shows `other`; the panel listens to `shown`.
    const Case cases[] = {
        {"9 selects the node of the module", [&](auto&, auto&, auto&) { other.SetSelected(true, false); },
         "a b c", true},
        {"9 with no data deselects it",
         [&](auto&, auto& b, auto&) { b.SetSelected(true), other.SetSelected(false, false); }, "a b c",
         false},
        {"51 brings the nodes of the data to the front, keeping their order",
         [&](auto&, auto&, auto&)
         { shown.Notify(51, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(&other))); },
         "b a c", false},
        {"55 sends them to the back, the back-most first",
         [&](auto&, auto&, auto&)
         { shown.Notify(55, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(&shown))); },
         "b c a", false},
        {"51 skips closed nodes",
         [&](auto& a, auto&, auto& c) {
             a.Close(), c.Close(), shown.Notify(51, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(&shown)));
         },
         "a b c", false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        auto *a = child("a", CRect(0, 0, 10, 10)), *b = child("b", CRect(0, 0, 10, 10)),
             *c = child("c", CRect(0, 0, 10, 10));
        // Showing a module and listening to it are separate links. Only b listens to `other`, so
        // selection reaches it directly; 51 and 55 reach the panel, which picks the children to
        // move by the module they show.
        a->SetDocObject(&shown), c->SetDocObject(&shown), b->SetDocObject(&other);
        other.Attach(b);
        shown.Attach(panel);
        ASSERT_EQ(order(*panel), "a b c");
        k.act(*a, *b, *c);
        EXPECT_EQ(order(*panel), k.order);
        EXPECT_EQ(b->IsSelected(), k.bSelected);
        // The panel outlives the row, so its link is undone before the next row attaches it again.
        shown.Detach(panel);
        panel->DeleteOwnedChildren();
    }
}

TEST_F(VisualTree, ANodeWhoseModuleGoesAwayIsDeletedByItsParentDuringTheNotification)
{
    // Made with new because the test itself ends its life, with nodes still attached.
    auto* module = new RecordingModule();
    TestNode* keeper = child("keeper", CRect(0, 0, 10, 10));
    // A frame and the control inside it both show the module, as a module's panel controls do.
    TestNode* frame = child("frame", CRect(0, 0, 50, 50));
    TestNode* control = child("control", CRect(8, 8, 42, 42), frame);
    // Deleting the frame takes the control with it, so one listener disappears while the module is
    // still telling its listeners. The notification has to survive that.
    for (TestNode* node : {frame, control})
    {
        node->SetDocObject(module);
        module->Attach(node);
    }
    // Gives the panel a focus pointer into the doomed branch; it must be null afterwards and not
    // left dangling.
    control->SetFocus();
    delete module;
    EXPECT_EQ(order(*panel), "keeper");
    EXPECT_EQ(panel->GetFocusObject(), nullptr);
    // The keeper never showed the module, which is why it stays.
    EXPECT_EQ(keeper->GetDocObject(), nullptr);

    // A notifier that is not the node's module only lets go of the node.
    RecordingModule unrelated;
    unrelated.Attach(keeper);
    // Sent by hand while the notifier still lives, so the link can be queried afterwards. The
    // keeper shows no module, hence it is detached but not deleted.
    unrelated.Notify(8);
    EXPECT_FALSE(unrelated.IsAttached(keeper));
    EXPECT_EQ(order(*panel), "keeper");
}

TEST_F(VisualTree, MenuCommandsGoToTheModuleUnlessEveryNodePassesThemUp)
{
    RecordingModule module;
    TestNode* group = child("group", CRect(50, 40, 250, 240));
    struct Case
    {
        const char* name;
        bool withModule;
        int id;
        std::vector<std::string> nodeLog;
        std::vector<std::string> moduleCommands;
    };
    // The point is moved by the node's corner at each step up: 5,6 in the leaf at 20,30 becomes
    // 25,36 in the group, and the group at 50,40 makes it 75,76 in the panel. The number 128 is
    // the view mode of the tree's view. With 36000 the module gets nothing even though the leaf
    // has one.
    const Case cases[] = {
        {"an ordinary id goes to the module with the view mode",
         true,
         100,
         {"leaf command 100 at 5,6"},
         {"128:100"}},
        {"36000 goes to the parent with the point in its coordinates",
         true,
         36000,
         {"leaf command 36000 at 5,6", "group command 36000 at 25,36", "panel command 36000 at 75,76"},
         {}},
        {"without module the id goes up to the root",
         false,
         100,
         {"leaf command 100 at 5,6", "group command 100 at 25,36", "panel command 100 at 75,76"},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestNode* leaf = child("leaf", CRect(20, 30, 60, 70), group);
        // The module is shown but not attached: a command finds it through the node's own link and
        // needs no listener.
        if (c.withModule) leaf->SetDocObject(&module);
        // Emptied after the leaf exists, so the comparison sees the command's entries alone.
        log.clear();
        module.commands.clear();
        leaf->OnContextMenuCommand(c.id, 5, 6);
        EXPECT_EQ(log, c.nodeLog);
        EXPECT_EQ(module.commands, c.moduleCommands);
        group->DeleteChild(leaf);
    }
}

TEST_F(VisualTree, TheTreeAnswersItsViewWindowsAndPlaces)
{
    TestNode* group = child("group", CRect(50, 40, 250, 240));
    TestNode* leaf = child("leaf", CRect(20, 30, 60, 70), group);
    EXPECT_EQ(leaf->GetView(), view.get());
    EXPECT_EQ(leaf->GetViewMode(), 128);
    EXPECT_EQ(leaf->GetParentWndOb(), view.get());
    // The corners add up: 50 + 20 across and 40 + 30 down give 70,70, and the leaf's 40 x 40 size
    // leads to 110,110. The panel adds nothing of its own here.
    EXPECT_EQ(leaf->GetRectInHostWindow(), CRect(70, 70, 110, 110));
    EXPECT_EQ(leaf->MapPointTo(group, CPoint(1, 2)), CPoint(21, 32));
    EXPECT_EQ(leaf->LocalToScreen(0, 0), CPoint(sx(70), sy(70)));
    // With no module shown the handle is -1 and the document is null.
    EXPECT_EQ(leaf->GetDocObjectHandle(), -1);
    EXPECT_EQ(leaf->GetDocument(), nullptr);
    // The far corner of the group, the panel's only direct child; the leaf lies within it.
    EXPECT_EQ(panel->GetChildrenExtent(), CPoint(250, 240));

    // Has no parent at all, so the walk up to the root ends without a view and the answers must be
    // null.
    TestNode loose("loose");
    EXPECT_EQ(loose.GetView(), nullptr) << "a tree whose root is no view";
    EXPECT_EQ(loose.GetParentWndOb(), nullptr);
}

TEST_F(VisualTree, ANodeSizedToItsChildFollowsIt)
{
    TestNode* outer = child("outer", CRect(10, 10, 20, 20), nullptr, CVisualOb::kSizeToChild);
    TestNode* inner = child("inner", CRect(0, 0, 5, 5), outer);
    // The outer node keeps its corner at 10,10 and takes the child's 40 x 30, so it ends at 50,40.
    inner->SetRect(CRect(0, 0, 40, 30));
    EXPECT_EQ(outer->GetRect(), CRect(10, 10, 50, 40));
    // One rectangle can cover both places because the old 10 x 10 area lies inside the new one.
    EXPECT_EQ(panel->invalidated.back(), CRect(10, 10, 50, 40)) << "the old and the new place redrawn";
}

TEST_F(VisualTree, AChildKeptInsideShowsAtLeastEightPixels)
{
    TestNode* box = child("box", CRect(0, 0, 100, 80));
    struct Case
    {
        const char* name;
        CRect start, expected;
    };
    // The box is 100 x 80. Off the left, the right side moves from -20 to 8, so the whole node
    // shifts by 28. Off the bottom right, the left side goes to 100 - 8 = 92 and the top to 80 - 8
    // = 72. The size is kept and only the place changes.
    const Case cases[] = {
        {"inside: stays", {10, 10, 30, 30}, {10, 10, 30, 30}},
        {"off the left: 8 pixels come back", {-50, 10, -20, 30}, {-22, 10, 8, 30}},
        {"off the bottom right", {120, 90, 150, 120}, {92, 72, 122, 102}},
        {"exactly 8 pixels in at the top", {10, -12, 30, 8}, {10, -12, 30, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created selected, because KeepSelectedInside works on the selected children.
        TestNode* inner = child("inner", c.start, box, CVisualOb::kSelected);
        box->KeepSelectedInside();
        EXPECT_EQ(inner->GetRect(), c.expected);
        box->DeleteChild(inner);
    }
}

TEST_F(VisualTree, AStoredMeasureIsClampedToItsLimits)
{
    struct Case
    {
        const char* name;
        CSize size;
        CSize expected;
    };
    // Limits: maximum 100 x 50, minimum 20 x 10.
    const Case cases[] = {
        {"within", {60, 30}, {60, 30}},
        {"above the maximum", {150, 70}, {100, 50}},
        {"below the minimum", {5, 2}, {20, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel->StoreMeasuredSize(c.size.cx, c.size.cy, 100, 50, 20, 10), c.expected);
        // The clamped size is what gets stored, not the one asked for.
        EXPECT_EQ(panel->GetMeasuredSize(), c.expected);
    }
}

TEST_F(VisualTree, ANodeRedrawnOnSelectionRedrawsWhenItsModuleIsSelected)
{
    RecordingModule module;
    for (bool flag : {false, true})
    {
        SCOPED_TRACE(flag ? "with flag 0x400" : "without");
        TestNode* node =
            child("node", CRect(10, 20, 30, 40), nullptr, flag ? CVisualOb::kRedrawOnSelection : 0);
        node->SetDocObject(&module);
        // The selection arrives as a notification, so showing the module is not enough here.
        module.Attach(node);
        panel->invalidated.clear();
        module.SetSelected(true, false);
        EXPECT_TRUE(node->IsSelected());
        // Selecting records one redraw by itself and the flag adds a second one of the same
        // rectangle.
        EXPECT_EQ(panel->invalidated, std::vector<CRect>(flag ? 2 : 1, CRect(10, 20, 30, 40)));
        // Leaves the module unselected, so the next pass starts from the same state.
        module.SetSelected(false, false);
        panel->DeleteChild(node);
    }
}

TEST_F(VisualTree, WindowNodesFollowTheTreesOrder)
{
    auto* a = panel->add(new TestWindowNode(), CRect(10, 10, 60, 60));
    auto* b = panel->add(new TestWindowNode(), CRect(30, 30, 80, 80));
    // Both windows must exist before the reordering, since the check asks the system and not the
    // tree.
    ASSERT_TRUE(a->make());
    ASSERT_TRUE(b->make());
    // GW_CHILD gives the child window at the top of the Z order, which must be the tree's front
    // node.
    auto frontWindow = [&] { return static_cast<CWnd*>(view.get())->GetWindow(GW_CHILD); };
    b->BringToFront();
    // The cast compares window with window, as GetWindow returns a CWnd pointer.
    EXPECT_EQ(frontWindow(), static_cast<CWnd*>(b));
    b->SendToBack();
    EXPECT_EQ(frontWindow(), static_cast<CWnd*>(a));
}
