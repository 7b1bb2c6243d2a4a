#pragma once
// Dialogs: windows laid out from a template given in code, shaped like the class library's CDialog.
//
// A template gives the caption, the size, the font and the controls, with places and sizes in
// dialog units: a quarter of the font's average character width across (measured over the 52
// letters, as Win32 does) and an eighth of its height down. The controls are the layer's own,
// named by their class ("Button", "Static", "Edit", "ListBox", "ComboBox", "msctls_trackbar32",
// "msctls_updown32"), made in the template's order (which is the tab order), given the dialog's font,
// owned by the dialog and found with GetDlgItem.
//
// DoModal shows the dialog over its owner (the parent given, else the top-level window of the focus,
// else the latest editor root), centred on the owner's top-level window and kept on the screen,
// disables that window meanwhile (its controls take no input but keep their looks), and runs the window
// layer's nested loop (runModalLoop), which lets go of the GUI context while it waits, until EndDialog; the
// focus goes back where it was (so it does when a dialog made with CreateIndirect goes). Inside a dialog,
// Enter presses the focused push button or else the default one (DM_GETDEFID: the BS_DEFPUSHBUTTON, else
// IDOK), Escape sends IDCANCEL, Tab and Shift+Tab move the focus between the WS_TABSTOP controls (an edit box
// reached so selects its whole text); a control keeps such a key by answering WM_GETDLGCODE with
// DLGC_WANTALLKEYS (or DLGC_WANTTAB). The IDOK and IDCANCEL buttons call OnOK and OnCancel, which end the
// dialog with their id. A dialog whose owner goes away while it runs (the host closed the editor), or whose
// back end has no more input, ends as IDCANCEL. GUI side only.

#include "platform/win/CommonControls.h"
#include "platform/win/StandardControls.h"

#include <memory>
#include <vector>

inline constexpr const char16_t* WC_BUTTON = u"Button";
inline constexpr const char16_t* WC_STATIC = u"Static";
inline constexpr const char16_t* WC_EDIT = u"Edit";
inline constexpr const char16_t* WC_LISTBOX = u"ListBox";
inline constexpr const char16_t* WC_COMBOBOX = u"ComboBox";
inline constexpr const char16_t* TRACKBAR_CLASS = u"msctls_trackbar32";
inline constexpr const char16_t* UPDOWN_CLASS = u"msctls_updown32";

/// One control of a dialog template; WS_CHILD is added, and WS_VISIBLE unless `hidden`.
struct DialogItemTemplate
{
    CString windowClass;
    CString text;
    UINT id = 0xFFFF;
    /// Place and size in dialog units.
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool hidden = false;
};

struct DialogTemplate
{
    CString caption;
    /// Size of the client area in dialog units.
    int cx = 0, cy = 0;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    CString fontFace = u"MS Shell Dlg";
    int pointSize = 8;
    std::vector<DialogItemTemplate> items;
};

class CDialog : public CWnd
{
public:
    explicit CDialog(DialogTemplate dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    /// Runs the dialog modally (see the header): answers what EndDialog was given, IDCANCEL when it
    /// ended without (its owner went away, no more input), -1 when it could not be made (no owner,
    /// a control class it does not know).
    virtual INT_PTR DoModal();
    /// Makes the dialog without a loop of its own and shows it; it stays until EndDialog or
    /// DestroyWindow. False when it cannot be made.
    BOOL CreateIndirect(CWnd* parent = nullptr);
    /// Ends a modal dialog with `result` once the current message returns; destroys a modeless one.
    void EndDialog(int result);
    /// Dialog units into pixels (needs the window: its font is measured when it is made).
    void MapDialogRect(LPRECT rect) const;
    /// The focus to the next (or previous) tab stop.
    void NextDlgCtrl();
    void PrevDlgCtrl();
    /// The focus to the control; an edit box so reached selects its text.
    void GotoDlgCtrl(CWnd* control);
    const DialogTemplate& GetTemplate() const { return template_; }
    /// The dialog's navigation for a key-down message (Tab, Enter, Escape) to one of its windows;
    /// TRUE when it used the key. The window layer asks it before a key reaches the focus.
    BOOL IsDialogMessage(const MSG* message);

protected:
    /// After the controls are made, before the dialog shows. TRUE: the focus goes to the first tab
    /// stop; FALSE when the dialog set it itself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool build(CWnd* owner);
    CWnd* tabStop(CWnd* from, bool forward) const;

    DialogTemplate template_;
    CWnd* parent_ = nullptr;
    CFont font_;
    CSize baseUnits_{1, 1};
    std::vector<std::unique_ptr<CWnd>> controls_;
    /// Where the focus was before the dialog took it: it goes back there when the dialog ends.
    std::weak_ptr<ks::win::WindowData> previousFocus_;
    int defaultId_ = 0;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
};
