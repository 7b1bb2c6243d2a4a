// The two decorators: a border's inset and its 3-D frame, and the invisible frame that lets a control
// be selected and dragged.

#include "GuiKit.h"

#include "document/CUG.h"
#include "gui/Frames.h"

#include <algorithm>

using namespace ks::test;

namespace
{
constexpr COLORREF kWhite = RGB(255, 255, 255), kGreen = RGB(0, 160, 0), kShadow = RGB(160, 160, 160),
                   kLight = RGB(180, 180, 180);

/// A module with a stored panel rectangle.
class PanelSizedModule : public CUG
{
public:
    // Only the panel view has a stored rectangle; another kind gets an empty one, so a frame that
    // asked for the wrong view would measure no stored width.
    CRect GetRect(int32_t kind) override { return kind == ks::kViewPanel ? panelRect : CRect(); }
    CRect panelRect;
};

class Frames : public PanelTest
{
};
} // namespace

TEST_F(Frames, ABorderInsetsItsChildByItsFrameAndDrawsItOnePixelWide)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        CRect childRect;
        CSize measured;
        std::vector<std::pair<CPoint, COLORREF>> pixels; // panel coordinates
    };
    // Panel coordinates of the one-pixel line around a border at 10,10 to 110,60, whose last
    // column is 109 and last row 59. Left and top are light, right and bottom are shadow; the
    // bottom left corner counts as light and the top right one as shadow.
    const std::vector<std::pair<CPoint, COLORREF>> frame = {
        {{10, 10}, kLight},   {{50, 10}, kLight},   {{10, 30}, kLight},   {{10, 59}, kLight},
        {{109, 10}, kShadow}, {{109, 30}, kShadow}, {{109, 59}, kShadow}, {{50, 59}, kShadow},
    };
    // Takes the case's own pixels by value and appends the shared frame pixels, so each case
    // checks the outer line as well as its inside.
    auto with = [&](std::vector<std::pair<CPoint, COLORREF>> more)
    {
        more.insert(more.end(), frame.begin(), frame.end());
        return more;
    };
    // The border is 100 by 50, so a frame of 3 leaves the child 3,3 to 97,47 and one of 1 leaves
    // 1,1 to 99,49. With 3, the two pixels between line and child show the panel's white; with 1,
    // the green child meets the line directly.
    const Case cases[] = {
        {"frame 3 with flag 0x2",
         CVisualOb::kKeepWidth,
         {3, 3, 97, 47},
         {6, 6},
         with({{{11, 11}, kWhite}, {{50, 12}, kWhite}, {{13, 13}, kGreen}})},
        {"frame 3 with flag 0x20",
         CVisualOb::kKeepHeight,
         {3, 3, 97, 47},
         {6, 6},
         with({{{12, 30}, kWhite}})},
        {"frame 1 without them", 0, {1, 1, 99, 49}, {2, 2}, with({{{11, 11}, kGreen}, {{108, 58}, kGreen}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* border = new CBorder();
        border->SetFlags(c.flags, true);
        auto* inner = new TestNode("inner", &log, kGreen);
        border->AddOwnedChild(inner);
        panel->add(border, CRect(10, 10, 110, 60));
        border->Open();
        screen.Pump();
        EXPECT_EQ(inner->GetRect(), c.childRect);
        // The child itself measures nothing here, so the result is the frame alone, counted on
        // both sides: 3 + 3 or 1 + 1.
        EXPECT_EQ(border->Measure(500, 500), c.measured);
        for (const auto& [point, colour] : c.pixels)
            EXPECT_EQ(pixel(point.x, point.y), colour) << point.x << "," << point.y;
        panel->DeleteChild(border);
    }
}

TEST_F(Frames, AGrabFrameLiesEightPixelsAroundItsControlAndIsNeverHitItself)
{
    child("behind", CRect(0, 0, 200, 200));
    auto* grab = new control_frame_grab(nullptr, CRect(10, 10, 50, 30));
    auto* control = new TestNode("control", &log);
    grab->AddOwnedChild(control);
    // The rectangle is set again, unchanged, now that there is a control to be laid out inside it.
    grab->SetRect(grab->GetRect());
    panel->AddChild(grab);
    // The frame is in front of the node behind it, so a press on the margin reaches that node
    // because the frame lets it through, not because of the order.
    grab->BringToFront();
    grab->Open();
    // The constructor takes the control's rectangle: 10,10 to 50,30 grows by 8 on each side. The
    // control keeps its 40 by 20 and sits at 8,8 within the frame.
    EXPECT_EQ(grab->GetRect(), CRect(2, 2, 58, 38));
    EXPECT_EQ(control->GetRect(), CRect(8, 8, 48, 28));
    EXPECT_EQ(grab->GetFlags() & 0x700u, 0x700u) << "owned, movable, redrawn on selection";

    struct Press
    {
        const char* name;
        CPoint at;
        const char* expected;
    };
    const Press presses[] = {
        {"on the margin: what lies behind", {4, 4}, "behind down 4,4"},
        {"on the control", {20, 20}, "control down 10,10"},
    };
    for (const Press& p : presses)
    {
        SCOPED_TRACE(p.name);
        log.clear();
        // Time moves on so that two presses in a row cannot be taken for a double click.
        screen.Advance(1000);
        screen.MouseDown(sx(p.at.x), sy(p.at.y));
        screen.MouseUp(sx(p.at.x), sy(p.at.y));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), p.expected);
    }

    // Cleared so that what follows is due to the selection: the frame's rectangle and the
    // control's, the latter in panel coordinates, must both be redrawn.
    panel->invalidated.clear();
    grab->SetSelected(true);
    EXPECT_TRUE(control->IsSelected());
    const auto& redrawn = panel->invalidated;
    EXPECT_NE(std::find(redrawn.begin(), redrawn.end(), CRect(2, 2, 58, 38)), redrawn.end());
    EXPECT_NE(std::find(redrawn.begin(), redrawn.end(), CRect(10, 10, 50, 30)), redrawn.end());
}

TEST_F(Frames, AGrabFrameFollowsItsControlsSize)
{
    struct Case
    {
        const char* name;
        uint32_t controlFlags;
        CRect controlRect; // in the frame
        CRect frame;
    };
    // The frame starts as 2,2 to 58,38 around a 40 by 20 control. A 60 by 40 control needs 76 by
    // 56 with the margins, hence 78,58. With the keep-width flag the height does not shrink
    // either: 70 by 10 widens the frame to 88 but leaves its bottom at 38.
    const Case cases[] = {
        {"a larger control: the frame grows", 0, {8, 8, 68, 48}, {2, 2, 78, 58}},
        {"a smaller control: the frame shrinks", 0, {8, 8, 28, 18}, {2, 2, 38, 28}},
        {"a smaller control that keeps its width: the frame only grows",
         CVisualOb::kKeepWidth,
         {8, 8, 28, 18},
         {2, 2, 58, 38}},
        {"a wider one that keeps its width: the frame grows",
         CVisualOb::kKeepWidth,
         {8, 8, 78, 18},
         {2, 2, 88, 38}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* grab = new control_frame_grab(nullptr, CRect(10, 10, 50, 30));
        auto* control = new TestNode("control", &log);
        control->SetFlags(c.controlFlags, true);
        grab->AddOwnedChild(control);
        grab->SetRect(grab->GetRect());
        panel->AddChild(grab);
        // Only the control is resized; the frame must follow by itself, with its top left corner
        // staying at 2,2.
        control->SetRect(c.controlRect);
        EXPECT_EQ(grab->GetRect(), c.frame);
        panel->DeleteChild(grab);
    }
}

TEST_F(Frames, AGrabFrameMeasuresItsControlPlusTheMargins)
{
    PanelSizedModule module;
    module.panelRect = CRect(0, 0, 100, 0);
    struct Case
    {
        const char* name;
        uint32_t frameFlags;
        CSize measured;
    };
    // The control measures nothing, so 16 is the two margins of 8. The stored width of 100 gives
    // 116, while the stored height of 0 falls back to the control's.
    const Case cases[] = {
        {"the control's size", 0, {16, 16}},
        {"the module's stored width with flag 0x2; a stored height of 0 is not used",
         CVisualOb::kKeepWidth | CVisualOb::kKeepHeight,
         {116, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* grab = new control_frame_grab(&module, CRect(10, 10, 50, 30));
        grab->SetFlags(c.frameFlags, true);
        grab->AddOwnedChild(new TestNode("control"));
        panel->AddChild(grab);
        EXPECT_EQ(grab->Measure(300, 300), c.measured);
        panel->DeleteChild(grab);
    }
}
