/*
 * Keeps a frame and the single child inside it in step, in both directions. Setting the frame's
 * rectangle places the child inside the margin, measuring adds the margin to the child's size, and
 * a child that changes its own rectangle makes the frame follow. The border does so only with
 * kSizeToChild, while the grab frame also takes account of the module's stored size and passes its
 * selection on.
 */
#include "gui/Frames.h"

#include "document/CUG.h"
#include "platform/win/CDC.h"

#include <algorithm>

// ---- CBorder -----------------------------------------------------------------------------------

void CBorder::SetRect(const CRect& r)
{
    CPaintObject::SetRect(r);
    const int f = FrameWidth();
    if (child_) child_->SetRect(CRect(f, f, rect_.Width() - f, rect_.Height() - f));
}

CSize CBorder::Measure(int maxWidth, int maxHeight)
{
    const int f = FrameWidth();
    const CSize inner = child_ ? child_->Measure(maxWidth - f, maxHeight - f) : CSize();
    measured_ = CSize(inner.cx + 2 * f, inner.cy + 2 * f);
    return measured_;
}

// The top-left corner stays put. With a frame width of 2, a 100 x 50 child gives 104 x 54, and
// SetRect then hands the child 100 x 50 again, so the two sizes agree.
void CBorder::OnChildRectChanged(CVisualOb* child)
{
    if (!TestFlags(kSizeToChild) || !child) return;
    const int f = FrameWidth();
    const CSize inner = child->GetRect().Size();
    // SetRect tells our parent in turn.
    SetRect(CRect(rect_.TopLeft(), CSize(inner.cx + 2 * f, inner.cy + 2 * f)));
}

void CBorder::OnPaint(CDC& dc)
{
    const int w = rect_.Width(), h = rect_.Height();
    const CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)), light(PS_SOLID, 1, RGB(180, 180, 180));
    const CPen old = dc.SelectObject(shadow);
    const POINT rightBottom[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    dc.Polyline(rightBottom, 3);
    dc.SelectObject(light);
    const POINT leftTop[] = {{0, h - 1}, {0, 0}, {w - 1, 0}};
    dc.Polyline(leftTop, 3);
    // The old pen goes back because both local pens end with this method.
    dc.SelectObject(old);
}

// ---- control_frame_grab ------------------------------------------------------------------------

control_frame_grab::control_frame_grab(CUG* docObject, const CRect& controlRect) : CPaintObject(docObject)
{
    SetFlags(kOwned | kMovable | kRedrawOnSelection, true);
    CRect r = controlRect;
    r.InflateRect(kMargin, kMargin);
    SetRect(r);
}

void control_frame_grab::SetSelected(bool on)
{
    CPaintObject::SetSelected(on);
    if (child_) child_->SetSelected(on);
}

void control_frame_grab::SetRect(const CRect& r)
{
    CPaintObject::SetRect(r);
    if (child_) child_->SetRect(CRect(kMargin, kMargin, rect_.Width() - kMargin, rect_.Height() - kMargin));
}

CSize control_frame_grab::Measure(int, int)
{
    CSize size = child_ ? child_->Measure(20000, 20000) : CSize();
    if (CUG* module = GetDocObject())
    {
        // The stored size is the control's without margins, so it replaces the child's size before
        // they are added. A zero side counts as not stored.
        const CRect stored = module->GetRect(GetViewMode());
        if (stored.Width() != 0 && TestFlags(kKeepWidth)) size.cx = stored.Width();
        if (stored.Height() != 0 && TestFlags(kKeepHeight)) size.cy = stored.Height();
    }
    measured_ = CSize(size.cx + 2 * kMargin, size.cy + 2 * kMargin);
    return measured_;
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child)
{
    if (!child) return;
    CRect grown = child->GetRect();
    grown.InflateRect(kMargin, kMargin);
    CSize size = rect_.Size();
    // A child with either keep flag can only enlarge the frame: 120 x 60 around a child needing
    // 100 x 80 becomes 120 x 80. Without them the frame takes exactly 100 x 80.
    if (child->TestFlags(kKeepWidth | kKeepHeight))
        size = CSize(std::max(size.cx, grown.Width()), std::max(size.cy, grown.Height()));
    else
        size = grown.Size();
    const CRect r(rect_.TopLeft(), size);
    // The frame's own SetRect would place the child again: only the drawn object's rule applies.
    if (!(r == rect_)) CPaintObject::SetRect(r);
}
