#pragma once
// Two decorators around exactly one child.
//
// CBorder draws a one-pixel 3-D frame (shadow right and bottom, light grey left and top) and keeps
// its child inset by the frame width: 3 pixels when kKeepWidth or kKeepHeight is set on the border,
// else 1. control_frame_grab is an invisible, movable frame 8 pixels larger than the control it
// wraps on every side: the frame itself is never hit (a press on its margin reaches what lies
// behind), selecting it selects its child, and it follows its child's size.
//
// Neither owns its child beyond the child's own kOwned flag (deleted with the decorator when set).
// GUI side only.

#include "gui/CPaintObject.h"

class CBorder : public CPaintObject
{
public:
    explicit CBorder(CUG* docObject = nullptr) : CPaintObject(docObject) {}
    ~CBorder() override { ReleaseChildren(); }

    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
    /// The child gets the border's area less the frame on every side.
    void SetRect(const CRect& r) override;
    /// The child's measured size (within the maxima less the frame) plus the frame on both sides.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// With kSizeToChild the border takes the child's size plus the frame.
    void OnChildRectChanged(CVisualOb* child) override;
    void OnPaint(CDC& dc) override;

    int FrameWidth() const { return TestFlags(kKeepWidth | kKeepHeight) ? 3 : 1; }

private:
    CVisualOb* child_ = nullptr;
};

class control_frame_grab : public CPaintObject
{
public:
    static constexpr int kMargin = 8;

    /// Owned, movable and redrawn on selection; its rectangle is `controlRect` grown by the margin.
    control_frame_grab(CUG* docObject, const CRect& controlRect);
    ~control_frame_grab() override { ReleaseChildren(); }

    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
    bool IsInteractive() override { return false; }
    bool HitTest(CPoint) override { return false; }
    void SetSelected(bool on) override;
    /// The child gets the frame's area less the margin on every side.
    void SetRect(const CRect& r) override;
    /// The child's size (the module's stored panel size where kKeepWidth or kKeepHeight allow it)
    /// plus both margins.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// Follows the child's size plus the margins; only grows while the child keeps a larger size.
    void OnChildRectChanged(CVisualOb* child) override;

private:
    CVisualOb* child_ = nullptr;
};
