#pragma once
// CWnd: a window of the window layer, shaped like the class library's CWnd, and the USER32 calls
// that act on windows.
//
// Windows form trees: every tree hangs under a top-level window, either a root that a back end
// provides (an editor inside the host's window) or a popup (a menu, a tool tip, a drop-down list).
// A child window has a rectangle in its parent's client coordinates, a place in its siblings'
// z-order (the first child is the front-most; a new child goes behind its older siblings, so the
// creation order is the tab order), style bits, a control id, a class (cursor and background brush),
// text and font, and a non-client frame (border, caption, client edge, scroll bars) around its client area.
//
// Messages reach a window through WindowProc, which hands each message to its On... handler; every
// handler's default is Default(), which runs DefWindowProc, the explicit default step. A control
// class puts its own behaviour in DefWindowProc, so a class derived from it runs "the control, then
// its own step" or the other way round by where it calls Default(). Notifications that a control
// sends its parent (WM_COMMAND, WM_NOTIFY, WM_HSCROLL, WM_VSCROLL, WM_DRAWITEM) and that the parent
// leaves to its default step are reflected back to the control as OCM_... messages. Before a window
// moves or changes size it gets WM_WINDOWPOSCHANGING and may change where it goes.
//
// Painting: a top-level window keeps one update rectangle. When the layer paints it, every visible
// window under that rectangle gets WM_PAINT, back to front, with a context clipped to its visible
// client part and its origin at its client corner; windows asked to erase get WM_ERASEBKGND first,
// which by default fills with the class brush.
//
// Lifetime: the object and its window are separate. DestroyWindow destroys the window and its
// children (WM_DESTROY parent first, WM_NCDESTROY children first), then calls PostNcDestroy, where
// a window that owns itself deletes itself; when DestroyWindow runs inside one of the window's own
// handlers, PostNcDestroy waits until that handler has returned. Deleting the object destroys its
// window; a class whose handlers must see WM_DESTROY destroys the window in its own destructor.
// Messages posted to a window that is destroyed before they are delivered are dropped.
//
// Every call needs the GUI context (platform/sys/GuiContext.h); a call from a thread without it is
// refused (it does nothing and answers failure) and reported on standard error.

#include "platform/afx/CString.h"
#include "platform/win/GdiObjects.h"
#include "platform/win/WindowTypes.h"

#include <memory>

namespace ks::win
{
struct WindowData;
struct TopLevel;
struct Layer;
class RootWindow;
} // namespace ks::win

class CWnd
{
public:
    /// The window while it exists (the object itself), else null.
    HWND m_hWnd = nullptr;

    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creation and destruction.
    /// A child (WS_CHILD, `parent` its parent) or a popup (WS_POPUP, `parent` its owner, `rect` in
    /// screen coordinates). `className` is a name from AfxRegisterWndClass or AfxRegisterClass, or
    /// null for a class with no cursor and no brush. False when the window cannot be made (no
    /// parent for a child, no owner for a popup, WM_CREATE answered -1).
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The tree.
    CWnd* GetParent() const;
    /// The owner of a popup (null for child windows).
    CWnd* GetOwner() const;
    /// The top-level window (root or popup) this window hangs under.
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    /// GW_CHILD the front-most child; GW_HWNDFIRST/LAST/NEXT/PREV among the siblings (front to
    /// back); GW_OWNER the owner.
    CWnd* GetWindow(UINT command) const;
    CWnd* GetTopWindow() const { return GetWindow(GW_CHILD); }
    CWnd* GetNextWindow(UINT command = GW_HWNDNEXT) const { return GetWindow(command); }
    BOOL IsChild(const CWnd* window) const;
    /// The deepest visible window at the screen point, popups before roots; null over nothing.
    static CWnd* WindowFromPoint(POINT point);

    // State.
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    /// Changes style bits; with SWP flags also re-applies the frame (SetWindowPos with them).
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    /// Visible itself and every ancestor.
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    /// Answers whether the window was disabled before. Disabling takes the focus and the mouse
    /// capture away from the window and its children.
    BOOL EnableWindow(BOOL enable = TRUE);
    /// Answers whether the window was visible before.
    BOOL ShowWindow(int command);

    // Geometry. Window rectangles are screen coordinates; client rectangles start at (0, 0).
    /// `after` is HWND_TOP, HWND_BOTTOM or the sibling to go behind. A change of place or size
    /// repaints the old and the new places (unless SWP_NOREDRAW).
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    /// From this window's client coordinates into `to`'s (null: the screen).
    void MapWindowPoints(const CWnd* to, LPPOINT points, UINT count) const;
    void MapWindowPoints(const CWnd* to, LPRECT rect) const;
    enum AdjustType
    {
        adjustBorder = 0,
        adjustOutside = 1,
    };
    /// Grows a client rectangle into the window rectangle around it: by the border and client edge
    /// of the window's styles, and with adjustOutside also by its scroll bars.
    virtual void CalcWindowRect(LPRECT clientRect, UINT adjustType = adjustBorder);

    // The window's own scroll bars (WS_HSCROLL, WS_VSCROLL), SB_HORZ or SB_VERT (SB_BOTH where
    // named). A new window's bars have the range 0..100, no page and position 0. A press on a bar
    // sends this window WM_HSCROLL or WM_VSCROLL (lParam null): SB_LINEUP/DOWN on the arrows,
    // SB_PAGEUP/DOWN beside the thumb (repeated while held), SB_THUMBTRACK while the thumb is
    // dragged and SB_THUMBPOSITION where it is let go, then SB_ENDSCROLL. The bar's position moves
    // only when the window sets it. The wheel goes to the window under the mouse (WM_MOUSEWHEEL).
    /// Sets what `info->fMask` names (the position kept within min..GetScrollLimit). Setting the
    /// range or the page shows the bar when it lets anything scroll and hides it otherwise, unless
    /// SIF_DISABLENOSCROLL. Answers the position.
    int SetScrollInfo(int bar, const SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
    /// Answers the previous position.
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
    int GetScrollPos(int bar) const;
    void SetScrollRange(int bar, int min, int max, BOOL redraw = TRUE);
    void GetScrollRange(int bar, int* min, int* max) const;
    /// The highest position the bar takes: the range's top less the page, plus one.
    int GetScrollLimit(int bar) const;
    /// Shows or hides the bar (SB_BOTH: both) by switching WS_HSCROLL / WS_VSCROLL.
    void ShowScrollBar(UINT bar, BOOL show = TRUE);
    /// Moves the contents of the client area by (dx, dy): without `scrollRect` the child windows
    /// move with it. What moved is painted again (the part `clipRect` allows).
    void ScrollWindow(int dx, int dy, LPCRECT scrollRect = nullptr, LPCRECT clipRect = nullptr);

    // Painting.
    void Invalidate(BOOL erase = TRUE);
    /// Adds the part (client coordinates; null: the whole client area) to the update rectangle.
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    /// Paints what is waiting to be painted in this window's top-level window now.
    void UpdateWindow();

    // Text and font.
    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int maxCount) const;
    /// The whole text, however long.
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    /// WM_SETFONT: the window keeps its own copy of the font (shared).
    void SetFont(CFont* font, BOOL redraw = TRUE);
    /// The font set by SetFont, or null.
    CFont* GetFont() const;

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    /// Queued for the GUI side's next pump; dropped if the window is destroyed before.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Focus and mouse capture.
    /// Kill-focus goes to the old window, then set-focus to this one, before the call returns. A
    /// disabled window cannot take the focus. Answers the window that had it.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    /// Every mouse message goes to this window until ReleaseCapture; the window that held the
    /// capture gets WM_CAPTURECHANGED. Answers the window that held it.
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Timers: WM_TIMER to this window every `elapse` milliseconds (at least 10) of the layer's
    // clock, on the GUI side. Setting an id again restarts it.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);

    // Tool tips.
    /// While enabled, the tool-tip service asks this window's OnToolHitTest for the tool under the
    /// mouse over it and over those of its children that do not enable tool tips themselves, and
    /// sends TTN_NEEDTEXT to this window when a tool's text is a callback.
    BOOL EnableToolTips(BOOL enable = TRUE);
    /// Names the tool at the client point: fills `info` and answers an id of the tool, or -1 for
    /// none (the default).
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const;
    /// The service already sees every mouse message; relaying one costs nothing and does nothing.
    BOOL FilterToolTipMessage(MSG* message);

    /// The platform's window id behind the window: a root's host-side window, or a native window's
    /// (CNativeWnd); 0 for the layer's own windows.
    uintptr_t GetNativeId() const;

protected:
    /// The message handler: cracks the message and calls its On... handler.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// The default step (see the header).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// DefWindowProc of the message in hand.
    LRESULT Default();
    /// Called once the window is gone (after WM_NCDESTROY, and after the window's own handlers have
    /// returned); a window that owns itself deletes itself here.
    virtual void PostNcDestroy();
    /// The message in hand.
    const MSG* GetCurrentMessage() const { return &current_; }

    // Handlers; each defaults to Default() (the value answered where there is one).
    virtual int OnCreate(CREATESTRUCT* create);
    virtual void OnDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnEnable(BOOL enable);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnCaptureChanged(CWnd* wnd);
    virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    /// `point` in screen coordinates.
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    /// `point` in screen coordinates.
    virtual void OnContextMenu(CWnd* wnd, CPoint point);
    /// `flags` is the high word of the key message's lParam (KF_REPEAT for an auto-repeat).
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    /// One UTF-16 unit.
    virtual void OnChar(UINT character, UINT repeat, UINT flags);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnHScroll(UINT code, UINT position, CWnd* bar);
    virtual void OnVScroll(UINT code, UINT position, CWnd* bar);
    /// A command (menu or control notification); true when handled. The default is false: the
    /// message goes on to Default(), which reflects a control's notification.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    /// A WM_NOTIFY; true when handled, with the answer in `result`.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    friend struct ks::win::Layer;
    friend class ks::win::RootWindow;
    BOOL create(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, void* param, std::unique_ptr<ks::win::TopLevel> top);

    std::shared_ptr<ks::win::WindowData> data_;
    MSG current_;
};

/// A child window whose inside belongs to a third party (a hosted plug-in's editor, a module's own
/// window GUI): the back end makes a platform window there, keeps it placed and shown with the
/// window, and destroys it with the window. The layer never paints it.
class CNativeWnd : public CWnd
{
public:
    /// A child window of `parent` with a platform window; false when the back end cannot make one.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};

/// A class for `style`, `cursor` and `background` (copied); the same arguments give the same name.
LPCTSTR AfxRegisterWndClass(UINT style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            const HICON& icon = HICON());
/// Registers (or replaces) a class by its name; false without a name.
BOOL AfxRegisterClass(const WNDCLASS* windowClass);

/// True while the window exists.
BOOL IsWindow(HWND window);
CWnd* GetFocus();
CWnd* GetCapture();
BOOL ReleaseCapture();
/// The state of a key or mouse button as of the input message in hand: the top bit (a negative
/// answer) when down, bit 0 when toggled (caps lock).
SHORT GetKeyState(int key);
/// The mouse position in screen coordinates, as of the latest mouse input.
BOOL GetCursorPos(LPPOINT point);
/// The shape shown while the mouse is over the window of the input in hand; answers the previous.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
/// A standard shape (IDC_...); `instance` must be null. Null for an unknown id.
HCURSOR LoadCursor(void* instance, UINT id);
/// The standard shape's id of a cursor (0 for null).
UINT GetCursorId(HCURSOR cursor);
/// A stock brush (WHITE_BRUSH ... NULL_BRUSH); lives for the process.
HBRUSH GetStockObject(int brush);
/// A brush of a system colour (GetSysColor); lives for the process.
HBRUSH GetSysColorBrush(int index);
/// The layer's millisecond clock (see ks::win::setClock).
DWORD timeGetTime();
/// 500 ms between the presses of a double click (classes with CS_DBLCLKS).
UINT GetDoubleClickTime();
