/*
 * Turns window messages into scrolling and into calls on the visuals below one child. The child
 * stays at (0, 0); what moves is offset_, which painting subtracts from the drawing origin and
 * mouse handling adds to client points. Bar, wheel and automatic scrolling each work out a
 * position and end in SetScrollOffset, which brings the bars, the pixels and the child into line
 * with it. Measure has to run before SetRect, because the child is placed at its measured size.
 */
#include "panel/ScrollDecorator.h"

#include "document/ApplicationServices.h"
#include "gui/CKestruneViewBase.h"
#include "gui/VisualIterators.h"
#include "platform/win/WindowDC.h"

#include <algorithm>

namespace
{
constexpr int32_t kScrolledNotification = 13;
constexpr UINT kSpaceBar = 32;

int verticalBarWidth()
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

int horizontalBarHeight()
{
    return GetSystemMetrics(SM_CYHSCROLL);
}
} // namespace

ScrollDecorator::ScrollDecorator()
{
    SetFlags(0x910, true);
}

ScrollDecorator::~ScrollDecorator()
{
    // Closing and releasing come first, so the child still has a living window while it shuts
    // down.
    CWndOb::Close();
    ReleaseChildren();
    DestroyWindow();
}

it_visual_ob* ScrollDecorator::CreateChildIterator()
{
    return new it_visual_ob_single(child_);
}

void ScrollDecorator::Open()
{
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_HSCROLL | WS_VSCROLL;
    if (GetViewMode() == CKestruneViewBase::kPanelViewMode) style |= WS_CLIPCHILDREN;
    CWndOb* host = GetParentWndOb();
    CWnd* parent = host ? host->GetWnd() : nullptr;
    // Opening again keeps an existing window. Without a parent window, or when creation fails, the
    // method returns before the child is opened, and a later call can try again.
    if (!GetSafeHwnd())
    {
        const LPCTSTR windowClass = AfxRegisterWndClass(CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW), nullptr);
        if (!parent || !Create(windowClass, u"", style, GetRectInHostWindow(), parent, 1)) return;
    }
    EnableToolTips(TRUE);
    CVisualOb::Open();
    // Needs the window made above: without a handle UpdateScrollBars sets its flags and visible_
    // but leaves the real bars alone.
    UpdateScrollBars();
    ShowWindow(SW_SHOWNORMAL);
}

void ScrollDecorator::SetRect(const CRect& r)
{
    // The child gets its full measured size whatever r is, so it may reach past the window.
    if (child_) child_->SetRect(CRect(CPoint(), child_->GetMeasuredSize()));
    CWndOb::SetRect(r);
    UpdateScrollBars();
}

CSize ScrollDecorator::Measure(int, int)
{
    // The large limits let the child report the size it wants. It is measured in each mode, even
    // where the result goes unused here, because SetRect later reads its measured size.
    const CSize content = child_ ? child_->Measure(20000, 20000) : CSize();
    CSize size(verticalBarWidth(), horizontalBarHeight());
    if (sizeMode_ == 3)
    {
        size =
            CSize(std::min(content.cx, int(kDefaultViewSize)), std::min(content.cy, int(kDefaultViewSize)));
        // A bar takes its room from the other axis: content of 1500 x 600 is cut to 1000 x 600,
        // and with 17-pixel bars the horizontal one makes that 1000 x 617, so no content row is
        // covered.
        if (content.cx > size.cx) size.cy += horizontalBarHeight();
        if (content.cy > size.cy) size.cx += verticalBarWidth();
    }
    return StoreMeasuredSize(size.cx, size.cy, size.cx, size.cy, size.cx, size.cy);
}

void ScrollDecorator::UpdateScrollBars()
{
    const CRect r = GetRect();
    visible_ = CRect(0, 0, r.Width(), r.Height());
    const int w = visible_.Width(), h = visible_.Height();
    // Mode 1 keeps this starting value, so the content fits exactly and only a leftover offset can
    // bring up a bar.
    CSize content(w, h);
    if (sizeMode_ < 0)
        content = child_ ? child_->GetMeasuredSize() : CSize();
    else if (sizeMode_ != 1)
    {
        const CPoint extent = child_ ? child_->GetChildrenExtent() : CPoint();
        content = CSize(extent.x, extent.y);
    }
    horzShown_ = vertShown_ = true;
    if (content.cx <= w && content.cy <= h)
        horzShown_ = vertShown_ = false;
    else
    {
        if (content.cx <= w + verticalBarWidth()) horzShown_ = false;
        if (content.cy <= h + horizontalBarHeight()) vertShown_ = false;
    }
    // A bar stays while its offset is not zero, since Scroll and Wheel ignore hidden bars and the
    // content could not be brought back otherwise.
    if (offset_.x != 0) horzShown_ = true;
    if (offset_.y != 0) vertShown_ = true;
    if (horzShown_) visible_.bottom -= horizontalBarHeight();
    if (vertShown_) visible_.right -= verticalBarWidth();
    if (GetSafeHwnd())
    {
        // Indexed by bar, which works because SB_HORZ is 0 and SB_VERT is 1. The visible area has
        // already lost the shown bars, so the strips they cover count as overflow.
        const int overflow[2] = {std::max(0, content.cx - visible_.Width()),
                                 std::max(0, content.cy - visible_.Height())};
        for (int bar : {SB_HORZ, SB_VERT})
        {
            ShowScrollBar(UINT(bar), IsBarShown(bar));
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            info.nMin = 0;
            // Content 900 wide over a visible 500 overflows by 400, giving a range of 0 to 500 and
            // a page of 100. A Windows bar ends its travel at maximum less page plus one, here
            // 401, so the added quarter makes up for the page.
            info.nMax = overflow[bar] + overflow[bar] / 4;
            info.nPage = UINT(overflow[bar] / 4);
            SetScrollInfo(bar, &info, TRUE);
        }
    }
    // The mask above leaves out the position, so this call sets it.
    SetScrollOffset(std::max(0, offset_.x), std::max(0, offset_.y));
}

void ScrollDecorator::SetScrollOffset(int x, int y)
{
    const CPoint old = offset_;
    offset_ = CPoint(x, y);
    const bool hasWindow = GetSafeHwnd() != nullptr;
    if (hasWindow)
    {
        SetScrollPos(SB_HORZ, x, TRUE);
        SetScrollPos(SB_VERT, y, TRUE);
    }
    // The offset is stored even without a window. An unchanged one still refreshes the bar
    // positions above, but moves no pixels and does not notify the child.
    if (!child_ || old == offset_ || !hasWindow) return;
    // Going from 0 to 10 shifts the pixels by -10, up or left, and only the uncovered strip needs
    // painting.
    ScrollWindow(old.x - x, old.y - y);
    // During an automatic scroll the strip is painted at once, before the drag goes on.
    if (autoScrollPending_) UpdateWindow();
    child_->OnNotify(nullptr, kScrolledNotification, reinterpret_cast<intptr_t>(&offset_));
}

void ScrollDecorator::Scroll(int bar, UINT code, int thumbPosition)
{
    if (!IsBarShown(bar) || !GetSafeHwnd()) return;
    const int limit = GetScrollLimit(bar);
    const int pos = GetScrollPos(bar);
    int lowest = 0, max = 0;
    GetScrollRange(bar, &lowest, &max);
    int movement = 0;
    switch (code)
    {
    case SB_LINEUP:
        movement = -kLineStep;
        break;
    case SB_LINEDOWN:
        movement = kLineStep;
        break;
    case SB_PAGEUP:
        // With a range of 0 to 500 and a page of 100 the limit is 401, so a page moves 99 pixels,
        // back here and forward below.
        movement = limit - max;
        break;
    case SB_PAGEDOWN:
        movement = max - limit;
        break;
    case SB_THUMBTRACK:
        movement = thumbPosition - pos;
        break;
    default:
        break;
    }
    // Clamps the target, then turns it back into a movement: from 395 with limit 401, a line down
    // aims at 405 and moves 6. At an end the movement is 0 and nothing is redrawn.
    movement = std::clamp(pos + movement, 0, std::max(0, limit)) - pos;
    if (movement == 0) return;
    if (bar == SB_HORZ)
        SetScrollOffset(pos + movement, offset_.y);
    else
        SetScrollOffset(offset_.x, pos + movement);
}

void ScrollDecorator::Wheel(int delta)
{
    if (!IsBarShown(SB_VERT) || !GetSafeHwnd()) return;
    const int pos = GetScrollPos(SB_VERT);
    // A positive delta scrolls up: from 50 a notch of 120 stops at 0. With an overflow of 400 the
    // limit is 401, so the lowest stop is 400, where the content's end meets the visible edge.
    const int target = std::clamp(pos - delta, 0, std::max(0, GetScrollLimit(SB_VERT) - 1));
    if (target != pos) SetScrollOffset(offset_.x, target);
}

CPoint ScrollDecorator::ApplyAutoScroll()
{
    if (!autoScrollPending_) return CPoint();
    const CPoint old = offset_;
    // Direction -1 means no movement, 0 back and 1 forward. The pending flag must stay set through
    // both calls, because SetScrollOffset reads it to paint immediately.
    if (autoDirection_.y != -1) Scroll(SB_VERT, autoDirection_.y == 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    if (autoDirection_.x != -1) Scroll(SB_HORZ, autoDirection_.x == 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    autoScrollPending_ = false;
    return CPoint(old.x - offset_.x, old.y - offset_.y);
}

void ScrollDecorator::AutoScrollStep()
{
    CRect client;
    CWnd::GetClientRect(&client);
    // For a size of 300, positions 0 to 9 give 0, 291 and above give 1, and the rest give -1.
    auto direction = [](int at, int size) { return at < 10 ? 0 : at > size - 10 ? 1 : -1; };
    autoDirection_ =
        CPoint(direction(lastMouse_.x, client.Width()), direction(lastMouse_.y, client.Height()));
    if (autoDirection_.x == -1 && autoDirection_.y == -1) return;
    // Set before the move is routed, so that a GetScrollPosition call made during it performs the
    // scroll.
    autoScrollPending_ = true;
    RouteMouseMove(0, lastMouse_.x, lastMouse_.y);
}

CVisualOb* ScrollDecorator::interactiveAt(int x, int y)
{
    bool hit = false;
    // The hit test takes the plain client point, while callers map the content point into the
    // target.
    CVisualOb* target = HitTestDeep(x, y, hit);
    while (target && !target->IsInteractive())
        target = target->GetParent();
    return target;
}

INT_PTR ScrollDecorator::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    return const_cast<ScrollDecorator*>(this)->HitTestToolTip(point.x, point.y, info);
}

LRESULT ScrollDecorator::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    RelayToolTipMessage(message, wParam, lParam);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT repeat = LOWORD(uint64_t(lParam)), keyFlags = HIWORD(uint64_t(lParam));
    // The content point of a client point.
    const CPoint content(x + offset_.x, y + offset_.y);
    switch (message)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        // The returned old origin is put back after painting.
        const CPoint origin = dc.OffsetViewportOrg(-offset_.x, -offset_.y);
        PaintOffscreen(dc);
        dc.SetViewportOrg(origin.x, origin.y);
        return 0;
    }
    case WM_LBUTTONDOWN:
        lastMouse_ = CPoint(x, y);
        if (CVisualOb* target = interactiveAt(x, y))
        {
            const CPoint p = MapPointTo(target, content);
            target->OnLButtonDown(UINT(wParam), p.x, p.y);
        }
        return 0;
    case WM_LBUTTONUP:
    {
        KillTimer(kAutoScrollTimer);
        bool hit = false;
        // The capture holder comes first, so a drag gets its release even when the pointer has
        // left it.
        CVisualOb* target = GetCaptureObject();
        if (!target) target = HitTestDeep(x, y, hit);
        if (target)
        {
            const CPoint p = MapPointTo(target, content);
            target->OnLButtonUp(UINT(wParam), p.x, p.y);
        }
        break;
    }
    case WM_MOUSEMOVE:
        lastMouse_ = CPoint(x, y);
        RouteMouseMove(UINT(wParam), x, y);
        return 0;
    case WM_CHAR:
        // Taken here, so a keyboard grabber does not receive the space as a character.
        if (UINT(wParam) == kSpaceBar)
        {
            ks::toggleEngineOf(GetDocument());
        }
        else if (CVisualOb* grabber = GetKeyboardGrabber(); grabber && grabber != this)
            grabber->OnChar(UINT(wParam), repeat, keyFlags);
        break;
    case WM_KEYDOWN:
        RouteKeyDown(UINT(wParam), repeat, keyFlags);
        break;
    case WM_KEYUP:
    {
        CVisualOb* grabber = GetKeyboardGrabber();
        (grabber && grabber != this ? grabber : static_cast<CVisualOb*>(this))
            ->OnKeyUp(UINT(wParam), repeat, keyFlags);
        break;
    }
    case WM_CONTEXTMENU:
        // Unlike the button messages, this one carries screen coordinates, and they are passed on
        // unconverted.
        RouteContextMenuRequest(CPoint(x, y));
        return 0;
    case WM_TIMER:
        if (wParam == kAutoScrollTimer) AutoScrollStep();
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        Scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam), int(HIWORD(wParam)));
        break;
    case WM_MOUSEWHEEL:
    {
        // A knob under the pointer turns and nothing scrolls; over no control the content scrolls. A run
        // of the wheel that began scrolling scrolls on, whatever passes under the pointer.
        CPoint client(x, y);
        // Wheel messages also carry screen coordinates, but RouteWheel gets a client point.
        ScreenToClient(&client);
        if (!HoldsRun() &&
            RouteWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), client.x, client.y))
            return 0;
        TakeRun();
        Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
        break;
    }
    case WM_NOTIFY:
        if (auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam); info && info->hdr.code == TTN_NEEDTEXT)
            if (AnswerToolTipText(info)) return 0;
        break;
    case WM_KILLFOCUS:
    {
        // Default handling runs first, and its result is returned directly so that it does not run
        // twice.
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        RouteCaptureLost();
        return result;
    }
    case WM_CAPTURECHANGED:
        // The mouse went from this window without a release here (the release went elsewhere, the
        // window was hidden, another window grabbed the pointer): the drag it held ends as at a
        // release, so that no later move drags on.
        KillTimer(kAutoScrollTimer);
        RouteCaptureLost();
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
