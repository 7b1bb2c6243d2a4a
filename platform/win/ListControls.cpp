// The list box and the drop-down list, whose open list is a list box in a popup.

#include "platform/win/StandardControls.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>

using namespace ks::win;

namespace
{
using Items = std::vector<CListBox::Item>;

/// The item messages both controls answer, whatever their family's numbers.
enum class ItemOp
{
    // Not an item message: the control's own switch deals with it.
    None,
    Add,
    Insert,
    Delete,
    Reset,
    Count,
    GetSelection,
    SetSelection,
    GetText,
    GetTextLength,
    GetData,
    SetData,
    FindExact,
};

// Turns the list box's message numbers into ItemOp, so that itemMessage can serve both controls.
// Messages about rows and scrolling, such as LB_GETTOPINDEX, give None and are handled in
// CListBox::DefWindowProc.
ItemOp listBoxOp(UINT message)
{
    switch (message)
    {
    case LB_ADDSTRING:
        return ItemOp::Add;
    case LB_INSERTSTRING:
        return ItemOp::Insert;
    case LB_DELETESTRING:
        return ItemOp::Delete;
    case LB_RESETCONTENT:
        return ItemOp::Reset;
    case LB_GETCOUNT:
        return ItemOp::Count;
    case LB_GETCURSEL:
        return ItemOp::GetSelection;
    case LB_SETCURSEL:
        return ItemOp::SetSelection;
    case LB_GETTEXT:
        return ItemOp::GetText;
    case LB_GETTEXTLEN:
        return ItemOp::GetTextLength;
    case LB_GETITEMDATA:
        return ItemOp::GetData;
    case LB_SETITEMDATA:
        return ItemOp::SetData;
    case LB_FINDSTRINGEXACT:
        return ItemOp::FindExact;
    default:
        return ItemOp::None;
    }
}

// The same mapping for the CB_ numbers. CB_SHOWDROPDOWN and the other messages about the open list
// give None and stay with CComboBox::DefWindowProc.
ItemOp comboBoxOp(UINT message)
{
    switch (message)
    {
    case CB_ADDSTRING:
        return ItemOp::Add;
    case CB_INSERTSTRING:
        return ItemOp::Insert;
    case CB_DELETESTRING:
        return ItemOp::Delete;
    case CB_RESETCONTENT:
        return ItemOp::Reset;
    case CB_GETCOUNT:
        return ItemOp::Count;
    case CB_GETCURSEL:
        return ItemOp::GetSelection;
    case CB_SETCURSEL:
        return ItemOp::SetSelection;
    case CB_GETLBTEXT:
        return ItemOp::GetText;
    case CB_GETLBTEXTLEN:
        return ItemOp::GetTextLength;
    case CB_GETITEMDATA:
        return ItemOp::GetData;
    case CB_SETITEMDATA:
        return ItemOp::SetData;
    case CB_FINDSTRINGEXACT:
        return ItemOp::FindExact;
    default:
        return ItemOp::None;
    }
}

/// Carries out an item message (LB_ERR and CB_ERR are both -1); `changed` tells whether the items
/// or the selection changed.
LRESULT itemMessage(ItemOp op, Items& items, int& selected, WPARAM wParam, LPARAM lParam, bool& changed)
{
    const int n = int(items.size());
    // Callers widen an int to WPARAM, so the narrowing here brings a -1 back as -1.
    const int index = int(wParam);
    const bool valid = index >= 0 && index < n;
    changed = false;
    switch (op)
    {
    case ItemOp::Add:
    case ItemOp::Insert:
    {
        // Insert at -1 appends, as Add does. An index equal to the count is also accepted: with 3
        // items, 3 appends and 4 is refused with LB_ERR.
        const int at = op == ItemOp::Add || index == -1 ? n : index;
        if (at < 0 || at > n) return LB_ERR;
        items.insert(items.begin() + at,
                     {lParam ? CString(reinterpret_cast<LPCTSTR>(lParam)) : CString(), 0});
        // Keeps the same item selected when one is put at or before it: with item 1 selected, an
        // insert at 1 makes it 2. No selection (-1) stays -1, since the insert position is at
        // least 0 here.
        if (selected >= at) ++selected;
        changed = true;
        return at;
    }
    case ItemOp::Delete:
        if (!valid) return LB_ERR;
        items.erase(items.begin() + index);
        // Deleting the selected item leaves nothing selected. Deleting an earlier one moves the
        // index down with its item: selected 3, delete 1, selected 2.
        selected = selected == index ? -1 : selected > index ? selected - 1 : selected;
        changed = true;
        // The count left after the deletion.
        return n - 1;
    case ItemOp::Reset:
        items.clear();
        selected = -1;
        changed = true;
        return 0;
    case ItemOp::Count:
        return n;
    case ItemOp::GetSelection:
        return selected;
    case ItemOp::SetSelection:
        // Set for an invalid index too: that clears the selection, which has to be repainted.
        // Clearing with -1 therefore works although it returns LB_ERR.
        changed = true;
        selected = valid ? index : -1;
        return valid ? index : LB_ERR;
    case ItemOp::GetText:
        if (!valid) return LB_ERR;
        // With a null buffer only the length is returned.
        if (auto* out = reinterpret_cast<char16_t*>(lParam))
        {
            const CString& text = items[size_t(index)].text;
            // One unit more than the length, to carry the terminating null: the caller's buffer
            // must have room for it.
            std::copy_n(text.c_str(), text.GetLength() + 1, out);
        }
        return items[size_t(index)].text.GetLength();
    case ItemOp::GetTextLength:
        return valid ? items[size_t(index)].text.GetLength() : LB_ERR;
    case ItemOp::GetData:
        return valid ? LRESULT(items[size_t(index)].data) : LB_ERR;
    case ItemOp::SetData:
        if (!valid) return LB_ERR;
        items[size_t(index)].data = DWORD_PTR(lParam);
        return 0;
    case ItemOp::FindExact:
    {
        const CString wanted = lParam ? CString(reinterpret_cast<LPCTSTR>(lParam)) : CString();
        // The search starts after `index` and wraps round, so the item at `index` is tested last:
        // with 4 items and index 2 the order is 3, 0, 1, 2. An index of -1 or outside the list
        // starts at item 0. An empty list never reaches the modulo below, because the loop does
        // not run.
        const int first = index < -1 || index >= n ? 0 : index + 1;
        for (int k = 0; k < n; ++k)
            if (const int i = (first + k) % n; items[size_t(i)].text.CompareNoCase(wanted) == 0) return i;
        return LB_ERR;
    }
    default:
        return LB_ERR;
    }
}

/// Reads an item's whole text through a message that copies it.
int readItem(const CWnd* control, UINT lengthMessage, UINT textMessage, int index, CString& text)
{
    // SendMessage is not const, but the two messages sent here only read the items.
    auto* c = const_cast<CWnd*>(control);
    // The length is asked first to size the buffer. A negative answer is the error value for a bad
    // index; it is passed on and `text` is left as it was.
    const int length = int(c->SendMessage(lengthMessage, WPARAM(index)));
    if (length < 0) return length;
    // The extra unit takes the terminator that the text message writes; the resize below drops it
    // again.
    std::u16string buffer(size_t(length) + 1, u'\0');
    c->SendMessage(textMessage, WPARAM(index), LPARAM(buffer.data()));
    buffer.resize(size_t(length));
    text = CString(std::move(buffer));
    return length;
}

// One row: a line of text in the window's font plus 2 pixels. The combo box uses it as well, to
// work out the height of its list before that window exists.
int itemHeightOf(const WindowData& d)
{
    return lineHeight(windowFont(d)) + 2;
}

// Draws one row's text, or the text of a closed combo box. The background is filled only for a
// selected row, so the caller must have painted it already for the others. Grey for a disabled
// control wins over the highlight's text colour.
void drawItemText(CDC& dc, const CString& text, CRect r, bool selected, bool enabled)
{
    if (selected)
    {
        const CBrush highlight(GetSysColor(COLOR_HIGHLIGHT));
        dc.FillRect(&r, &highlight);
    }
    dc.SetTextColor(GetSysColor(!enabled   ? COLOR_GRAYTEXT
                                : selected ? COLOR_HIGHLIGHTTEXT
                                           : COLOR_WINDOWTEXT));
    // After the fill, so the highlight spans the whole row and only the text is inset. `r` is a
    // copy, so the caller's rectangle does not change.
    r.DeflateRect(3, 0);
    // DT_NOPREFIX draws an ampersand in an item as it is instead of underlining the next letter.
    dc.DrawText(text, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}
} // namespace

// ---- list box ----------------------------------------------------------------------------------

CListBox::~CListBox()
{
    // Done here rather than left to the base class: while this destructor runs, messages sent by
    // the destruction still reach CListBox's handlers, and its members still exist.
    DestroyWindow();
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, u"", style, rect, parent, id);
}

BOOL CListBox::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, void* param)
{
    // Stored before the window is made, so that a message arriving during creation already finds
    // it. updateScrollBar does nothing without it.
    scrollBar_ = style & WS_VSCROLL;
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW, true), windowName, style,
                          rect, parent, id, param);
}

// Like the other item calls below, this only sends the message; DefWindowProc does the work, so
// code that sends LB_ messages itself gets the same result. Returns the new item's index.
int CListBox::AddString(LPCTSTR text)
{
    return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text)));
}

int CListBox::InsertString(int index, LPCTSTR text)
{
    return int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(text)));
}

// Returns how many items are left, or LB_ERR for an index outside the list.
int CListBox::DeleteString(UINT index)
{
    return int(SendMessage(LB_DELETESTRING, index));
}

void CListBox::ResetContent()
{
    SendMessage(LB_RESETCONTENT);
}

int CListBox::GetCount() const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETCOUNT));
}

int CListBox::GetCurSel() const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETCURSEL));
}

// Scrolls the item into view but does not tell the parent: LBN_SELCHANGE is sent for the user's
// own choices only. An index of -1 clears the selection and returns LB_ERR.
int CListBox::SetCurSel(int index)
{
    return int(SendMessage(LB_SETCURSEL, WPARAM(index)));
}

int CListBox::GetText(int index, CString& text) const
{
    return readItem(this, LB_GETTEXTLEN, LB_GETTEXT, index, text);
}

int CListBox::GetTextLen(int index) const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETTEXTLEN, WPARAM(index)));
}

// An index outside the list gives LB_ERR converted to DWORD_PTR.
DWORD_PTR CListBox::GetItemData(int index) const
{
    return DWORD_PTR(const_cast<CListBox*>(this)->SendMessage(LB_GETITEMDATA, WPARAM(index)));
}

int CListBox::SetItemData(int index, DWORD_PTR data)
{
    return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data)));
}

int CListBox::GetTopIndex() const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETTOPINDEX));
}

// The index asked for may not end up at the top: scrollTo keeps the last page full. With 10 items
// and 4 visible rows, asking for 9 gives 6.
int CListBox::SetTopIndex(int index)
{
    return int(SendMessage(LB_SETTOPINDEX, WPARAM(index)));
}

int CListBox::GetItemHeight(int index) const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETITEMHEIGHT, WPARAM(index)));
}

// The rectangle is in client coordinates and may lie outside the visible area when the item is
// scrolled away.
int CListBox::GetItemRect(int index, LPRECT rect) const
{
    return int(const_cast<CListBox*>(this)->SendMessage(LB_GETITEMRECT, WPARAM(index), LPARAM(rect)));
}

int CListBox::FindStringExact(int startAfter, LPCTSTR text) const
{
    return int(
        const_cast<CListBox*>(this)->SendMessage(LB_FINDSTRINGEXACT, WPARAM(startAfter), LPARAM(text)));
}

// Returns 1 without a window, never 0 for that case, because callers divide by it.
int CListBox::itemHeight() const
{
    const WindowData* d = Layer::dataOf(this);
    return d ? itemHeightOf(*d) : 1;
}

// Counts whole rows only, and at least one so that paging still moves: a client area 50 pixels
// high with 16-pixel rows holds 3. The part of a row left at the bottom is painted but not
// counted.
int CListBox::visibleItems() const
{
    const WindowData* d = Layer::dataOf(this);
    return d ? std::max(1, clientSize(*d).cy / itemHeight()) : 1;
}

// The item under a client point, or -1 outside the client area and below the last item. With top_
// at 4 and 16-pixel rows, y = 35 is item 4 + 2 = 6.
int CListBox::itemAt(CPoint point) const
{
    const WindowData* d = Layer::dataOf(this);
    if (!d || !CRect(CPoint(), clientSize(*d)).PtInRect(point)) return -1;
    const int i = top_ + point.y / itemHeight();
    return i < int(items_.size()) ? i : -1;
}

void CListBox::updateScrollBar()
{
    if (!scrollBar_) return;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The range is inclusive and the page is taken off its end: 10 items with 4 visible give 0 to
    // 9 with page 4, so the thumb stops at 9 - 4 + 1 = 6, the same limit as the clamp in scrollTo.
    info.nMax = std::max(0, int(items_.size()) - 1);
    info.nPage = UINT(visibleItems());
    info.nPos = top_;
    SetScrollInfo(SB_VERT, &info);
}

// The one place where top_ changes. The clamp stops at a full last page, or at 0 when everything
// fits. Calling it with top_ itself is how other code restores that limit, the scroll bar and the
// picture after the items or the size have changed.
void CListBox::scrollTo(int top)
{
    top_ = std::clamp(top, 0, std::max(0, int(items_.size()) - visibleItems()));
    updateScrollBar();
    Invalidate(FALSE);
}

// Moves the selection, scrolling no further than needed to show it: with rows 0 to 3 visible, item
// 6 scrolls to top 3, so that it becomes the last full row. An index past the end means the last
// item, one below 0 no selection.
void CListBox::select(int index, bool notify)
{
    index = std::clamp(index, -1, int(items_.size()) - 1);
    if (index >= 0)
    {
        if (index < top_)
            scrollTo(index);
        else if (index >= top_ + visibleItems())
            scrollTo(index - visibleItems() + 1);
    }
    const bool changed = index != selected_;
    selected_ = index;
    Invalidate(FALSE);
    WindowData* d = Layer::dataOf(this);
    // The notice comes last, when the state is complete, since the parent may call back into the
    // list or destroy it. It needs a real change, a caller that asks for it and the LBS_NOTIFY
    // style.
    if (changed && notify && d && (d->style & LBS_NOTIFY)) notifyParent(d, LBN_SELCHANGE);
}

// Called from DefWindowProc only, which has checked that the window data exists. It fills the
// whole client area itself, so WM_ERASEBKGND has nothing to do and Invalidate is called without
// erasing.
void CListBox::paint()
{
    CPaintDC dc(this);
    WindowData* d = Layer::dataOf(this);
    const CRect all(CPoint(), clientSize(*d));
    const CBrush background(GetSysColor(COLOR_WINDOW));
    dc.FillRect(&all, &background);
    dc.SelectObject(windowFont(*d));
    dc.SetBkMode(TRANSPARENT);
    const int height = itemHeight(), enabled = IsWindowEnabled();
    // Goes on while a row's top edge is inside the client area, so a row cut off at the bottom is
    // drawn too.
    for (int i = top_; i < int(items_.size()) && (i - top_) * height < all.bottom; ++i)
    {
        const CRect r(0, (i - top_) * height, all.right, (i - top_ + 1) * height);
        drawItemText(dc, items_[size_t(i)].text, r, i == selected_, enabled);
    }
}

// Item messages go to itemMessage first; what is left is painting, the mouse, keys and scrolling.
// Handlers that set the focus or notify the parent run foreign code, hence the repeated
// Layer::dataOf checks before the window data is used again.
LRESULT CListBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    if (const ItemOp op = listBoxOp(message); op != ItemOp::None)
    {
        bool changed = false;
        const LRESULT result = itemMessage(op, items_, selected_, wParam, lParam, changed);
        if (changed)
        {
            // itemMessage has already stored the selection; this call is for scrolling it into
            // view.
            if (op == ItemOp::SetSelection && selected_ >= 0) select(selected_, false);
            // Deleting or clearing items can leave top_ beyond the new limit; this clamps it,
            // updates the scroll bar and repaints.
            scrollTo(top_);
        }
        return result;
    }
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message)
    {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
    case WM_SETFONT:
    {
        // The base class takes the message first; then top_ is clamped again, because a new size
        // or row height changes how many rows fit.
        const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
        scrollTo(top_);
        return result;
    }
    case WM_LBUTTONDOWN:
        if (GetFocus() != this) SetFocus();
        // Moving the focus sends messages whose handlers may have destroyed this window.
        if (!Layer::dataOf(this)) return 0;
        // A press below the last item keeps the selection, but a drag still starts from it.
        if (const int i = itemAt(point); i >= 0) select(i, true);
        tracking_ = true;
        SetCapture();
        return 0;
    case WM_MOUSEMOVE:
        if (tracking_ && GetCapture() == this)
        {
            const int height = itemHeight();
            // Above the client area the division would round towards zero and give top_ again (-5
            // / 16 is 0), so that case asks for the item before it. Each move out there scrolls up
            // by one; a move below the area gives an index past the visible rows, and select
            // scrolls down to it.
            const int i = point.y < 0 ? top_ - 1 : top_ + point.y / height;
            if (!items_.empty()) select(std::clamp(i, 0, int(items_.size()) - 1), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (tracking_ && GetCapture() == this) ReleaseCapture();
        tracking_ = false;
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the capture, or it was released: the drag is over either way.
        tracking_ = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        // The second press takes the focus as the first did: it may have moved on in between.
        if (GetFocus() != this) SetFocus();
        if (!Layer::dataOf(this)) return 0;
        if (const int i = itemAt(point); i >= 0)
        {
            select(i, true);
            // The selection notice may have led the parent to destroy the list, so the window is
            // looked up again before `d` is read.
            if (Layer::dataOf(this) && (d->style & LBS_NOTIFY)) notifyParent(d, LBN_DBLCLK);
        }
        return 0;
    case WM_KEYDOWN:
    {
        const int page = visibleItems(), last = int(items_.size()) - 1;
        int to = selected_;
        switch (wParam)
        {
        case VK_UP:
            // From no selection (-1) both Up and Down arrive at item 0.
            to = std::max(0, selected_ - 1);
            break;
        case VK_DOWN:
            to = selected_ + 1;
            break;
        case VK_PRIOR:
            // A page moves one row less than is visible, keeping one row in common: with 4 rows,
            // from item 10 to 7. Page down does the same from 2 to 5.
            to = std::max(0, selected_ - page + 1);
            break;
        case VK_NEXT:
            to = selected_ < 0 ? 0 : selected_ + page - 1;
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = last;
            break;
        default:
            return 0;
        }
        // Keys that run past the end stop at the last item; an empty list ignores them all.
        if (last >= 0) select(std::min(to, last), true);
        return 0;
    }
    case WM_VSCROLL:
        // A non-zero lParam names a scroll bar control; the list's own bar sends 0.
        if (lParam) return CWnd::DefWindowProc(message, wParam, lParam);
        switch (LOWORD(wParam))
        {
        case SB_LINEUP:
            scrollTo(top_ - 1);
            break;
        case SB_LINEDOWN:
            scrollTo(top_ + 1);
            break;
        case SB_PAGEUP:
            scrollTo(top_ - visibleItems());
            break;
        case SB_PAGEDOWN:
            scrollTo(top_ + visibleItems());
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            scrollTo(HIWORD(wParam));
            break;
        default:
            break;
        }
        return 0;
    case WM_MOUSEWHEEL:
        // Three rows a notch, upwards for a positive delta: 120 gives top_ - 3, and scrollTo
        // clamps it.
        scrollTo(top_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        return 0;
    case WM_GETDLGCODE:
        // In a dialog, the arrow keys and characters come to the list instead of moving between
        // controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case LB_GETTOPINDEX:
        return top_;
    case LB_SETTOPINDEX:
        // An empty list accepts index 0, so that setting the top to 0 does not fail.
        if (int(wParam) < 0 || int(wParam) >= std::max(1, int(items_.size()))) return LB_ERR;
        scrollTo(int(wParam));
        return 0;
    case LB_GETITEMHEIGHT:
        return itemHeight();
    case LB_GETITEMRECT:
    {
        const int i = int(wParam);
        if (i < 0 || i >= int(items_.size()) || !lParam) return LB_ERR;
        // Rows above the top get negative coordinates: with top_ 3 and 16-pixel rows, item 1 spans
        // -32 to -16.
        const int height = itemHeight();
        *reinterpret_cast<RECT*>(lParam) =
            CRect(0, (i - top_) * height, clientSize(*d).cx, (i - top_ + 1) * height);
        return 0;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- drop-down list ----------------------------------------------------------------------------

namespace
{
// Declared early because State points to the open list, while the class itself needs
// ComboBoxAccess, which needs State.
class DroppedList;
} // namespace

// The box owns its items and selection. An open list works on copies, and only
// ComboBoxAccess::close brings a choice back into `selected`.
struct CComboBox::State
{
    Items items;
    int selected = -1;
    /// The height of the box with its open list, as given by the last move or at creation.
    int droppedHeight = 100;
    /// While the box sets its own height.
    bool sizing = false;
    /// The open list (it deletes itself once its window is gone).
    DroppedList* list = nullptr;
};

/// What the open list asks of its box.
struct ComboBoxAccess
{
    // Closes the open list, if there is one; `choose` takes over the item highlighted in it,
    // otherwise the selection stays as it was.
    static void close(CComboBox& box, bool choose);
    static CComboBox::State& state(CComboBox& box) { return *box.state_; }
};

namespace
{
/// The open list: a list box in a popup that follows the mouse without a press, chooses on a
/// release over an item and closes on a press elsewhere. It holds the capture while open.
class DroppedList : public CListBox
{
public:
    // Holds a plain reference, so the box must outlive the list; the box closes it in WM_DESTROY.
    explicit DroppedList(CComboBox& box) : box_(box) {}

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        switch (message)
        {
        case WM_MOUSEMOVE:
            // The highlight follows the mouse without a notice: nothing is chosen until the list
            // closes.
            if (const int i = itemAt(point); i >= 0) select(i, false);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        {
            CRect client;
            GetClientRect(&client);
            // With the capture held, presses outside the list arrive here as well, in the list's
            // client coordinates.
            if (!client.PtInRect(point))
                ComboBoxAccess::close(box_, false);
            else if (const int i = itemAt(point); i >= 0)
                select(i, false);
            return 0;
        }
        case WM_LBUTTONUP:
            // A release over no item leaves the list open. That matters for the press that opened
            // it: the list has the capture by then, so the release over the box comes here.
            if (itemAt(point) >= 0) ComboBoxAccess::close(box_, true);
            return 0;
        case WM_CAPTURECHANGED:
            // Closing the list can itself cost it the capture; close then finds the list already
            // taken out of the state and returns.
            ComboBoxAccess::close(box_, false);
            return 0;
        default:
            return CListBox::DefWindowProc(message, wParam, lParam);
        }
    }
    // The list owns itself and must be made with new. Only openList deletes it by hand, when its
    // window could not be created.
    void PostNcDestroy() override { delete this; }

private:
    CComboBox& box_;
};

// The height of the box without its list: a 15-pixel line of text gives 23, which leaves room for
// the frame and the space around the text.
int closedHeight(const WindowData& d)
{
    return lineHeight(windowFont(d)) + 8;
}

void grabFor(CWnd* popup, bool on)
{
    if (WindowData* d = Layer::dataOf(popup); d && d->top) d->top->surface->grabPointer(on);
}
} // namespace

void ComboBoxAccess::close(CComboBox& box, bool choose)
{
    CComboBox::State& s = *box.state_;
    // Taken out of the state before anything else: destroying the list can send messages that call
    // close again, and those calls must find nothing to do.
    DroppedList* list = std::exchange(s.list, nullptr);
    if (!list) return;
    // Read while the list's window still exists, since GetCurSel asks it with a message.
    const int chosen = list->GetCurSel();
    grabFor(list, false);
    list->DestroyWindow(); // deleted once its own handlers have returned
    WindowData* d = Layer::dataOf(&box);
    // A box without a window, or one being destroyed, sends no notices.
    if (!d || d->destroying) return;
    box.Invalidate(FALSE);
    // The parent may destroy the box in its handler; this keeps the window data readable for the
    // check after it.
    const auto keep = d->shared_from_this();
    notifyParent(d, CBN_CLOSEUP);
    // Choosing the item already selected sends CBN_CLOSEUP but no CBN_SELCHANGE.
    if (!choose || chosen < 0 || chosen == s.selected || d->destroying) return;
    // Stored before the notice, so that a handler asking for the selection gets the new one.
    s.selected = chosen;
    box.Invalidate(FALSE);
    notifyParent(d, CBN_SELCHANGE);
}

CComboBox::CComboBox() : state_(std::make_unique<State>()) {}

CComboBox::~CComboBox()
{
    // While state_ still exists: the WM_DESTROY handler uses it to close an open list.
    DestroyWindow();
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, u"", style, rect, parent, id);
}

// The height in `rect` covers the box with its list open. WM_CREATE keeps it as droppedHeight and
// shrinks the window to one line.
BOOL CComboBox::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                         CWnd* parent, UINT id, void* param)
{
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW), windowName, style, rect,
                          parent, id, param);
}

int CComboBox::AddString(LPCTSTR text)
{
    return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text)));
}

int CComboBox::InsertString(int index, LPCTSTR text)
{
    return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(text)));
}

int CComboBox::DeleteString(UINT index)
{
    return int(SendMessage(CB_DELETESTRING, index));
}

void CComboBox::ResetContent()
{
    SendMessage(CB_RESETCONTENT);
}

int CComboBox::GetCount() const
{
    return int(const_cast<CComboBox*>(this)->SendMessage(CB_GETCOUNT));
}

int CComboBox::GetCurSel() const
{
    return int(const_cast<CComboBox*>(this)->SendMessage(CB_GETCURSEL));
}

// Sends no CBN_SELCHANGE; as in the list box, -1 clears the selection and returns the error value.
int CComboBox::SetCurSel(int index)
{
    return int(SendMessage(CB_SETCURSEL, WPARAM(index)));
}

int CComboBox::GetLBText(int index, CString& text) const
{
    return readItem(this, CB_GETLBTEXTLEN, CB_GETLBTEXT, index, text);
}

int CComboBox::GetLBTextLen(int index) const
{
    return int(const_cast<CComboBox*>(this)->SendMessage(CB_GETLBTEXTLEN, WPARAM(index)));
}

DWORD_PTR CComboBox::GetItemData(int index) const
{
    return DWORD_PTR(const_cast<CComboBox*>(this)->SendMessage(CB_GETITEMDATA, WPARAM(index)));
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
}

int CComboBox::FindStringExact(int startAfter, LPCTSTR text) const
{
    return int(
        const_cast<CComboBox*>(this)->SendMessage(CB_FINDSTRINGEXACT, WPARAM(startAfter), LPARAM(text)));
}

// Hiding the list this way leaves the selection unchanged.
void CComboBox::ShowDropDown(BOOL show)
{
    SendMessage(CB_SHOWDROPDOWN, WPARAM(show));
}

BOOL CComboBox::GetDroppedState() const
{
    return BOOL(const_cast<CComboBox*>(this)->SendMessage(CB_GETDROPPEDSTATE));
}

void CComboBox::GetDroppedControlRect(LPRECT rect) const
{
    const_cast<CComboBox*>(this)->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, LPARAM(rect));
}

// Null while the list is closed. The pointer must not be kept, since the list deletes itself after
// closing.
CListBox* CComboBox::GetDroppedList() const
{
    return state_->list;
}

namespace
{
/// Opens the list of a box below it (above when the screen has no room there), without the focus.
void openList(CComboBox& box, WindowData* d)
{
    CComboBox::State& s = ComboBoxAccess::state(box);
    if (s.list) return;
    const auto keep = d->shared_from_this();
    // Sent before the items are measured or copied, so the parent can fill the box in its handler.
    // That handler may also destroy the box or open the list itself, which the next line checks.
    notifyParent(d, CBN_DROPDOWN);
    if (d->destroying || s.list) return;
    CRect boxRect;
    box.GetWindowRect(&boxRect);
    const int itemHeight = itemHeightOf(*d), border = 2;
    const int wanted = std::max(1, int(s.items.size())) * itemHeight + border;
    // As high as the items need, but no higher than droppedHeight allows and at least one row.
    // With 10 rows of 17 pixels, wanted is 172; a droppedHeight of 100 and a 23-pixel box leave
    // 77, so the list is 77 high.
    const int height = std::max(itemHeight + border, std::min(wanted, s.droppedHeight - boxRect.Height()));
    CRect place(boxRect.left, boxRect.bottom, boxRect.right, boxRect.bottom + height);
    const CRect screen = topLevelOf(d)->top->backEnd->screenArea();
    // Moves above the box only when the whole list fits there; otherwise it stays below, even if
    // it runs off the screen.
    if (place.bottom > screen.bottom && boxRect.top - height >= screen.top)
        place.MoveToXY(place.left, boxRect.top - height);
    auto* list = new DroppedList(box);
    if (!list->CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, nullptr, u"",
                        WS_POPUP | WS_BORDER | WS_VSCROLL, place, &box, 0))
    {
        delete list;
        return;
    }
    // The font comes before the items and the selection, because the row height decides how far
    // SetCurSel has to scroll.
    if (d->font) list->SetFont(d->font.get(), FALSE);
    for (const CListBox::Item& item : s.items)
        list->SetItemData(list->AddString(item.text), item.data);
    list->SetCurSel(s.selected);
    // Shown without being activated: the focus stays with the box, which passes the keys on and
    // would close the list on WM_KILLFOCUS.
    list->ShowWindow(SW_SHOWNA);
    // Recorded before the capture is taken, so that close can find the list as soon as the capture
    // may be lost.
    s.list = list;
    list->SetCapture();
    grabFor(list, true);
    box.Invalidate(FALSE);
}

void paintBox(CComboBox& box, WindowData* d, const CComboBox::State& s)
{
    CPaintDC dc(&box);
    const CRect all(CPoint(), clientSize(*d));
    const bool enabled = box.IsWindowEnabled(), focused = Layer::get().focus == d;
    const CBrush field(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    dc.FillRect(&all, &field);
    drawFrame(dc, all, GetSysColor(COLOR_BTNSHADOW));
    const int arrowWidth = GetSystemMetrics(SM_CXVSCROLL);
    const CRect arrow(all.right - arrowWidth, all.top + 1, all.right - 1, all.bottom - 1);
    drawButtonFace(dc, arrow, s.list != nullptr);
    drawArrow(dc, CPoint(arrow.CenterPoint().x, arrow.CenterPoint().y + 2), 0, 1,
              GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    dc.SelectObject(windowFont(*d));
    dc.SetBkMode(TRANSPARENT);
    const CRect text(all.left + 2, all.top + 2, arrow.left - 1, all.bottom - 2);
    // With nothing selected the box shows an empty text.
    const CString shown = s.selected >= 0 ? s.items[size_t(s.selected)].text : CString();
    // The highlight marks the focus here, not a selected row, and is left out while the list is
    // open and shows its own.
    drawItemText(dc, shown, text, focused && !s.list, enabled);
}
} // namespace

// Item messages work on the box's own state and only repaint it. The rest keeps the window one
// line high, opens and closes the list, and handles the keys, which the box receives even while
// the list is open.
LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    State& s = *state_;
    if (const ItemOp op = comboBoxOp(message); op != ItemOp::None)
    {
        bool changed = false;
        const LRESULT result = itemMessage(op, s.items, s.selected, wParam, lParam, changed);
        if (changed) Invalidate(FALSE);
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
    {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // The creation height includes the open list: a box made 200 high keeps 200 here and
        // becomes closedHeight tall.
        s.droppedHeight = create ? create->cy : s.droppedHeight;
        // The scroll bars the style asks for are the open list's; the box has none.
        d->style &= ~(WS_VSCROLL | WS_HSCROLL);
        // Tells WM_WINDOWPOSCHANGING that this size is the box's own; otherwise the closed height
        // would overwrite droppedHeight.
        s.sizing = true;
        SetWindowPos(nullptr, 0, 0, d->rect.Width(), closedHeight(*d),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        s.sizing = false;
        return 0;
    }
    case WM_WINDOWPOSCHANGING:
    {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // A size set from outside is taken as the height with the list open, while the window
        // itself keeps its closed height. Moves with SWP_NOSIZE leave droppedHeight alone.
        if (!s.sizing && pos && !(pos->flags & SWP_NOSIZE))
        {
            s.droppedHeight = pos->cy;
            pos->cy = closedHeight(*d);
        }
        return 0;
    }
    case WM_SETFONT:
    {
        const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
        // The closed height follows the font, so the box is resized after the base class has
        // handled the message, again without touching droppedHeight.
        s.sizing = true;
        SetWindowPos(nullptr, 0, 0, d->rect.Width(), closedHeight(*d),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        s.sizing = false;
        return result;
    }
    case WM_PAINT:
        paintBox(*this, d, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != this) SetFocus();
        // Taking the focus may have destroyed the box or passed the focus on; a list opened
        // without it would get no keys.
        if (!Layer::dataOf(this) || GetFocus() != this) return 0;
        if (s.list)
            ComboBoxAccess::close(*this, false);
        else
            openList(*this, d);
        return 0;
    case WM_KEYDOWN:
    {
        const UINT key = UINT(wParam);
        // GetKeyState reports a held key in the top bit, which makes the SHORT negative.
        const bool alt = GetKeyState(VK_MENU) < 0;
        // F4, or Alt with an arrow, opens and closes the list; closing it this way takes the
        // highlighted item.
        if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP)))
        {
            if (s.list)
                ComboBoxAccess::close(*this, true);
            else
                openList(*this, d);
            return 0;
        }
        // The list never has the focus, so its keys are handled here: Return chooses, Escape
        // discards, and Up and Down go to the list to move its highlight. Other keys are used up
        // without effect.
        if (s.list)
        {
            if (key == VK_RETURN || key == VK_ESCAPE)
                ComboBoxAccess::close(*this, key == VK_RETURN);
            else if (key == VK_UP || key == VK_DOWN)
                s.list->SendMessage(WM_KEYDOWN, key, lParam);
            return 0;
        }
        const int last = int(s.items.size()) - 1;
        int to = s.selected;
        switch (key)
        {
        case VK_UP:
            to = std::max(0, s.selected - 1);
            break;
        case VK_DOWN:
            to = std::min(last, s.selected + 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = last;
            break;
        default:
            return 0;
        }
        // With the list closed, a key changes the selection at once and tells the parent, but only
        // if it really moves. In an empty box `last` is -1 and nothing happens.
        if (last >= 0 && to != s.selected)
        {
            s.selected = to;
            Invalidate(FALSE);
            notifyParent(d, CBN_SELCHANGE);
        }
        return 0;
    }
    case WM_GETDLGCODE:
        // Return and Escape are claimed only while the list is open, so that they close it;
        // otherwise the dialog may use them for its default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS |
               (s.list && (wParam == VK_RETURN || wParam == VK_ESCAPE) ? DLGC_WANTALLKEYS : 0);
    case WM_KILLFOCUS:
        ComboBoxAccess::close(*this, false);
        Invalidate(FALSE);
        return 0;
    case WM_DESTROY:
        // The list refers to this box, so it must not stay open after it.
        ComboBoxAccess::close(*this, false);
        return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case CB_SHOWDROPDOWN:
        if (wParam)
            openList(*this, d);
        else
            ComboBoxAccess::close(*this, false);
        // TRUE whether or not a list was opened or closed.
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s.list != nullptr;
    case CB_GETITEMHEIGHT:
        return itemHeightOf(*d);
    case CB_GETDROPPEDCONTROLRECT:
        if (auto* r = reinterpret_cast<RECT*>(lParam))
        {
            CRect box;
            GetWindowRect(&box);
            // From the top of the box down to the full dropped height, whether or not the list is
            // open: a 23-pixel box with droppedHeight 200 gives a rectangle 200 high.
            box.bottom = box.top + std::max(box.Height(), s.droppedHeight);
            *r = box;
        }
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
