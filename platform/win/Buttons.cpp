// Push buttons, owner-drawn and bitmap buttons, and static text.

#include "platform/win/Pictures.h"
#include "platform/win/StandardControls.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

using namespace ks::win;

// ---- push buttons ------------------------------------------------------------------------------

CButton::~CButton()
{
    DestroyWindow();
}

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, caption, style, rect, parent, id);
}

BOOL CButton::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                       CWnd* parent, UINT id, void* param)
{
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW), windowName, style, rect,
                          parent, id, param);
}

UINT CButton::GetState() const
{
    // The answer comes from the BM_GETSTATE case in DefWindowProc and carries the pushed and focus
    // bits; the cast is needed because sending is not a const operation.
    return UINT(const_cast<CButton*>(this)->SendMessage(BM_GETSTATE));
}

void CButton::SetState(BOOL pushed)
{
    SendMessage(BM_SETSTATE, WPARAM(pushed));
}

UINT CButton::GetButtonStyle() const
{
    return GetStyle() & BS_TYPEMASK;
}

void CButton::SetButtonStyle(UINT style, BOOL redraw)
{
    SendMessage(BM_SETSTYLE, style, redraw);
}

// Does nothing by itself: a BS_OWNERDRAW button leaves its look to the parent's WM_DRAWITEM
// handler or to a derived class such as CBitmapButton, reached through OCM_DRAWITEM.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

void CButton::setPushed(bool pushed)
{
    // Mouse moves during a press call this repeatedly, so an unchanged state returns before it can
    // cause a repaint.
    if (pushed == pushed_) return;
    pushed_ = pushed;
    Invalidate(FALSE);
}

void CButton::click()
{
    // The parent's handler runs inside this call and may change or destroy the button, so callers
    // settle their own state first and touch no member afterwards.
    if (WindowData* d = Layer::dataOf(this)) notifyParent(d, BN_CLICKED);
}

void CButton::paint()
{
    CPaintDC dc(this);
    WindowData* d = Layer::dataOf(this);
    CRect r;
    GetClientRect(&r);
    const bool focused = GetFocus() == this, enabled = IsWindowEnabled();
    // An owner-drawn button draws nothing here: the parent gets the item, and without a parent the
    // area stays as it was. The item and its context live in this call's frame, so the pointer is
    // good for the length of the send.
    if ((d->style & BS_TYPEMASK) == BS_OWNERDRAW)
    {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_BUTTON;
        item.CtlID = d->id;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState =
            (pushed_ ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        item.hwndItem = this;
        item.hDC = &dc;
        item.rcItem = r;
        if (d->parent) Layer::send(d->parent, WM_DRAWITEM, d->id, LPARAM(&item));
        return;
    }
    drawButtonFace(dc, r, pushed_);
    if ((d->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        drawFrame(dc, CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));
    if (focused)
        drawFrame(dc, CRect(r.left + 3, r.top + 3, r.right - 3, r.bottom - 3), GetSysColor(COLOR_HIGHLIGHT));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    dc.SelectObject(windowFont(*d));
    // Face and frames are already drawn in place, so the shift moves just the label, one pixel
    // right and down.
    if (pushed_) r.OffsetRect(1, 1);
    dc.DrawText(d->text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    // The coordinates are signed: with the mouse captured, a pointer left of or above the button
    // gives negative values, which PtInRect must see as outside.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message)
    {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole button
    case WM_LBUTTONDOWN:
    // A double click replaces the second press of two quick clicks, so it is handled as a press;
    // otherwise that second click would be lost.
    case WM_LBUTTONDBLCLK:
        SetFocus();
        SetCapture();
        mouseDown_ = true;
        setPushed(true);
        return 0;
    case WM_MOUSEMOVE:
        if (mouseDown_ && GetCapture() == this)
        {
            CRect r;
            GetClientRect(&r);
            // The look follows the pointer during the drag: sliding off lifts the button, sliding
            // back presses it again. WM_LBUTTONUP then reads pushed_ to tell a click from a
            // release outside.
            setPushed(r.PtInRect(point));
        }
        return 0;
    case WM_LBUTTONUP:
    {
        if (!mouseDown_) return 0;
        // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be taken for an
        // interrupted press.
        mouseDown_ = false;
        const bool clicked = pushed_;
        setPushed(false);
        if (GetCapture() == this) ReleaseCapture();
        if (clicked) click();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture lost in the middle of a press cancels it, with no click sent.
        if (mouseDown_)
        {
            mouseDown_ = false;
            setPushed(false);
        }
        return 0;
    case WM_KEYDOWN:
        // KF_REPEAT marks auto-repeat, so holding the space bar counts as one press; the bar is
        // also ignored while the mouse holds the button.
        if (wParam == VK_SPACE && !(HIWORD(uint64_t(lParam)) & KF_REPEAT) && !mouseDown_)
        {
            spaceDown_ = true;
            setPushed(true);
        }
        return 0;
    case WM_KEYUP:
        // spaceDown_ ensures that the press began here: releasing a bar pressed in another window
        // does not click.
        if (wParam == VK_SPACE && spaceDown_)
        {
            spaceDown_ = false;
            const bool clicked = pushed_;
            setPushed(false);
            if (clicked) click();
        }
        return 0;
    case WM_SETFOCUS:
        Invalidate(FALSE);
        return 0;
    case WM_KILLFOCUS:
        spaceDown_ = false;
        // Losing the focus drops a space-bar press without a click, but a mouse press goes on, as
        // it depends on the capture.
        if (!mouseDown_) setPushed(false);
        Invalidate(FALSE);
        return 0;
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_SETTEXT:
        CWnd::DefWindowProc(message, wParam, lParam);
        Invalidate(FALSE);
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_BUTTON |
               ((d->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_GETSTATE:
        return (pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0);
    case BM_SETSTATE:
        setPushed(wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced: turning BS_PUSHBUTTON into BS_DEFPUSHBUTTON leaves
        // flags such as WS_VISIBLE alone.
        d->style = (d->style & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
        if (lParam) Invalidate(FALSE);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled()) click();
        return 0;
    case OCM_DRAWITEM:
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- bitmap buttons ----------------------------------------------------------------------------

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT pressed, UINT focused, UINT disabled)
{
    m_bitmap = LoadBitmap(normal);
    // An id of 0 puts an empty bitmap in place, so a picture from an earlier call does not linger;
    // success depends on the normal picture alone.
    m_bitmapSel = pressed ? LoadBitmap(pressed) : CBitmap();
    m_bitmapFocus = focused ? LoadBitmap(focused) : CBitmap();
    m_bitmapDisabled = disabled ? LoadBitmap(disabled) : CBitmap();
    return !m_bitmap.IsNull();
}

void CBitmapButton::SizeToContent()
{
    if (!m_bitmap.IsNull())
        SetWindowPos(nullptr, 0, 0, m_bitmap.Width(), m_bitmap.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT drawItem)
{
    if (!drawItem || !drawItem->hDC) return;
    const CBitmap* picture = &m_bitmap;
    // Pressed wins over focused, and focused over disabled; a state whose picture is missing falls
    // through to the next test. A button pressed and focused with no pressed picture shows the
    // focused one, and with neither the normal one.
    if ((drawItem->itemState & ODS_SELECTED) && !m_bitmapSel.IsNull())
        picture = &m_bitmapSel;
    else if ((drawItem->itemState & ODS_FOCUS) && !m_bitmapFocus.IsNull())
        picture = &m_bitmapFocus;
    else if ((drawItem->itemState & ODS_DISABLED) && !m_bitmapDisabled.IsNull())
        picture = &m_bitmapDisabled;
    if (picture->IsNull()) return;
    CDC memory;
    memory.SelectObject(*picture);
    const CRect r(drawItem->rcItem);
    drawItem->hDC->BitBlt(r.left, r.top, picture->Width(), picture->Height(), &memory, 0, 0, SRCCOPY);
}

// ---- static text -------------------------------------------------------------------------------

CStatic::~CStatic()
{
    DestroyWindow();
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, text, style, rect, parent, id);
}

BOOL CStatic::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                       CWnd* parent, UINT id, void* param)
{
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_ARROW), windowName, style, rect,
                          parent, id, param);
}

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    switch (message)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        dc.SelectObject(windowFont(*d));
        const DWORD type = d->style & SS_TYPEMASK;
        UINT format = DT_NOPREFIX | (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT);
        format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
        // DT_SINGLELINE takes over from the DT_WORDBREAK set above, since vertical centring works
        // on one line.
        if (d->style & SS_CENTERIMAGE) format |= DT_SINGLELINE | DT_VCENTER;
        dc.DrawText(d->text, &r, format);
        return 0;
    }
    case WM_SETTEXT:
        CWnd::DefWindowProc(message, wParam, lParam);
        // WM_PAINT here draws the text with a transparent background, so the old text has to be
        // erased first, unlike in a button, whose paint covers everything.
        Invalidate();
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
