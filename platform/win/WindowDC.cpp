/*
 * Finds the part of a top-level's bitmap that a window may draw on and opens a clipped context
 * there. The public constructors resolve that target first and delegate, because the CDC base
 * needs all of it at once. A paint context leaves showing the result to its caller; a client
 * context presents its area when destroyed.
 */
#include "platform/win/WindowDC.h"

#include "platform/win/WindowInternal.h"

using namespace ks::win;

namespace
{
WindowTarget targetOf(CWnd* window, bool painting, const char* call)
{
    WindowData* d = onGuiSide(call) ? Layer::dataOf(window) : nullptr;
    if (!d) return {};
    WindowData* top = topLevelOf(d);
    if (!top || !top->top) return {};
    return {top->top->buffer, clientOriginInTop(*d), painting ? d->paintArea : visibleClient(*d)};
}
} // namespace

CPaintDC::CPaintDC(CWnd* window) : CPaintDC(window, targetOf(window, true, "BeginPaint")) {}

CPaintDC::CPaintDC(CWnd* window, const WindowTarget& target)
    : CDC(target.bitmap, target.origin, target.area), m_hWnd(window)
{
    m_ps.hdc = this;
    m_ps.rcPaint = target.area.IsRectEmpty() ? CRect() : target.area - target.origin;
    WindowData* d = Layer::dataOf(window);
    if (!d || !d->erase || target.area.IsRectEmpty()) return;
    // Cleared before sending, so another paint context made inside the handler does not erase
    // again.
    d->erase = false;
    m_ps.fErase = !Layer::send(d, WM_ERASEBKGND, WPARAM(static_cast<CDC*>(this)), 0);
}

CClientDC::CClientDC(CWnd* window) : CClientDC(window, targetOf(window, false, "GetDC")) {}

CClientDC::CClientDC(CWnd* window, const WindowTarget& target)
    : CDC(target.bitmap, target.origin, target.area), m_hWnd(window), area_(target.area)
{
}

CClientDC::~CClientDC()
{
    WindowData* d = onGuiSide("ReleaseDC") ? Layer::dataOf(m_hWnd) : nullptr;
    WindowData* top = d ? topLevelOf(d) : nullptr;
    if (top && top->top && !area_.IsRectEmpty()) top->top->surface->present(top->top->buffer, area_);
}
