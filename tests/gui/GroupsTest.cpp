// Groups: the grid of CGroup and CGroupStack, free placement in GroupLoose, and the auto-sizing group
// a nested container shows on its parent's panel.

#include "LayoutKit.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "gui/Groups.h"

using namespace ks::test;

namespace
{
constexpr COLORREF kLineGrey = RGB(200, 200, 200);

/// A drawn container whose view mode is its own.
class ModeNode : public TestNode
{
public:
    explicit ModeNode(int mode) : mode(mode) {}
    int GetViewMode() override { return mode; }
    int mode;
};

/// A stack of children of the given sizes and flags, measured and laid out at its measured size.
struct Stack
{
    CGroupStack group;
    // The group owns these nodes; the pointers are for looking at them and go stale once the group
    // deletes a child.
    std::vector<SizedNode*> children;

    explicit Stack(std::vector<std::pair<CSize, uint32_t>> sizes)
    {
        for (auto [size, flags] : sizes)
        {
            auto* c = new SizedNode("c", size);
            c->SetFlags(flags, true);
            group.AddOwnedChild(c);
            children.push_back(c);
        }
    }
    CSize layOut(int extraHeight = 0)
    {
        // Measuring comes first because the group is then given exactly the size it asked for,
        // plus any extra height. The returned size leaves the extra out.
        const CSize m = group.Measure(20000, 20000);
        group.SetRect(CRect(0, 0, m.cx, m.cy + extraHeight));
        return m;
    }
};

bool rowIsGrey(PixelCanvas& canvas, int y)
{
    // One sample at x 5 stands for the whole row, so the line has to cover that column. The mask
    // drops the top byte, which is not part of the colour.
    return (canvas.at(5, y) & 0xFFFFFFu) == ks::win::colorRefToPixel(kLineGrey);
}
} // namespace

TEST(Groups, AStackMeasuresItsRowsWithTheGapAfterEach)
{
    Stack s({{{30, 20}, 0}, {{40, 30}, 0}, {{30, 10}, 0}});
    // The width is the widest child plus a gap of 2, 40 + 2. The height is 20 + 30 + 10 plus a gap
    // of 4 after each of the three rows, 72, so the rows start at 0, 24 and 58.
    EXPECT_EQ(s.layOut(), CSize(42, 72));
    EXPECT_EQ(s.group.RowCount(), 3);
    EXPECT_EQ(s.children[0]->GetRect(), CRect(0, 0, 30, 20));
    EXPECT_EQ(s.children[1]->GetRect(), CRect(0, 24, 40, 54));
    EXPECT_EQ(s.children[2]->GetRect(), CRect(0, 58, 30, 68)) << "centred in its own row of 10: offset 0";
}

TEST(Groups, ChildrenFillCentreOrStartInTheirColumn)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        CRect placed;
    };
    // The first child makes the column 40 wide. A child 15 wide has 25 to spare, and centring
    // rounds half of that down to 12, so it spans 12 to 27.
    const Case cases[] = {
        {"at the start", 0, {0, 24, 15, 44}},
        {"centred with 0x4", CGroup::kCentreInColumn, {12, 24, 27, 44}},
        {"filling with 0x10", CGroup::kFillColumn, {0, 24, 40, 44}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stack s({{{40, 20}, 0}, {{15, 20}, c.flags}});
        s.layOut();
        EXPECT_EQ(s.children[1]->GetRect(), c.placed);
    }
}

TEST(Groups, OnlyTheStretchRowTakesExtraHeight)
{
    Stack stretched({{{30, 20}, 0}, {{30, 30}, CGroup::kFillRow}, {{30, 10}, 0}});
    // The measured height is 72 and the group gets 92. The 20 extra go to the middle row, 30 to
    // 50, which moves the last row from 58 to 78.
    stretched.layOut(20);
    EXPECT_EQ(stretched.group.GetRowHeights(), (std::vector<int>{20, 50, 10}));
    EXPECT_EQ(stretched.children[0]->GetRect(), CRect(0, 0, 30, 20));
    EXPECT_EQ(stretched.children[1]->GetRect(), CRect(0, 24, 30, 74));
    EXPECT_EQ(stretched.children[2]->GetRect(), CRect(0, 78, 30, 88));

    Stack plain({{{30, 20}, 0}, {{30, 30}, 0}, {{30, 10}, 0}});
    plain.layOut(20);
    EXPECT_EQ(plain.group.GetRowHeights(), (std::vector<int>{20, 30, 10}));
    EXPECT_EQ(plain.children[2]->GetRect(), CRect(0, 58, 30, 68)) << "the extra height stays empty below";

    // Measured within too little height, the stretch row gives up what is missing.
    EXPECT_EQ(stretched.group.Measure(20000, 52).cy, 52);
    // The rows want 72 but may have 52, so the stretch row loses 20 of its measured 30. The 50 it
    // had after the earlier layout does not count.
    EXPECT_EQ(stretched.group.GetRowHeights()[1], 10);
}

TEST(Groups, RowLinesLieInTheMiddleOfTheGaps)
{
    Stack s({{{30, 20}, 0}, {{30, 30}, 0}});
    s.group.SetLines(true, false);
    s.layOut();
    // Taller than the measured 58, so a stray line below the last gap would be found as well.
    PixelCanvas canvas(60, 80, 0);
    s.group.OnPaint(canvas.dc);
    std::vector<int> grey;
    for (int y = 0; y < 80; ++y)
        if (rowIsGrey(canvas, y)) grey.push_back(y);
    // The gaps cover 20 to 23 and 54 to 57, and the line lies 2 pixels into each. The gap after
    // the last row gets one too.
    EXPECT_EQ(grey, (std::vector<int>{22, 56}));
}

TEST(Groups, AChildLeavingTheGridTakesItsItemAlong)
{
    Stack s({{{30, 20}, 0}, {{30, 30}, 0}});
    s.group.DeleteChild(s.children[0]);
    ASSERT_EQ(s.group.GetItems().size(), 1u);
    // The remaining item keeps its row, so row 0 stays behind with a height of 0: 0 + 4 for it and
    // 30 + 4 for the second row.
    EXPECT_EQ(s.group.GetItems()[0].child, s.children[1]);
    EXPECT_EQ(s.layOut(), CSize(32, 4 + 34)) << "an empty row keeps its gap";
}

TEST(Groups, LooseChildrenMoveToTheOriginBy999AtMost)
{
    GroupLoose loose;
    auto* a = new SizedNode("a", CSize(10, 10));
    auto* b = new SizedNode("b", CSize(20, 5));
    a->SetRect(CRect(1200, 1300, 1210, 1310));
    b->SetRect(CRect(1500, 1100, 1520, 1105));
    loose.AddOwnedChild(a);
    loose.AddOwnedChild(b);
    // The smallest left edge is 1200 and the smallest top 1100, taken from different children.
    // Both exceed the limit, so everything shifts by 999 each way and the children keep their
    // distance from each other.
    loose.MoveChildrenToOrigin();
    EXPECT_EQ(a->GetRect().TopLeft(), CPoint(201, 301));
    EXPECT_EQ(b->GetRect().TopLeft(), CPoint(501, 101));
    // Measured from the origin, not from the children's own corner: 501 + 20 across and 301 + 10
    // down.
    EXPECT_EQ(loose.Measure(20000, 20000), CSize(521, 311));
}

TEST(Groups, AutoSizeGroupsShowByTheirPinsAndTheViewMode)
{
    struct Case
    {
        const char* name;
        int mode;
        bool onParent, onModule;
        bool visible;
    };
    // Mode 256 follows pin 1 and mode 128 follows pin 2, each ignoring the other pin; in mode 512
    // the group stays hidden even with both set.
    const Case cases[] = {
        {"structure view, controls on module", 256, false, true, true},
        {"structure view, controls on parent only", 256, true, false, false},
        {"panel, controls on parent", 128, true, false, true},
        {"panel, controls on module only", 128, false, true, false},
        {"another view", 512, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The group takes the view mode from its parent, so this node stands in for the whole
        // view.
        ModeNode parent(c.mode);
        auto* group = new control_group_auto_size(nullptr, CPoint(0, 0));
        parent.AddOwnedChild(group);
        GuiPinOut<bool> onParent, onModule;
        // The values are set before the pins are attached and the group is opened, so the first
        // check covers the state found at opening, not a later change.
        onParent.Set(c.onParent);
        onModule.Set(c.onModule);
        dynamic_cast<GuiPinIn<bool>*>(group->GetPin(2))->Attach(&onParent);
        dynamic_cast<GuiPinIn<bool>*>(group->GetPin(1))->Attach(&onModule);
        group->Open();
        EXPECT_EQ(group->IsVisible(), c.visible);
        bool hit = false;
        auto* inside = new SizedNode("inside", CSize(10, 10));
        inside->SetRect(CRect(0, 0, 10, 10));
        group->AddOwnedChild(inside);
        group->SetRect(CRect(0, 0, 50, 50));
        // A hidden group must not pass the hit on to its child either, although the child covers
        // the point 2,2.
        EXPECT_EQ(group->HitTestDeep(2, 2, hit) != nullptr, c.visible);
        // The group's own pins follow the values it is attached to.
        onModule.Set(!c.onModule);
        onParent.Set(!c.onParent);
        // Both values were inverted, so whichever pin the mode follows, the visibility must flip.
        // Mode 512 follows neither and is left out.
        if (c.mode != 512)
        {
            EXPECT_NE(group->IsVisible(), c.visible);
        }
        // The group goes while the two variables its pins are attached to still exist; they end
        // with this pass of the loop.
        parent.DeleteChild(group);
    }
}

TEST(Groups, TheContainerModuleMakesAnAutoSizeGroupAnchoredAtTheOrigin)
{
    ModuleRegistry registry;
    ks::registerDocumentModules(registry);
    Module_Info* info = registry.FindById(u"Container");
    ASSERT_NE(info, nullptr);
    // The caller owns the object that CreateGuiObject returns, so it is held before the cast is
    // checked.
    std::unique_ptr<CVisualOb> made(info->CreateGuiObject());
    auto* group = dynamic_cast<control_group_auto_size*>(made.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAnchor(), CPoint(0, 0));
    // Comparing with the full mask requires all three bits to be set and leaves the other flags
    // open.
    EXPECT_EQ(group->GetFlags() & 0x201100u, 0x201100u);
    EXPECT_EQ(group->GetPinCount(), 4);
}

TEST(Groups, TheConnectedPanelFlagDecidesAndReachesTheContainer)
{
    // Declared before the parent so that it outlives the group, which holds a pointer to it.
    CContainer container;
    ModeNode parent(128);
    auto* group = new control_group_auto_size(&container, CPoint(0, 0));
    parent.AddOwnedChild(group);
    group->Open();
    EXPECT_FALSE(group->IsVisible());
    auto* flag = dynamic_cast<GuiPinOut<bool>*>(group->GetPin(0));
    ASSERT_NE(flag, nullptr);
    control_std<bool, MetaData_none> reader;
    // With a reader attached, the flag on pin 0 decides the visibility: the group shows although
    // nothing is attached to pin 2, which mode 128 would otherwise follow.
    reader.Attach(flag);
    flag->SetFrom(true, &reader);
    EXPECT_TRUE(group->IsVisible());
    EXPECT_EQ(container.GetPanelFlag(), 1);
    flag->SetFrom(false, &reader);
    EXPECT_FALSE(group->IsVisible());
    EXPECT_EQ(container.GetPanelFlag(), 0);
    // The reader lets go while the flag still exists; the flag belongs to the group, which is
    // destroyed with its parent.
    reader.DetachFromVariable();
}

namespace
{
class AutoSizeGroups : public PanelTest
{
protected:
    CRect windowPlace(CWnd& w)
    {
        CRect r;
        // Screen coordinates, so a move shows up whichever window is the parent.
        w.GetWindowRect(&r);
        return r;
    }
};
} // namespace

TEST_F(AutoSizeGroups, HidingMovesItsWindowsAwayAndShowingBringsThemBack)
{
    auto* group = new control_group_auto_size(nullptr, CPoint(0, 0));
    panel->add(group, CRect(20, 20, 120, 120));
    auto* window = new TestWindowNode();
    window->SetFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight, true);
    window->SetRect(CRect(10, 10, 40, 30));
    group->AddOwnedChild(window);
    // The window is made only after its node is in the tree, because make looks for the host
    // window among its ancestors and places the window by its position there.
    ASSERT_TRUE(window->make());
    // Recorded before Open, which hides the group since its pins are not attached yet.
    const CRect shown = windowPlace(*window);
    group->Open();
    ASSERT_FALSE(group->IsVisible());
    EXPECT_EQ(windowPlace(*window), shown + CPoint(10000, 10000));
    GuiPinOut<bool> onParent;
    dynamic_cast<GuiPinIn<bool>*>(group->GetPin(2))->Attach(&onParent);
    onParent.Set(true);
    EXPECT_TRUE(group->IsVisible());
    EXPECT_EQ(windowPlace(*window), shown);
    onParent.Set(false);
    // Hiding again gives the same offset from the original place, so the moves do not add up over
    // several rounds.
    EXPECT_EQ(windowPlace(*window), shown + CPoint(10000, 10000));
}

TEST_F(AutoSizeGroups, FitsItsChildrenLessTheirFramesAndStaysAtItsAnchor)
{
    auto* host = panel->add(new CMyView_base(nullptr), CRect(0, 0, 300, 200));
    host->Open();
    // With no anchor given, the group takes one from its position at the first fit.
    auto* group = new control_group_auto_size(nullptr, CPoint(control_group_auto_size::kNoAnchor, 0));
    group->SetRect(CRect(40, 30, 140, 130));
    host->AddOwnedChild(group);
    auto* a = new SizedNode("a", CSize(40, 30));
    a->SetRect(CRect(0, 0, 40, 30));
    group->AddOwnedChild(a);
    group->Open();
    // Resizing the child makes the group fit itself. From 60 by 40 it takes 8 off each side,
    // leaving 44 by 24, and the content origin of 8,8 accounts for the part cut off at the top
    // left.
    a->SetRect(CRect(0, 0, 60, 40));
    EXPECT_EQ(group->GetRect(), CRect(40, 30, 84, 54));
    EXPECT_EQ(group->GetContentOrigin(), CPoint(8, 8));
    EXPECT_EQ(group->GetAnchor(), CPoint(40, 30)) << "recorded at the first fit";
    // Moved away from its anchor, the next fit puts it back.
    group->CPaintObject::SetRect(CRect(70, 90, 114, 114));
    // The new width gives 70 - 16 = 54, and the corner comes from the anchor at 40,30, not from
    // the place the group was moved to.
    a->SetRect(CRect(0, 0, 70, 40));
    EXPECT_EQ(group->GetRect(), CRect(40, 30, 94, 54));
}
