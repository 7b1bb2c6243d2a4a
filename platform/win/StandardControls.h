#pragma once
// The standard controls of the window layer, shaped like the class library's CButton,
// CBitmapButton, CStatic, CEdit, CListBox and CComboBox, in a plain flat look of their own.
//
// A control is a window whose behaviour is its DefWindowProc: a class derived from one runs "the
// control, then its own step" or the other way round by where its handlers call Default() (each
// On... handler's default). The control's messages (BM_, EM_, LB_, CB_, WM_SETTEXT ...) are the
// Win32 ones (ControlTypes.h), and the member functions send them. Notifications go to the parent
// as WM_COMMAND (the control's id and the code in wParam, the control in lParam); a parent that
// leaves one to its default step has it reflected back to the control as OCM_COMMAND. Texts are
// drawn in the window's font (SetFont), else the layer's 12-pixel sans-serif, and are never cut:
// the whole text is read and written whatever its length.
//
// Create and CreateEx with a null class name give the control its own window class (its cursor,
// and double clicks for the list box and the edit box); a dialog template names the controls
// "Button", "Static", "Edit", "ListBox" and "ComboBox". Deleting a control destroys its window.
// GUI side only, like every window call.

#include "platform/win/CWnd.h"
#include "platform/win/ControlTypes.h"

#include <memory>
#include <utility>
#include <vector>

/// A push button (BS_PUSHBUTTON, BS_DEFPUSHBUTTON) or an owner-drawn one (BS_OWNERDRAW). A press
/// shows it pushed while the mouse stays on it; the release over it, or the space bar's release
/// after its press, sends BN_CLICKED once. It takes the focus when pressed. An owner-drawn button
/// sends WM_DRAWITEM to its parent, which reflects it to DrawItem.
class CButton : public CWnd
{
public:
    ~CButton() override;
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    /// BST_PUSHED while pushed, BST_FOCUS with the focus.
    UINT GetState() const;
    void SetState(BOOL pushed);
    UINT GetButtonStyle() const;
    /// Switches between BS_PUSHBUTTON and BS_DEFPUSHBUTTON (a dialog's default button).
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    /// Draws an owner-drawn button; the default draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT drawItem);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void setPushed(bool pushed);
    void click();
    void paint();
    bool pushed_ = false;
    bool mouseDown_ = false;
    bool spaceDown_ = false;
};

/// An owner-drawn button that shows bitmaps: the first for its normal look, the others (when
/// loaded) pressed, with the focus and disabled.
class CBitmapButton : public CButton
{
public:
    /// Pictures of the editor's resources (Pictures.h); 0 for none. False when the first is unknown.
    BOOL LoadBitmaps(UINT normal, UINT pressed = 0, UINT focused = 0, UINT disabled = 0);
    /// Sizes the button to its first bitmap.
    void SizeToContent();
    void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

    CBitmap m_bitmap, m_bitmapSel, m_bitmapFocus, m_bitmapDisabled;
};

/// Static text: SS_LEFT (broken between words), SS_CENTER, SS_RIGHT or SS_LEFTNOWORDWRAP, drawn over
/// what its parent paints.
class CStatic : public CWnd
{
public:
    ~CStatic() override;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

/// An edit box: one line scrolled sideways to keep the caret in view, or ES_MULTILINE (lines end
/// with "\r\n"; Enter types one with ES_WANTRETURN or outside a dialog; scrolled down to the
/// caret, with its vertical scroll bar when it has WS_VSCROLL). The caret shows while it has the
/// focus; the mouse (a press, a drag, Shift with a press) and Shift with the arrow keys, Home and
/// End select; a double click selects a word. Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+A (their control
/// characters), Ctrl+Insert, Shift+Delete and Shift+Insert copy, cut, paste and select all, through
/// the back end's clipboard. ES_READONLY refuses every change but lets the text be selected and
/// copied. Every change of the text, by the user or by a program (WM_SETTEXT of a one-line box,
/// EM_REPLACESEL), sends EN_CHANGE; the focus coming and going sends EN_SETFOCUS and EN_KILLFOCUS.
/// Positions are counted in UTF-16 units.
class CEdit : public CWnd
{
public:
    CEdit();
    ~CEdit() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    /// Selects from `start` to `end` (the caret): (0, -1) everything, start -1 nothing. Scrolls
    /// the caret into view unless `noScroll`.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    /// Puts the text in place of the selection; the caret follows it.
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    /// Room in pixels left and right of the text inside the client area.
    void SetMargins(UINT left, UINT right);
    DWORD GetMargins() const;
    int GetLineCount() const;
    int GetFirstVisibleLine() const;
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    void Cut();
    void Copy();
    void Paste();
    void Clear();

    /// The caret, the selection and the scroll state (the layer's own).
    struct State;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<State> state_;
};

/// A list of text items with 32-bit data each, one of them selected. The mouse (a press or a drag),
/// the arrow keys, Home, End, Page Up and Page Down select, sending LBN_SELCHANGE with LBS_NOTIFY; a
/// double click sends LBN_DBLCLK. Items beyond the bottom scroll into view; the vertical scroll bar
/// (WS_VSCROLL) and the wheel scroll.
class CListBox : public CWnd
{
public:
    ~CListBox() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    /// -1 selects nothing; LB_ERR for an index beyond the items.
    int SetCurSel(int index);
    int GetText(int index, CString& text) const;
    int GetTextLen(int index) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int GetTopIndex() const;
    int SetTopIndex(int index);
    int GetItemHeight(int index) const;
    int GetItemRect(int index, LPRECT rect) const;
    int FindStringExact(int startAfter, LPCTSTR text) const;

    /// The items, for the controls that keep a list.
    struct Item
    {
        CString text;
        DWORD_PTR data = 0;
    };

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    /// The item under a client point, -1 for none.
    int itemAt(CPoint point) const;
    /// Selects an item (scrolled into view) and, when it changed and `notify`, sends LBN_SELCHANGE.
    void select(int index, bool notify);

private:
    void paint();
    void scrollTo(int top);
    void updateScrollBar();
    int visibleItems() const;
    int itemHeight() const;
    std::vector<Item> items_;
    int selected_ = -1;
    int top_ = 0;
    bool tracking_ = false;
    /// Made with WS_VSCROLL: the bar shows while the items overflow.
    bool scrollBar_ = false;
};

/// A drop-down list (CBS_DROPDOWNLIST): the closed box shows the selected item one line high; the
/// height it is given (at creation and on every move) is the height of the box and its list
/// together, so the window itself is the closed box's height. The list opens in a popup below the
/// box (above it when the screen has no room) on a press on the box, on F4 or Alt+Down, or on
/// CB_SHOWDROPDOWN, without taking the focus from the box; a click on an item or Enter chooses it,
/// a click elsewhere or Escape closes it. Up and Down change the selection of the closed box and
/// move through the open list. A choice that changes the selection sends CBN_SELCHANGE once, after
/// the list has closed; opening and closing send CBN_DROPDOWN and CBN_CLOSEUP.
class CComboBox : public CWnd
{
public:
    CComboBox();
    ~CComboBox() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int FindStringExact(int startAfter, LPCTSTR text) const;
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
    /// Where the open list goes, box included (screen coordinates).
    void GetDroppedControlRect(LPRECT rect) const;
    /// The open list, while it is open (a popup window).
    CListBox* GetDroppedList() const;

    /// The items, the selection and the open list (the layer's own).
    struct State;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend struct ComboBoxAccess;
    std::unique_ptr<State> state_;
};
