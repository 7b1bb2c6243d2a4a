// The track bar and the up-down control.

#include "platform/win/CommonControls.h"

#include "platform/sys/LibraryStatic.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

using namespace ks::win;

namespace
{
/// WM_VSCROLL or WM_HSCROLL from a control to its parent.
void sendScroll(WindowData* control, bool vertical, UINT code, int position)
{
    // The position travels in the high word beside the code in the low word, so a receiver that
    // needs the full value asks the control for it.
    if (control->parent && control->self)
        Layer::send(control->parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(int(code), position),
                    LPARAM(control->self));
}

/// Along the control's axis (y when vertical), and across it.
int along(bool vertical, CPoint p)
{
    return vertical ? p.y : p.x;
}
} // namespace

// ---- track bar ---------------------------------------------------------------------------------

/// Where the channel and the thumb lie: along the axis the thumb's centre moves between `margin`
/// and `length - margin`; across it the channel is centred on `middle`.
struct CSliderCtrl::Geometry
{
    // These defaults are what geometry() hands back when the control has no window: zero length
    // and an empty range, on which centre() and positionAt() still give an answer.
    bool vertical = true;
    int length = 0;
    int across = 0;
    int middle = 0;
    int margin = 8;
    int minimum = 0, maximum = 0;
    // The thumb reaches this far to both sides of its centre; with the centre pixel itself it is
    // 11 pixels long.
    static constexpr int kThumbHalf = 5;
    static constexpr int kThumbAcross = 18;
    static constexpr int kTick = 4;

    // Maps a position to the pixel of the thumb's centre. With length 116, margin 8 and the range
    // 0..100, travel is 100 and position 25 lies at 8 + 25 = 33. An empty or reversed range pins
    // the thumb at the margin, which also avoids a division by zero.
    int centre(int position) const
    {
        const int travel = std::max(0, length - 2 * margin);
        if (maximum <= minimum) return margin;
        return margin + int(int64_t(travel) * (position - minimum) / (int64_t(maximum) - minimum));
    }
    // The inverse of centre(), used while dragging.
    int positionAt(int coordinate) const
    {
        // Unlike in centre(), travel may be negative here; the test below catches that before it
        // can become the upper bound of the clamp or the divisor.
        const int travel = length - 2 * margin;
        if (maximum <= minimum || travel <= 0) return minimum;
        // A pointer dragged past either end of the channel counts as being at that end.
        const int64_t offset = std::clamp(coordinate - margin, 0, travel);
        // Adding half the travel rounds to the nearest position. With travel 100 and the range
        // 0..10, offset 34 gives (340 + 50) / 100 = 3 and offset 35 gives (350 + 50) / 100 = 4.
        return minimum + int((offset * (int64_t(maximum) - minimum) + travel / 2) / travel);
    }
    /// A rectangle from `from` to `to` along the axis and `a` to `b` across it.
    CRect box(int from, int to, int a, int b) const
    {
        // Lets the other members think in "along" and "across" only; the swap of x and y for the
        // two orientations happens here.
        return vertical ? CRect(a, from, b, to) : CRect(from, a, to, b);
    }
    CRect thumb(int position) const
    {
        const int c = centre(position);
        // The far edge of a rectangle is exclusive, hence the + 1 that keeps the thumb symmetric
        // about its centre.
        return box(c - kThumbHalf, c + kThumbHalf + 1, middle - kThumbAcross / 2, middle + kThumbAcross / 2);
    }
    CRect channel() const { return box(margin - 2, length - margin + 2, middle - 2, middle + 2); }
};

CSliderCtrl::~CSliderCtrl()
{
    // Destroyed here and not left to the base destructor: by then virtual calls no longer reach
    // this class, and its DefWindowProc would miss the closing messages.
    DestroyWindow();
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, u"", style, rect, parent, id);
}

BOOL CSliderCtrl::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                           const RECT& rect, CWnd* parent, UINT id, void* param)
{
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW), windowName, style, rect,
                          parent, id, param);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw)
{
    // Only the second message carries the redraw flag, so that a change of both ends is painted
    // once. Between the two the minimum may lie above the old maximum; the handler's clamp allows
    // for that.
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

void CSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = GetRangeMin(), maximum = GetRangeMax();
}

int CSliderCtrl::GetRangeMin() const
{
    return int(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETRANGEMIN));
}

int CSliderCtrl::GetRangeMax() const
{
    return int(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETRANGEMAX));
}

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, WPARAM(redraw), minimum);
}

void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

void CSliderCtrl::SetPos(int position)
{
    // Clamps to the range and repaints, but sends the parent nothing; only user input leads to a
    // notification.
    SendMessage(TBM_SETPOS, TRUE, position);
}

int CSliderCtrl::GetPos() const
{
    return int(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETPOS));
}

void CSliderCtrl::SetTicFreq(int frequency)
{
    SendMessage(TBM_SETTICFREQ, WPARAM(frequency));
}

UINT CSliderCtrl::GetNumTics() const
{
    return UINT(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETNUMTICS));
}

int CSliderCtrl::SetPageSize(int size)
{
    return int(SendMessage(TBM_SETPAGESIZE, 0, size));
}

int CSliderCtrl::GetPageSize() const
{
    return int(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETPAGESIZE));
}

int CSliderCtrl::SetLineSize(int size)
{
    return int(SendMessage(TBM_SETLINESIZE, 0, size));
}

int CSliderCtrl::GetLineSize() const
{
    return int(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETLINESIZE));
}

CSliderCtrl::Geometry CSliderCtrl::geometry() const
{
    // Worked out afresh from the style, the client size and the range on each call, so no cached
    // layout has to be updated when one of them changes.
    Geometry g;
    const WindowData* d = Layer::dataOf(this);
    if (!d) return g;
    const CSize size = clientSize(*d);
    g.vertical = d->style & TBS_VERT;
    g.length = g.vertical ? size.cy : size.cx;
    g.across = g.vertical ? size.cx : size.cy;
    // With ticks the channel moves up (or left) by the tick length to leave room beside the thumb.
    // For 30 pixels across, middle is 15 - 4 = 11, the thumb covers 2 to 20 and the ticks start at
    // 22.
    g.middle = (d->style & TBS_NOTICKS) ? g.across / 2 : g.across / 2 - Geometry::kTick;
    g.margin = Geometry::kThumbHalf + 3;
    g.minimum = minimum_, g.maximum = maximum_;
    return g;
}

void CSliderCtrl::notify(UINT code)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return;
    // Just the two thumb codes carry the position; with the others the parent gets 0 and has to
    // ask the control.
    const bool withPosition = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    sendScroll(d, d->style & TBS_VERT, code, withPosition ? position_ : 0);
}

void CSliderCtrl::move(UINT code, int position)
{
    // std::clamp needs ordered bounds. Should the maximum lie below the minimum, the inner max
    // makes both bounds the minimum, and the position ends there.
    position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_));
    Invalidate(FALSE);
    // Sent after the position is stored, so a parent that calls GetPos in its handler reads the
    // new value. It is sent even when the clamp left the position where it was, for example on a
    // key press at the end of the range.
    notify(code);
}

void CSliderCtrl::paint()
{
    CPaintDC dc(this);
    WindowData* d = Layer::dataOf(this);
    const CRect all(CPoint(), clientSize(*d));
    const CBrush face(GetSysColor(COLOR_BTNFACE)), window(GetSysColor(COLOR_WINDOW));
    // The whole client area is filled here because WM_ERASEBKGND is answered without drawing
    // anything.
    dc.FillRect(&all, &face);
    const Geometry g = geometry();
    const CRect channel = g.channel();
    dc.FillRect(&channel, &window);
    drawFrame(dc, channel, GetSysColor(COLOR_BTNSHADOW));
    if (!(d->style & TBS_NOTICKS))
    {
        const CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        const CPen old = dc.SelectObject(pen);
        const int from = g.middle + Geometry::kThumbAcross / 2 + 2;
        auto tick = [&](int position)
        {
            const int c = g.centre(position);
            const CRect mark = g.box(c, c + 1, from, from + Geometry::kTick);
            dc.MoveTo(mark.left, mark.top);
            dc.LineTo(g.vertical ? mark.right + Geometry::kTick - 1 : mark.left,
                      g.vertical ? mark.top : mark.bottom);
        };
        // The counter is 64 bits wide so that adding the frequency near the top of the int range
        // cannot wrap and loop forever. The maximum is left out of the loop; both ends get their
        // tick below, with or without TBS_AUTOTICKS.
        if ((d->style & TBS_AUTOTICKS) && frequency_ > 0)
            for (int64_t p = minimum_; p < maximum_; p += frequency_)
                tick(int(p));
        tick(minimum_);
        tick(maximum_);
        dc.SelectObject(old);
    }
    drawButtonFace(dc, g.thumb(position_), dragging_);
    if (GetFocus() == this) drawFrame(dc, all, GetSysColor(COLOR_HIGHLIGHT));
}

LRESULT CSliderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    // Holds a mouse position only for the button and move messages; the other cases do not look at
    // it.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const bool vertical = d->style & TBS_VERT;
    switch (message)
    {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // Answering 1 reports the background as done; paint() covers every pixel itself, and a
        // separate erase would only add flicker.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        // SetFocus sends the focus messages before it returns, and a handler may destroy this
        // window meanwhile; the next line therefore looks the data up again.
        if (GetFocus() != this) SetFocus();
        if (!Layer::dataOf(this)) return 0;
        // With the capture, moves and the button's release arrive here even when the pointer has
        // left the control.
        SetCapture();
        const Geometry g = geometry();
        if (g.thumb(position_).PtInRect(point))
        {
            dragging_ = true;
            // Remembers where on the thumb it was gripped, so it does not jump to the pointer.
            // Pressed at 36 with the centre at 33, grab_ is 3; a move to 46 then puts the centre
            // near 43.
            grab_ = along(vertical, point) - g.centre(position_);
            Invalidate(FALSE);
            return 0;
        }
        // A press beside the thumb pages towards it, again and again while held there.
        const bool before = along(vertical, point) < g.centre(position_);
        const UINT code = before ? TB_PAGEUP : TB_PAGEDOWN;
        // Set before the first move, because that move notifies the parent. If the parent's
        // handler takes the capture, WM_CAPTURECHANGED clears the flag and the repeat below finds
        // nothing to do.
        paging_ = true;
        move(code, position_ + (before ? -page_ : page_));
        startRepeat(d,
                    [this, code, before]
                    {
                        // The mouse button was released or the capture lost since the last repeat.
                        if (!paging_) return;
                        CPoint at;
                        // The pointer is read anew each time, while the direction stays that of
                        // the press. Paging pauses once the thumb has reached the pointer, and the
                        // thumb does not swing back if it went past.
                        GetCursorPos(&at);
                        ScreenToClient(&at);
                        const int c = geometry().centre(position_);
                        if (before ? along(geometry().vertical, at) < c - Geometry::kThumbHalf
                                   : along(geometry().vertical, at) > c + Geometry::kThumbHalf)
                            move(code, position_ + (before ? -page_ : page_));
                    });
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_ && GetCapture() == this)
        {
            const int position = geometry().positionAt(along(vertical, point) - grab_);
            // Several pixels can map to one position, so the parent hears of a drag only when the
            // value really changes.
            if (position != position_)
            {
                position_ = position;
                Invalidate(FALSE);
                notify(TB_THUMBTRACK);
            }
        }
        return 0;
    case WM_LBUTTONUP:
    {
        // The flags are copied, then cleared, before the capture is released: a WM_CAPTURECHANGED
        // arriving on the way finds no gesture in progress, and the lines below still know which
        // one ended.
        const bool dragged = dragging_, paged = paging_;
        dragging_ = paging_ = false;
        stopRepeat();
        if (GetCapture() == this) ReleaseCapture();
        if (dragged)
        {
            Invalidate(FALSE);
            // The final position goes out first and TB_ENDTRACK last. A release that follows
            // neither a drag nor paging sends nothing.
            notify(TB_THUMBPOSITION);
        }
        if (dragged || paged) notify(TB_ENDTRACK);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture ends the gesture quietly: the position stays where the last move put
        // it, and no TB_THUMBPOSITION or TB_ENDTRACK is sent.
        if (dragging_ || paging_) Invalidate(FALSE);
        dragging_ = paging_ = false;
        stopRepeat();
        return 0;
    case WM_KEYDOWN:
        switch (wParam)
        {
        case VK_UP:
        case VK_LEFT:
            // Up and Left both lower the value and Down and Right both raise it, whichever way the
            // bar lies. move() keeps the result in range.
            move(TB_LINEUP, position_ - line_);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            move(TB_LINEDOWN, position_ + line_);
            break;
        case VK_PRIOR:
            move(TB_PAGEUP, position_ - page_);
            break;
        case VK_NEXT:
            move(TB_PAGEDOWN, position_ + page_);
            break;
        case VK_HOME:
            move(TB_TOP, minimum_);
            break;
        case VK_END:
            move(TB_BOTTOM, maximum_);
            break;
        default:
            break;
        }
        return 0;
    case WM_KEYUP:
        switch (wParam)
        {
        case VK_UP:
        case VK_LEFT:
        case VK_DOWN:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            // A held key repeats WM_KEYDOWN and so moves many times; its release closes the series
            // with a single TB_ENDTRACK.
            notify(TB_ENDTRACK);
            break;
        default:
            break;
        }
        return 0;
    case WM_MOUSEWHEEL:
    {
        // A notch away from the user is a line up (towards the minimum), as the arrow keys.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (notches == 0) return 0;
        move(notches > 0 ? TB_LINEUP : TB_LINEDOWN, position_ - notches * line_);
        notify(TB_ENDTRACK);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_GETDLGCODE:
        // Asks for the arrow keys, which dialog-style keyboard navigation would otherwise use to
        // change the focus.
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return position_;
    case TBM_SETPOS:
        position_ = std::clamp(int(lParam), minimum_, std::max(minimum_, maximum_));
        if (wParam) Invalidate(FALSE);
        return 0;
    case TBM_SETRANGE:
        // Both ends are packed into one lParam, the minimum in the low word. The cast to SHORT
        // restores the sign: 0xFFF6 becomes -10.
        minimum_ = SHORT(LOWORD(uint64_t(lParam))), maximum_ = SHORT(HIWORD(uint64_t(lParam)));
        position_ = std::clamp(position_, minimum_, std::max(minimum_, maximum_));
        if (wParam) Invalidate(FALSE);
        return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? minimum_ : maximum_) = int(lParam);
        // Moving one end can leave the position outside the range, so it is pulled back in,
        // without a notification.
        position_ = std::clamp(position_, minimum_, std::max(minimum_, maximum_));
        if (wParam) Invalidate(FALSE);
        return 0;
    case TBM_GETRANGEMIN:
        return minimum_;
    case TBM_GETRANGEMAX:
        return maximum_;
    case TBM_SETTICFREQ:
        // Kept at 1 or more, since the tick count divides by it and the painting loop steps by it.
        frequency_ = std::max(1, int(wParam));
        Invalidate(FALSE);
        return 0;
    case TBM_GETNUMTICS:
    {
        if (d->style & TBS_NOTICKS) return 0;
        // On an empty range the ticks of both ends fall on the same place and count as one.
        if (maximum_ <= minimum_) return 1;
        // Counts the ticks strictly between the ends; the two ends are added after. For 0..100
        // with frequency 10 this is 99 / 10 = 9, so 11 in all.
        const int64_t between =
            (d->style & TBS_AUTOTICKS) ? (int64_t(maximum_) - minimum_ - 1) / frequency_ : 0;
        return LRESULT(between + 2);
    }
    case TBM_SETPAGESIZE:
        // Stores the new size and answers the old one in one step, as TBM_SETLINESIZE does below.
        return std::exchange(page_, int(lParam));
    case TBM_GETPAGESIZE:
        return page_;
    case TBM_SETLINESIZE:
        return std::exchange(line_, int(lParam));
    case TBM_GETLINESIZE:
        return line_;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- up-down control ---------------------------------------------------------------------------

namespace
{
/// Buddies whose Up and Down keys an up-down control takes (UDS_ARROWKEYS), by the buddy.
struct BuddyOf
{
    // Weak on both sides, so an entry keeps neither window's data alive and whoever reads it must
    // lock it first.
    std::weak_ptr<WindowData> buddy;
    std::weak_ptr<WindowData> control;
};

// Keyed by the buddy, so a buddy has one control at most: a second control that takes the same
// buddy replaces the first one's entry.
std::map<const WindowData*, BuddyOf>& arrowKeyBuddies()
{
    using Buddies = std::map<const WindowData*, BuddyOf>;
    static ks::LibraryStatic<Buddies> buddies(&Layer::idleWithoutWindows<Buddies>);
    return *buddies;
}

/// The control no longer takes its buddy's keys.
void forgetBuddy(const WindowData* control)
{
    // An entry whose control is already gone locks to null and does not match.
    std::erase_if(arrowKeyBuddies(),
                  [control](const auto& entry) { return entry.second.control.lock().get() == control; });
}

CString withThousands(int value, bool separated)
{
    // Widened before the sign is dropped, because the lowest int has no positive counterpart in 32
    // bits.
    const std::string digits = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
    std::string out = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i)
    {
        // A comma goes in wherever the number of digits still to come is a multiple of three:
        // 1234567 gets one before the 2 and one before the 5, giving 1,234,567.
        if (separated && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return CString(out);
}

/// The number a buddy shows: digits with an optional sign, separators and blanks ignored.
bool parseNumber(const CString& text, int& value)
{
    std::string digits;
    // A character outside ASCII becomes a question mark, which makes the parse fail instead of
    // being cut down to some other character.
    for (char16_t c : text.str())
        if (c != u',' && c != u' ') digits += c < 0x80 ? char(c) : '?';
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // The whole text must be used up: "1,234" gives 1234, while "12a", an empty text and a number
    // too big for int are refused. A leading minus is accepted, a plus is not. Callers must ignore
    // `value` on failure.
    return error == std::errc() && stop == end && !digits.empty();
}
} // namespace

namespace ks::win
{
bool upDownBuddyKey(WindowData* buddy, const KeyEvent& event)
{
    // Answers true when the key was passed to the up-down control, false when it is still the
    // buddy's own.
    if (event.key != VK_UP && event.key != VK_DOWN) return false;
    const auto found = arrowKeyBuddies().find(buddy);
    // The map is keyed by address, and a new window may reuse that of a dead buddy; comparing the
    // locked pointer tells the two apart.
    if (found == arrowKeyBuddies().end() || found->second.buddy.lock().get() != buddy) return false;
    const auto control = found->second.control.lock();
    // The style is tested at each key press because UDM_SETBUDDY records every buddy, with or
    // without UDS_ARROWKEYS.
    if (!control || control->destroying || !(control->style & UDS_ARROWKEYS) || !takesInput(*control))
        return false;
    Layer::send(control.get(), event.down ? WM_KEYDOWN : WM_KEYUP, event.key, 0);
    return true;
}
} // namespace ks::win

CSpinButtonCtrl::~CSpinButtonCtrl()
{
    // Done while this class's DefWindowProc can still be reached, as its WM_DESTROY step takes the
    // control out of the buddy map.
    DestroyWindow();
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, u"", style, rect, parent, id);
}

BOOL CSpinButtonCtrl::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                               const RECT& rect, CWnd* parent, UINT id, void* param)
{
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW), windowName, style, rect,
                          parent, id, param);
}

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    // The lower end may be greater than the upper one; the up arrow then counts down.
    SendMessage(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const
{
    const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper));
}

int CSpinButtonCtrl::SetPos32(int position)
{
    return int(SendMessage(UDM_SETPOS32, 0, position));
}

int CSpinButtonCtrl::GetPos32(BOOL* error) const
{
    return int(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETPOS32, 0, LPARAM(error)));
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    return reinterpret_cast<CWnd*>(SendMessage(UDM_SETBUDDY, WPARAM(buddy)));
}

CWnd* CSpinButtonCtrl::GetBuddy() const
{
    return reinterpret_cast<CWnd*>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETBUDDY));
}

void CSpinButtonCtrl::readBuddy(BOOL* error)
{
    // Cleared first, so having no buddy to read, or lacking UDS_SETBUDDYINT, does not count as an
    // error and the stored position stands.
    if (error) *error = FALSE;
    const WindowData* d = Layer::dataOf(this);
    const auto buddy = buddy_.lock();
    if (!d || !(d->style & UDS_SETBUDDYINT) || !buddy || buddy->destroying || !buddy->self) return;
    CString text;
    buddy->self->GetWindowText(text);
    int value = 0;
    // The ends are ordered first, as the range may be reversed. A number outside it is refused,
    // not clamped: with 0..100 the text "150" leaves the position alone and reports an error.
    if (parseNumber(text, value) && value >= std::min(lower_, upper_) && value <= std::max(lower_, upper_))
        position_ = value;
    else if (error)
        *error = TRUE;
}

void CSpinButtonCtrl::writeBuddy()
{
    const WindowData* d = Layer::dataOf(this);
    const auto buddy = buddy_.lock();
    if (!d || !(d->style & UDS_SETBUDDYINT) || !buddy || buddy->destroying || !buddy->self) return;
    buddy->self->SetWindowText(withThousands(position_, !(d->style & UDS_NOTHOUSANDS)));
}

void CSpinButtonCtrl::placeBuddy()
{
    WindowData* d = Layer::dataOf(this);
    const auto buddy = buddy_.lock();
    // Both rectangles are in the parent's client coordinates, so placing them against each other
    // makes sense only for siblings.
    if (!d || !buddy || buddy->destroying || buddy->parent != d->parent || !buddy->self) return;
    if (!(d->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    // A copy, since moving the buddy changes its rectangle while the old one is still needed to
    // place the control.
    const CRect b = buddy->rect;
    const int width = d->rect.Width();
    const bool right = d->style & UDS_ALIGNRIGHT;
    // The pair shares the buddy's old place. A buddy from 10 to 110 and a control 16 wide on the
    // right end up at 10 to 94 and 94 to 110.
    buddy->self->SetWindowPos(nullptr, right ? b.left : b.left + width, b.top, std::max(0, b.Width() - width),
                              b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(nullptr, right ? b.right - width : b.left, b.top, width, b.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSpinButtonCtrl::step(int direction)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return;
    // The parent's handler may destroy this window; holding the data keeps the `destroying` checks
    // below valid.
    const auto keep = d->shared_from_this();
    // Picks up what the user typed into the buddy, so the step starts from the visible number;
    // text that is no valid number leaves the old position in use.
    readBuddy(nullptr);
    NMUPDOWN change;
    change.hdr = {this, d->id, UDN_DELTAPOS};
    change.iPos = position_;
    // In a reversed range such as 100..0 the up arrow has to subtract in order to move towards the
    // upper end.
    change.iDelta = upper_ >= lower_ ? direction : -direction;
    // A non-zero answer from the parent cancels the step. The parent may also change iDelta, which
    // is read back below.
    if (d->parent && Layer::send(d->parent, WM_NOTIFY, d->id, LPARAM(&change))) return;
    if (d->destroying) return;
    const int low = std::min(lower_, upper_), high = std::max(lower_, upper_);
    // Added in 64 bits and then limited to int, since the parent may have put any int into iDelta.
    int next = int(std::clamp<int64_t>(int64_t(position_) + change.iDelta, INT32_MIN, INT32_MAX));
    const bool wrap = d->style & UDS_WRAP;
    // With UDS_WRAP a step past one end lands on the other, however large it was: in 0..10, one up
    // from 10 gives 0. Without it the position stops at 10.
    if (next > high) next = wrap ? low : high;
    if (next < low) next = wrap ? high : low;
    // At a stop there is nothing to write or report.
    if (next == position_) return;
    position_ = next;
    writeBuddy();
    // The parent is told last, when the buddy already shows the new number.
    if (!d->destroying) sendScroll(d, !(d->style & UDS_HORZ), SB_THUMBPOSITION, position_);
}

void CSpinButtonCtrl::paint()
{
    CPaintDC dc(this);
    WindowData* d = Layer::dataOf(this);
    const CSize size = clientSize(*d);
    const bool horizontal = d->style & UDS_HORZ;
    const COLORREF ink = GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // The upper arrow: the top half (the right half when horizontal).
    const CRect upper =
        horizontal ? CRect(size.cx / 2, 0, size.cx, size.cy) : CRect(0, 0, size.cx, size.cy / 2);
    // Starts exactly where the upper half ends, so an odd size leaves no gap: a height of 15
    // splits into 7 and 8.
    const CRect lower =
        horizontal ? CRect(0, 0, size.cx / 2, size.cy) : CRect(0, size.cy / 2, size.cx, size.cy);
    drawButtonFace(dc, upper, held_ > 0);
    drawButtonFace(dc, lower, held_ < 0);
    const CPoint u = upper.CenterPoint(), l = lower.CenterPoint();
    if (horizontal)
    {
        drawArrow(dc, CPoint(u.x + 2, u.y), 1, 0, ink);
        drawArrow(dc, CPoint(l.x - 2, l.y), -1, 0, ink);
    }
    else
    {
        drawArrow(dc, CPoint(u.x, u.y - 2), 0, -1, ink);
        drawArrow(dc, CPoint(l.x, l.y + 2), 0, 1, ink);
    }
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const bool horizontal = d->style & UDS_HORZ;
    switch (message)
    {
    case WM_CREATE:
        // A new child goes behind its older siblings, so the previous window is the sibling
        // created just before this control.
        if (d->style & UDS_AUTOBUDDY) SetBuddy(GetWindow(GW_HWNDPREV));
        return 0;
    case WM_DESTROY:
        forgetBuddy(d);
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const CSize size = clientSize(*d);
        // The same halves as in paint(): right or top counts up, left or bottom counts down.
        const int direction =
            horizontal ? (point.x >= size.cx / 2 ? 1 : -1) : (point.y < size.cy / 2 ? 1 : -1);
        // Set before the step, whose messages may cost this control the capture; held_ is then 0
        // again and the repeat does nothing.
        held_ = direction;
        SetCapture();
        Invalidate(FALSE);
        step(direction);
        startRepeat(d,
                    [this, direction, horizontal]
                    {
                        if (held_ != direction) return;
                        CPoint at;
                        GetCursorPos(&at);
                        ScreenToClient(&at);
                        CRect client;
                        GetClientRect(&client);
                        const bool upperHalf =
                            horizontal ? at.x >= client.Width() / 2 : at.y < client.Height() / 2;
                        // Stepping pauses while the pointer is off the pressed half and goes on
                        // when it returns; held_ stays set meanwhile.
                        if (client.PtInRect(at) && upperHalf == (direction > 0)) step(direction);
                    });
        return 0;
    }
    case WM_LBUTTONUP:
        if (held_)
        {
            // Zeroed before the capture is released, so that a WM_CAPTURECHANGED caused by it
            // finds nothing left to end.
            held_ = 0;
            stopRepeat();
            if (GetCapture() == this) ReleaseCapture();
            Invalidate(FALSE);
            sendScroll(d, !horizontal, SB_ENDSCROLL, position_);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // A hold that ends by losing the capture sends no SB_ENDSCROLL, unlike a normal release.
        if (held_)
        {
            held_ = 0;
            stopRepeat();
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // Serves the control's own keys and those that upDownBuddyKey passes on from the buddy.
        if (wParam == VK_UP || wParam == VK_DOWN) step(wParam == VK_UP ? 1 : -1);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_UP || wParam == VK_DOWN) sendScroll(d, !horizontal, SB_ENDSCROLL, position_);
        return 0;
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case UDM_SETRANGE:
        // The upper end is in the low word here, the other way round from TBM_SETRANGE.
        lower_ = SHORT(HIWORD(uint64_t(lParam))), upper_ = SHORT(LOWORD(uint64_t(lParam)));
        return 0;
    case UDM_GETRANGE:
        return MAKELPARAM(upper_, lower_);
    case UDM_SETRANGE32:
        lower_ = int(wParam), upper_ = int(lParam);
        return 0;
    case UDM_GETRANGE32:
        // Either pointer may be null when the caller wants just one end.
        if (wParam) *reinterpret_cast<int*>(wParam) = lower_;
        if (lParam) *reinterpret_cast<int*>(lParam) = upper_;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32:
    {
        const int previous = position_;
        // The older message carries 16 bits, whose sign has to be restored; the 32-bit one uses
        // the whole int.
        const int wanted = message == UDM_SETPOS ? SHORT(LOWORD(uint64_t(lParam))) : int(lParam);
        position_ = std::clamp(wanted, std::min(lower_, upper_), std::max(lower_, upper_));
        // The buddy shows the new position, but the parent gets neither UDN_DELTAPOS nor a scroll
        // message.
        writeBuddy();
        return previous;
    }
    case UDM_GETPOS:
    {
        BOOL error = FALSE;
        readBuddy(&error);
        // The low word holds the position and the high word is 1 when the buddy's text could not
        // be used.
        return MAKELPARAM(position_, error ? 1 : 0);
    }
    case UDM_GETPOS32:
        readBuddy(reinterpret_cast<BOOL*>(lParam));
        return position_;
    case UDM_SETBUDDY:
    {
        const auto previous = buddy_.lock();
        // Drops the entry of the former buddy, whose arrow keys would otherwise still be taken by
        // this control.
        forgetBuddy(d);
        WindowData* buddy = Layer::dataOf(reinterpret_cast<CWnd*>(wParam));
        buddy_ = buddy ? buddy->weak_from_this() : std::weak_ptr<WindowData>();
        if (buddy) arrowKeyBuddies()[buddy] = {buddy->weak_from_this(), d->weak_from_this()};
        // Comes after buddy_ is set, because placeBuddy works on that member.
        placeBuddy();
        return LRESULT(previous ? previous->self : nullptr);
    }
    case UDM_GETBUDDY:
    {
        const auto buddy = buddy_.lock();
        return LRESULT(buddy && !buddy->destroying ? buddy->self : nullptr);
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
