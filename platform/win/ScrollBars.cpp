// A window's own scroll bars: their state (CWnd's scroll calls), their parts as the frame shows
// them, and a press on one followed until its release.

#include "platform/sys/LibraryStatic.h"
#include "platform/win/CDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <utility>

using namespace ks::win;

namespace
{
// Also the shortest track that gets a thumb at all: partsOf leaves the thumb empty below it.
constexpr int kMinimumThumb = 8;

/// A bar's parts in window coordinates: the whole bar, its two arrows, the track between them and
/// the thumb (empty when the bar lets nothing scroll).
struct BarParts
{
    bool vertical = true;
    CRect bar, less, more, track, thumb;
    // Length of one arrow along the bar, and so the offset at which the track begins.
    int arrow = 0;
    int trackLength() const { return vertical ? track.Height() : track.Width(); }
    int thumbLength() const { return vertical ? thumb.Height() : thumb.Width(); }
    /// Where the point lies along the bar, from the bar's start.
    int along(CPoint p) const { return vertical ? p.y - bar.top : p.x - bar.left; }
    int thumbStart() const { return vertical ? thumb.top - bar.top : thumb.left - bar.left; }
};

// Visibility lives only in the window's style bits, not in ScrollBarState; ShowScrollBar changes
// it through them.
bool barShown(const WindowData& w, int which)
{
    return w.style & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL);
}

/// The highest position the bar may hold (never below its minimum).
int topPosition(const ScrollBarState& s)
{
    // The floor at the minimum also keeps each std::clamp between s.min and this value valid, as
    // clamp needs its lower bound not above its upper one.
    return std::max(s.min, s.limit());
}

// Works the geometry out afresh on each call, so painting, hit testing and dragging agree.
// Example: a vertical bar 200 long and 16 thick has arrows of 16 and a track of 168. With range 0
// to 99, page 25 and top position 75, the thumb is 168 * 25 / 100 = 42 long; at position 30 its
// offset is 126 * 30 / 75 = 50, so it spans 66 to 108.
BarParts partsOf(const WindowData& w, int which)
{
    const CRect insets = frameInsets(w);
    const CSize client = clientSize(w);
    const CPoint corner(insets.left + client.cx, insets.top + client.cy);
    BarParts p;
    p.vertical = which == SB_VERT;
    p.bar = p.vertical ? CRect(corner.x, insets.top, corner.x + GetSystemMetrics(SM_CXVSCROLL), corner.y)
                       : CRect(insets.left, corner.y, corner.x, corner.y + GetSystemMetrics(SM_CYHSCROLL));
    const int length = p.vertical ? p.bar.Height() : p.bar.Width();
    const int thickness = p.vertical ? p.bar.Width() : p.bar.Height();
    auto part = [&](int from, int to)
    {
        return p.vertical ? CRect(p.bar.left, p.bar.top + from, p.bar.right, p.bar.top + to)
                          : CRect(p.bar.left + from, p.bar.top, p.bar.left + to, p.bar.bottom);
    };
    // On a short bar the arrows shrink to half its length instead of overlapping: length 20 and
    // thickness 16 give two arrows of 10 and no track.
    p.arrow = std::max(0, std::min(thickness, length / 2));
    p.less = part(0, p.arrow);
    p.more = part(length - p.arrow, length);
    p.track = part(p.arrow, length - p.arrow);
    const ScrollBarState& s = w.scroll[size_t(which)];
    const int track = p.trackLength(), top = topPosition(s);
    // The empty thumb returned here is the sign of a bar that cannot scroll: paintBar greys the
    // arrows and partAt finds nothing to press. It also keeps the divisor of the offset below
    // above zero.
    if (top <= s.min || track < kMinimumThumb) return p;
    // In 64 bits, because a range spanning most of int would overflow.
    const int64_t range = int64_t(s.max) - s.min + 1;
    // Without a page size the thumb is as long as the bar is thick.
    int thumb = s.page ? int(int64_t(track) * s.page / range) : thickness;
    thumb = std::clamp(thumb, kMinimumThumb, track);
    // During a drag the thumb follows trackPos, so a handler that sets or ignores s.pos does not
    // pull it from under the mouse.
    const int pos = std::clamp(s.tracking ? s.trackPos : s.pos, s.min, top);
    const int offset = int(int64_t(track - thumb) * (pos - s.min) / (int64_t(top) - s.min));
    p.thumb = part(p.arrow + offset, p.arrow + offset + thumb);
    return p;
}

// partsOf gives window coordinates, while invalidation takes those of the top-level, hence the
// added origin.
void invalidateBar(WindowData* w, int which)
{
    if (!barShown(*w, which)) return;
    Layer::invalidate(topLevelOf(w), partsOf(*w, which).bar + windowOriginInTop(*w), false);
}

void paintBar(CDC& dc, const WindowData& w, int which)
{
    const BarParts p = partsOf(w, which);
    const CBrush track(GetSysColor(COLOR_SCROLLBAR));
    dc.FillRect(&p.bar, &track);
    const bool scrolls = !p.thumb.IsRectEmpty();
    const COLORREF ink = GetSysColor(scrolls ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const CRect* arrow : {&p.less, &p.more})
    {
        // A bar less than two pixels long has arrows of length zero.
        if (arrow->IsRectEmpty()) continue;
        drawButtonFace(dc, *arrow, false);
        // The sign gives the arrow's direction and also moves it two pixels from the middle
        // towards its own end of the bar.
        const int towards = arrow == &p.less ? -1 : 1;
        const CPoint middle = arrow->CenterPoint();
        if (p.vertical)
            drawArrow(dc, CPoint(middle.x, middle.y + 2 * towards), 0, towards, ink);
        else
            drawArrow(dc, CPoint(middle.x + 2 * towards, middle.y), towards, 0, ink);
    }
    if (scrolls) drawButtonFace(dc, p.thumb, w.scroll[size_t(which)].tracking);
}

UINT scrollMessage(int which)
{
    return which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
}

// MAKEWPARAM keeps 16 bits of the position, in the high word. A handler with a longer range can
// read the full value through GetScrollInfo with SIF_TRACKPOS during a drag.
void sendScroll(WindowData* w, int which, UINT code, int position = 0)
{
    Layer::send(w, scrollMessage(which), MAKEWPARAM(int(code), position), 0);
}

/// The press on a bar being followed: the bar, the part pressed, and where in the thumb it took hold.
struct Track
{
    // Weak, so that following a press does not keep a destroyed window's data alive.
    std::weak_ptr<WindowData> window;
    /// Its top-level, whose surface holds the pointer meanwhile.
    std::weak_ptr<WindowData> top;
    int which = SB_VERT;
    UINT code = SB_ENDSCROLL;
    // Distance from the thumb's start to the press. It is filled in for every part but used only
    // when the thumb is dragged.
    int grab = 0;
};

// The one press followed at a time, for all windows together; empty when there is none.
std::optional<Track>& track()
{
    static ks::LibraryStatic<std::optional<Track>> held(&Layer::idleWithoutWindows<std::optional<Track>>);
    return *held;
}

/// The mouse in the window's coordinates.
CPoint inWindow(const WindowData& w, CPoint screen)
{
    return relativeTo(screen, topLevelOf(&w)->rect.TopLeft() + windowOriginInTop(w));
}

/// What lies under the point: a line or page code, or SB_THUMBTRACK over the thumb; SB_ENDSCROLL
/// for none.
UINT partAt(const BarParts& p, CPoint local)
{
    // Without a thumb the arrows are dead as well, so this test comes before theirs.
    if (p.thumb.IsRectEmpty() || !p.bar.PtInRect(local)) return SB_ENDSCROLL;
    if (p.less.PtInRect(local)) return SB_LINEUP;
    if (p.more.PtInRect(local)) return SB_LINEDOWN;
    if (p.thumb.PtInRect(local)) return SB_THUMBTRACK;
    // Only the track is left at this point, so the side of the thumb decides the direction. The up
    // and down codes serve horizontal bars too, where Win32 gives left and right the same values.
    return p.along(local) < p.thumbStart() ? SB_PAGEUP : SB_PAGEDOWN;
}

/// While a press is followed, every pointer event of the back end comes to the bar's top-level.
void grab(const std::weak_ptr<WindowData>& top, bool on)
{
    if (const auto t = top.lock(); t && t->top && !t->destroyed) t->top->surface->grabPointer(on);
}

// Ends the press on release or when the window has gone. A thumb drag sends SB_THUMBPOSITION
// first; SB_ENDSCROLL comes last for each kind of press.
void endTrack()
{
    stopRepeat();
    // The record is emptied before any message goes out, so handlers already find
    // scrollBarTracking() false.
    std::optional<Track> ended = std::exchange(track(), std::nullopt);
    if (!ended) return;
    // Released before the window is checked, so the pointer is freed even if the bar's window died
    // during the press.
    grab(ended->top, false);
    const auto w = ended->window.lock();
    if (!w || w->destroying) return;
    ScrollBarState& s = w->scroll[size_t(ended->which)];
    if (ended->code == SB_THUMBTRACK)
    {
        // From here the thumb shows s.pos again. Dragged from 10 to 40, it falls back to 10 unless
        // the handler stores the new position, as with SetScrollPos.
        s.tracking = false;
        invalidateBar(w.get(), ended->which);
        sendScroll(w.get(), ended->which, SB_THUMBPOSITION, s.trackPos);
    }
    // Checked again because the SB_THUMBPOSITION handler may have begun destroying the window.
    if (!w->destroying) sendScroll(w.get(), ended->which, SB_ENDSCROLL);
}
} // namespace

namespace ks::win
{
void paintScrollBars(CDC& dc, const WindowData& w)
{
    const bool vertical = barShown(w, SB_VERT), horizontal = barShown(w, SB_HORZ);
    if (vertical) paintBar(dc, w, SB_VERT);
    if (horizontal) paintBar(dc, w, SB_HORZ);
    // The square where the two bars meet belongs to neither, so it is filled separately.
    if (vertical && horizontal)
    {
        const CRect v = partsOf(w, SB_VERT).bar, h = partsOf(w, SB_HORZ).bar;
        const CRect corner(v.left, h.top, v.right, h.bottom);
        const CBrush face(GetSysColor(COLOR_BTNFACE));
        dc.FillRect(&corner, &face);
    }
}

void startScrollBarTrack(WindowData* w, int hit, CPoint screen)
{
    const int which = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
    // A second press is ignored while one is being followed.
    if (!barShown(*w, which) || track()) return;
    const BarParts p = partsOf(*w, which);
    const CPoint local = inWindow(*w, screen);
    const UINT code = partAt(p, local);
    if (code == SB_ENDSCROLL) return; // a bar that lets nothing scroll takes no press
    track() = Track{w->weak_from_this(), topLevelOf(w)->weak_from_this(), which, code,
                    p.along(local) - p.thumbStart()};
    grab(track()->top, true);
    if (code == SB_THUMBTRACK)
    {
        ScrollBarState& s = w->scroll[size_t(which)];
        s.tracking = true;
        // Starting from the current position means that a press released without moving reports an
        // unchanged position.
        s.trackPos = s.pos;
        invalidateBar(w, which);
        return;
    }
    // The first step goes out at once; the repeat adds more only after its initial delay.
    sendScroll(w, which, code);
    // Held down, the step repeats while the mouse stays on that part (a page step stops where the
    // thumb reaches the mouse).
    startRepeat(w,
                [which, code]
                {
                    // Looked up anew at each step, since the press may have ended or its window
                    // gone since the last one.
                    const auto t = track();
                    const auto window = t ? t->window.lock() : nullptr;
                    if (!window || window->destroying) return;
                    const CPoint at = inWindow(*window, Layer::get().cursorPosition);
                    // The parts are recomputed as well: once paging has brought the thumb under
                    // the mouse, partAt answers SB_THUMBTRACK and the steps pause.
                    if (partAt(partsOf(*window, which), at) == code) sendScroll(window.get(), which, code);
                });
}

bool scrollBarTracking()
{
    return track().has_value();
}

// Call only while scrollBarTracking() is true, as the record is read without a check.
void scrollBarPointer(CPoint screen, const PointerEvent& event)
{
    const auto w = track()->window.lock();
    if (!w || w->destroying || event.kind == PointerEvent::Release)
    {
        endTrack();
        return;
    }
    // Presses on arrows and track are driven by the repeat, so mouse moves matter only to a thumb
    // drag.
    if (event.kind != PointerEvent::Move || track()->code != SB_THUMBTRACK) return;
    const int which = track()->which;
    ScrollBarState& s = w->scroll[size_t(which)];
    const BarParts p = partsOf(*w, which);
    const int room = p.trackLength() - p.thumbLength(), top = topPosition(s);
    // A thumb that fills the track has nowhere to go, and the division below would be by zero.
    if (room <= 0) return;
    const int start = std::clamp(p.along(inWindow(*w, screen)) - track()->grab - p.arrow, 0, room);
    // Reverses the offset computed in partsOf, rounding to the nearest position. With room 126 and
    // top 75, position 30 is drawn at offset 50, and (50 * 75 + 63) / 126 gives 30 again; without
    // the added half it would give 29.
    const int position = s.min + int((int64_t(start) * (int64_t(top) - s.min) + room / 2) / room);
    // Moves too small to change the position send no message.
    if (position == s.trackPos) return;
    s.trackPos = position;
    invalidateBar(w.get(), which);
    sendScroll(w.get(), which, SB_THUMBTRACK, position);
}
} // namespace ks::win

// ---- CWnd's scroll calls -----------------------------------------------------------------------

namespace
{
// Common gate of the scroll calls. It turns away SB_BOTH and unknown values, so callers can use
// `bar` as an index into the scroll states.
WindowData* barOwner(const CWnd* window, int bar, const char* call)
{
    if (!onGuiSide(call) || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    return Layer::dataOf(window);
}
} // namespace

// Returns the position after clamping. Range, page and position are applied in that order, because
// each is bounded by the ones before it.
int CWnd::SetScrollInfo(int bar, const SCROLLINFO* info, BOOL redraw)
{
    WindowData* d = barOwner(this, bar, "SetScrollInfo");
    if (!d || !info) return 0;
    ScrollBarState& s = d->scroll[size_t(bar)];
    if (info->fMask & SIF_RANGE) s.min = info->nMin, s.max = info->nMax;
    // The page is held to the size of the range: with 0 to 99, a page of 150 becomes 100.
    if (info->fMask & SIF_PAGE)
        s.page = UINT(std::clamp<int64_t>(info->nPage, 0, std::max<int64_t>(0, int64_t(s.max) - s.min + 1)));
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    // Done even without SIF_POS, as a new range or page can leave the old position outside.
    s.pos = std::clamp(s.pos, s.min, topPosition(s));
    // A changed range or page also shows or hides the bar. SIF_DISABLENOSCROLL leaves its
    // visibility alone, so a shown bar with nothing to scroll stays, greyed.
    if ((info->fMask & (SIF_RANGE | SIF_PAGE)) && !(info->fMask & SIF_DISABLENOSCROLL))
    {
        const bool scrolls = topPosition(s) > s.min;
        if (scrolls != barShown(*d, bar)) ShowScrollBar(UINT(bar), scrolls);
    }
    if (redraw) invalidateBar(d, bar);
    return s.pos;
}

// Fills only the fields named in the mask and overwrites fMask with it; the others keep the
// caller's values.
BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const
{
    WindowData* d = barOwner(this, bar, "GetScrollInfo");
    if (!d || !info) return FALSE;
    const ScrollBarState& s = d->scroll[size_t(bar)];
    info->fMask = mask;
    if (mask & SIF_RANGE) info->nMin = s.min, info->nMax = s.max;
    if (mask & SIF_PAGE) info->nPage = s.page;
    if (mask & SIF_POS) info->nPos = s.pos;
    if (mask & SIF_TRACKPOS) info->nTrackPos = s.tracking ? s.trackPos : s.pos;
    return TRUE;
}

// Returns the position from before the call, unlike SetScrollInfo, which returns the new one.
int CWnd::SetScrollPos(int bar, int pos, BOOL redraw)
{
    WindowData* d = barOwner(this, bar, "SetScrollPos");
    if (!d) return 0;
    ScrollBarState& s = d->scroll[size_t(bar)];
    const int previous = s.pos;
    s.pos = std::clamp(pos, s.min, topPosition(s));
    if (redraw) invalidateBar(d, bar);
    return previous;
}

// During a thumb drag this is still the stored position, not the one under the mouse.
int CWnd::GetScrollPos(int bar) const
{
    WindowData* d = barOwner(this, bar, "GetScrollPos");
    return d ? d->scroll[size_t(bar)].pos : 0;
}

// Passing through SetScrollInfo means the position is clamped to the new range and the bar may
// appear or vanish; the page size stays as it was.
void CWnd::SetScrollRange(int bar, int min, int max, BOOL redraw)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = min, info.nMax = max;
    SetScrollInfo(bar, &info, redraw);
}

void CWnd::GetScrollRange(int bar, int* min, int* max) const
{
    SCROLLINFO info;
    GetScrollInfo(bar, &info, SIF_RANGE);
    if (min) *min = info.nMin;
    if (max) *max = info.nMax;
}

int CWnd::GetScrollLimit(int bar) const
{
    WindowData* d = barOwner(this, bar, "GetScrollLimit");
    return d ? d->scroll[size_t(bar)].limit() : 0;
}

// Touches only the style bits, so a hidden bar keeps its range, page and position. An unknown
// `bar` changes nothing.
void CWnd::ShowScrollBar(UINT bar, BOOL show)
{
    const DWORD bits = bar == UINT(SB_BOTH)   ? WS_HSCROLL | WS_VSCROLL
                       : bar == UINT(SB_VERT) ? WS_VSCROLL
                       : bar == UINT(SB_HORZ) ? WS_HSCROLL
                                              : 0;
    if (bits) ModifyStyle(show ? 0 : bits, show ? bits : 0);
}

// No pixels are copied: the children are moved and the area is invalidated, so the window must
// repaint its content at the new offset.
void CWnd::ScrollWindow(int dx, int dy, LPCRECT scrollRect, LPCRECT clipRect)
{
    WindowData* d = onGuiSide("ScrollWindow") ? Layer::dataOf(this) : nullptr;
    if (!d) return;
    // Children move only when the whole client area scrolls. The loop runs over a copy of the
    // list, so changes to the original during a move do not disturb the iteration.
    if (!scrollRect)
        for (WindowData* child : std::vector<WindowData*>(d->children))
            if (child->self)
                child->self->SetWindowPos(nullptr, child->rect.left + dx, child->rect.top + dy, 0, 0,
                                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    CRect area = scrollRect ? CRect(*scrollRect) : CRect(CPoint(), clientSize(*d));
    if (clipRect) area &= CRect(*clipRect);
    InvalidateRect(&area, TRUE);
}
