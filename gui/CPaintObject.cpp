/*
 * Turns changes of a windowless node into redraw requests on its parent. Open and SetRect copy the
 * rectangle into drawn_, and the code that moves, closes, restacks or selects the node passes that
 * copy to the parent's InvalidateRect. A nested node's InvalidateRect shifts the area by its own
 * origin and passes it on, so a request climbs node by node. Input handlers forward to CVisualOb,
 * apart from DoChar and the empty DoLButtonDblClk.
 */
#include "gui/CPaintObject.h"

#include "gui/CWndOb.h"

void CPaintObject::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    if (code != 9 && code != 36)
    {
        CVisualOb::OnNotify(notifier, code, data);
        return;
    }
    // Read before the base class runs, since its handling may change the selection and the
    // comparison below would then miss the change.
    const bool before = IsSelected();
    CVisualOb::OnNotify(notifier, code, data);
    if (TestFlags(kRedrawOnSelection) && before != (data != 0)) Invalidate();
}

void CPaintObject::Invalidate(bool)
{
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
}

void CPaintObject::Paint(CDC& dc)
{
    OnPaint(dc);
    PaintChildren(dc);
}

void CPaintObject::OnPaint(CDC&) {}

void CPaintObject::BringToFront()
{
    CVisualOb::BringToFront();
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
}

void CPaintObject::SendToBack()
{
    CVisualOb::SendToBack();
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
}

void CPaintObject::SetFocus()
{
    CVisualOb* focus = GetFocusObject();
    if (focus == this) return;
    if (dynamic_cast<CWndOb*>(focus))
        if (CWndOb* window = GetParentWndOb())
            if (CWnd* wnd = window->GetWnd(); wnd && wnd->GetSafeHwnd() && ::GetFocus() != wnd)
                wnd->SetFocus();
    CVisualOb::SetFocus();
}

void CPaintObject::SetSelected(bool on)
{
    if (IsSelected() == on) return;
    CVisualOb::SetSelected(on);
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
}

void CPaintObject::Close()
{
    if (!TestFlags(kOpen)) return;
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
    CVisualOb::Close();
}

void CPaintObject::Open()
{
    drawn_ = rect_;
    CVisualOb::Open();
    if (CVisualOb* parent = GetParent()) parent->InvalidateRect(drawn_);
}

void CPaintObject::SetRect(const CRect& r)
{
    if (r == drawn_) return;
    // The union covers both places in one request: from (0, 0, 10, 10) to (20, 0, 30, 10) it is
    // (0, 0, 30, 10). It must be formed before drawn_ is overwritten, as must the delta.
    const CRect both = drawn_ | r;
    const CPoint delta(r.left - drawn_.left, r.top - drawn_.top);
    drawn_ = r;
    CVisualOb::SetRect(r);
    if (delta.x != 0 || delta.y != 0) OnParentMoved(delta);
    if (TestFlags(kOpen))
        if (CVisualOb* parent = GetParent()) parent->InvalidateRect(both);
}

CRect CPaintObject::GetClientRect()
{
    return CRect(0, 0, rect_.Width(), rect_.Height());
}

void CPaintObject::InvalidateRect(CRect r)
{
    CVisualOb* parent = GetParent();
    if (!TestFlags(kOpen) || !parent) return;
    // With rect_ at (100, 40), a child's area starting at (5, 5) reaches the parent starting at
    // (105, 45).
    parent->InvalidateRect(r + rect_.TopLeft());
}

void CPaintObject::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    CVisualOb::OnKeyDown(key, repeat, flags);
}

void CPaintObject::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    CVisualOb::OnKeyUp(key, repeat, flags);
}

void CPaintObject::DoChar(UINT character, UINT, UINT)
{
    HandleTabKeys(character);
}

void CPaintObject::DoLButtonDown(UINT flags, int x, int y)
{
    CVisualOb::OnLButtonDown(flags, x, y);
}

void CPaintObject::DoLButtonUp(UINT flags, int x, int y)
{
    CVisualOb::OnLButtonUp(flags, x, y);
}

void CPaintObject::DoMouseMove(UINT flags, int x, int y)
{
    CVisualOb::OnMouseMove(flags, x, y);
}

void CPaintObject::DoLButtonDblClk(UINT, int, int) {}
