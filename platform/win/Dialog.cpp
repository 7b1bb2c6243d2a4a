// Dialogs from templates, their modal run and their keyboard navigation.

#include "platform/win/Dialog.h"

#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>

using namespace ks::win;

namespace
{
// Rounds to nearest, halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, -7 gives -11. The
// product is 64-bit so a large value can't overflow; the denominator must be positive.
int mulDiv(int value, int numerator, int denominator)
{
    const int64_t product = int64_t(value) * numerator;
    return int((product >= 0 ? product + denominator / 2 : product - denominator / 2) / denominator);
}

// Matches the class name without regard to case. Null for a class outside this list, which makes
// build() give up the whole dialog.
std::unique_ptr<CWnd> makeControl(const CString& windowClass)
{
    auto is = [&](const char16_t* name) { return windowClass.CompareNoCase(CString(name)) == 0; };
    if (is(WC_BUTTON)) return std::make_unique<CButton>();
    if (is(WC_STATIC)) return std::make_unique<CStatic>();
    if (is(WC_EDIT)) return std::make_unique<CEdit>();
    if (is(WC_LISTBOX)) return std::make_unique<CListBox>();
    if (is(WC_COMBOBOX)) return std::make_unique<CComboBox>();
    if (is(TRACKBAR_CLASS)) return std::make_unique<CSliderCtrl>();
    if (is(UPDOWN_CLASS)) return std::make_unique<CSpinButtonCtrl>();
    return nullptr;
}

// The MSG lives on this stack frame, so the control may read it only while it handles the message.
// GotoDlgCtrl passes key 0 to ask about no particular key.
UINT dialogCode(CWnd* control, UINT key)
{
    MSG message{control, WM_KEYDOWN, key, 0, 0, {}};
    return UINT(control->SendMessage(WM_GETDLGCODE, key, LPARAM(&message)));
}
} // namespace

namespace ks::win
{
CWnd* activeWindow()
{
    const Layer& layer = Layer::get();
    if (layer.focus) return topLevelOf(layer.focus)->self;
    // Without a focus, the list is searched from its end for a visible root window that isn't
    // being destroyed.
    for (auto it = layer.topLevels.rbegin(); it != layer.topLevels.rend(); ++it)
        if ((*it)->top && (*it)->top->isRoot && !(*it)->destroying && ((*it)->style & WS_VISIBLE))
            return (*it)->self;
    return nullptr;
}

bool preTranslateKey(WindowData* target, const KeyEvent& event)
{
    // An up-down control's buddy sees the key before the dialog does, and sees releases too; the
    // dialog is offered presses only.
    if (upDownBuddyKey(target, event)) return true;
    if (!event.down) return false;
    WindowData* top = topLevelOf(target);
    auto* dialog = top && top->self ? dynamic_cast<CDialog*>(top->self) : nullptr;
    if (!dialog || !target->self) return false;
    const MSG message{target->self, WM_KEYDOWN, event.key, 0, 0, {}};
    return dialog->IsDialogMessage(&message);
}
} // namespace ks::win

CDialog::CDialog(DialogTemplate dialogTemplate, CWnd* parent)
    : template_(std::move(dialogTemplate)), parent_(parent)
{
}

CDialog::~CDialog()
{
    // Done here, while controls_, font_ and previousFocus_ still exist, because DefWindowProc uses
    // them during the teardown.
    DestroyWindow();
}

bool CDialog::build(CWnd* owner)
{
    if (!owner || m_hWnd) return false;
    const Layer& layer = Layer::get();
    // Taken before any window is created, since that may move the focus. It is weak, so a window
    // that goes away meanwhile reads back as null.
    previousFocus_ = layer.focus ? layer.focus->weak_from_this() : std::weak_ptr<WindowData>();
    LOGFONT lf;
    // A negative height asks for the character height rather than the cell height. At 96 dots per
    // inch, 9 points give 9 * 96 / 72 = 12, so -12.
    lf.lfHeight = -mulDiv(template_.pointSize, 96, 72);
    lf.lfFaceName = template_.fontFace;
    lf.lfPitchAndFamily = FF_SWISS;
    font_.CreateFontIndirect(&lf);
    {
        CDC measure;
        measure.SelectObject(font_);
        TEXTMETRIC tm;
        measure.GetTextMetrics(&tm);
        const int letters =
            measure.GetTextExtentPoint32(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
        // The average width of the 52 letters, rounded: 364 pixels give 364 / 26 = 14, then (14 +
        // 1) / 2 = 7. At least 1, so that mapped rectangles don't collapse.
        baseUnits_ = CSize(std::max(1, (letters / 26 + 1) / 2), std::max(1, int(tm.tmHeight)));
    }
    const LPCTSTR windowClass =
        AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
    // Created hidden and one pixel large: the final size depends on baseUnits_, and nothing should
    // show before the controls are in place.
    if (!CreateEx(WS_EX_TOPMOST, windowClass, template_.caption,
                  (template_.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP, CRect(0, 0, 1, 1), owner, 0))
        return false;
    SetFont(&font_, FALSE);
    for (const DialogItemTemplate& item : template_.items)
    {
        std::unique_ptr<CWnd> control = makeControl(item.windowClass);
        CRect place(item.x, item.y, item.x + item.cx, item.y + item.cy);
        // Edges are mapped, not widths, so controls that share an edge in the template still share
        // it in pixels.
        MapDialogRect(&place);
        const DWORD style = item.style | WS_CHILD | (item.hidden ? 0 : WS_VISIBLE);
        if (!control || !control->CreateEx(item.exStyle, nullptr, item.text, style, place, this, item.id))
        {
            DestroyWindow();
            return false;
        }
        control->SetFont(&font_, FALSE);
        // Stored only once created, in template order; DM_GETDEFID relies on that order when it
        // picks the first default button.
        controls_.push_back(std::move(control));
    }
    // The window around the client area the template asks for.
    CRect client(0, 0, template_.cx, template_.cy);
    MapDialogRect(&client);
    CalcWindowRect(&client);
    SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A non-zero answer leaves the first focus to the dialog; zero means OnInitDialog has placed
    // it itself.
    if (SendMessage(WM_INITDIALOG, 0, 0))
        if (CWnd* first = tabStop(nullptr, true)) GotoDlgCtrl(first);
    // OnInitDialog may have called EndDialog, which destroys a modeless dialog at once.
    if (!m_hWnd) return false;
    // Centred on the owner's top-level window, on the screen.
    WindowData* d = Layer::dataOf(this);
    CRect over, mine;
    owner->GetTopLevelParent()->GetWindowRect(&over);
    GetWindowRect(&mine);
    const CRect screen = topLevelOf(d)->top->backEnd->screenArea();
    CPoint at(over.left + (over.Width() - mine.Width()) / 2, over.top + (over.Height() - mine.Height()) / 2);
    // The lower bound is applied last, so a dialog larger than the screen keeps its left and top
    // edges visible and runs off the other side.
    at.x = std::max<int>(screen.left, std::min<int>(at.x, screen.right - mine.Width()));
    at.y = std::max<int>(screen.top, std::min<int>(at.y, screen.bottom - mine.Height()));
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
    return true;
}

INT_PTR CDialog::DoModal()
{
    if (!onGuiSide("DoModal")) return -1;
    CWnd* owner = parent_ && IsWindow(parent_) ? parent_ : activeWindow();
    // Set before build(), because OnInitDialog may already call EndDialog: it must find modal_
    // true to only hide the window, and its ended_ and result_ must not be reset afterwards.
    modal_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    if (!build(owner))
    {
        modal_ = false;
        return -1;
    }
    // The owner's window takes no input while the dialog runs.
    WindowData* ownerTop = topLevelOf(Layer::dataOf(owner));
    // Remembered only if it was enabled, so a window that something else had disabled stays
    // disabled when this dialog ends.
    const std::weak_ptr<WindowData> disabled = ownerTop && ownerTop->self && ownerTop->self->IsWindowEnabled()
                                                   ? ownerTop->weak_from_this()
                                                   : std::weak_ptr<WindowData>();
    if (const auto top = disabled.lock()) top->self->EnableWindow(FALSE);
    if (!runModalLoop(this, [this] { return ended_; })) result_ = IDCANCEL;
    modal_ = false;
    // Enabled again before DestroyWindow, whose WM_DESTROY step may hand the focus back to a
    // control in that window.
    if (const auto top = disabled.lock(); top && top->self && !top->destroying) top->self->EnableWindow(TRUE);
    DestroyWindow();
    return result_;
}

BOOL CDialog::CreateIndirect(CWnd* parent)
{
    if (!onGuiSide("CreateIndirect")) return FALSE;
    if (parent) parent_ = parent;
    modal_ = false;
    return build(parent_ && IsWindow(parent_) ? parent_ : activeWindow());
}

// A modal dialog is only hidden and flagged here; the loop in DoModal sees ended_ and DoModal
// destroys the window. A modeless one is destroyed directly.
void CDialog::EndDialog(int result)
{
    result_ = result;
    ended_ = true;
    if (modal_)
        ShowWindow(SW_HIDE);
    else
        DestroyWindow();
}

// Horizontal units are quarters of baseUnits_.cx, vertical ones eighths of baseUnits_.cy. With a
// base of 6 by 13, a 50 by 14 button becomes 75 by 23 pixels. Needs the font measured by build().
void CDialog::MapDialogRect(LPRECT rect) const
{
    if (!rect) return;
    rect->left = mulDiv(rect->left, baseUnits_.cx, 4);
    rect->right = mulDiv(rect->right, baseUnits_.cx, 4);
    rect->top = mulDiv(rect->top, baseUnits_.cy, 8);
    rect->bottom = mulDiv(rect->bottom, baseUnits_.cy, 8);
}

// Candidates are the direct children that are visible, enabled and have WS_TABSTOP, in child
// order. Null when there are none.
CWnd* CDialog::tabStop(CWnd* from, bool forward) const
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return nullptr;
    std::vector<WindowData*> stops;
    for (WindowData* child : d->children)
        if ((child->style & WS_TABSTOP) && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) &&
            child->self)
            stops.push_back(child);
    if (stops.empty()) return nullptr;
    // The dialog's child that holds `from`.
    WindowData* at = Layer::dataOf(from);
    while (at && at->parent && at->parent != d)
        at = at->parent;
    const auto here = std::find(stops.begin(), stops.end(), at);
    // A null `from`, or one outside the stops, starts at the first stop going forward and at the
    // last going back.
    if (here == stops.end()) return forward ? stops.front()->self : stops.back()->self;
    const int n = int(stops.size()), i = int(here - stops.begin());
    // Adding n - 1 steps back without going negative: with 4 stops, back from 0 is (0 + 3) % 4 =
    // 3.
    return stops[size_t((i + (forward ? 1 : n - 1)) % n)]->self;
}

void CDialog::NextDlgCtrl()
{
    if (CWnd* next = tabStop(GetFocus(), true)) GotoDlgCtrl(next);
}

void CDialog::PrevDlgCtrl()
{
    if (CWnd* previous = tabStop(GetFocus(), false)) GotoDlgCtrl(previous);
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control || !IsWindow(control)) return;
    control->SetFocus();
    // The focus is checked again because focus handlers may have moved it. A control that reports
    // DLGC_HASSETSEL gets all its text selected.
    if (GetFocus() == control && (dialogCode(control, 0) & DLGC_HASSETSEL))
        control->SendMessage(EM_SETSEL, 0, -1);
}

BOOL CDialog::IsDialogMessage(const MSG* message)
{
    WindowData* d = Layer::dataOf(this);
    WindowData* target = message ? Layer::dataOf(message->hwnd) : nullptr;
    if (!d || !target || message->message != WM_KEYDOWN || !isInside(target, d)) return FALSE;
    const UINT key = UINT(message->wParam);
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return FALSE;
    // The dialog window itself is not asked, so with the focus on it all three keys navigate.
    const UINT code = target == d ? 0 : dialogCode(message->hwnd, key);
    if (code & DLGC_WANTALLKEYS) return FALSE;
    switch (key)
    {
    case VK_TAB:
        if (code & DLGC_WANTTAB) return FALSE;
        // GetKeyState is negative while Shift is held, which turns the direction round. The key is
        // consumed even when there is no stop to go to.
        if (CWnd* next = tabStop(message->hwnd, GetKeyState(VK_SHIFT) >= 0)) GotoDlgCtrl(next);
        return TRUE;
    case VK_ESCAPE:
        // Sent whether or not a cancel button exists, so Escape reaches OnCommand either way.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(IDCANCEL)));
        return TRUE;
    default:
    {
        CWnd* button = nullptr;
        // Enter presses the focused push button, if any; otherwise the default one, whose id is
        // the low word of the DM_GETDEFID answer.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
            button = message->hwnd;
        else
            button = GetDlgItem(LOWORD(uint64_t(SendMessage(DM_GETDEFID))));
        const int id = button ? button->GetDlgCtrlID() : IDOK;
        // A disabled button swallows Enter, while a missing one still sends its command with IDOK.
        if (!button || button->IsWindowEnabled())
            SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
        return TRUE;
    }
    }
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK)
        OnOK();
    else if (LOWORD(wParam) == IDCANCEL)
        OnCancel();
    else
        return FALSE;
    return TRUE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answered ahead of the base class's routing; build() reads this result to decide on the first
    // focus.
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CLOSE:
        // Closing goes through OnCancel, so an override can refuse or ask first.
        OnCancel();
        return 0;
    case WM_DESTROY:
    {
        // The focus goes back where it was, unless that window is going too (the editor closes).
        const Layer& layer = Layer::get();
        const auto focus = previousFocus_.lock();
        // Restored only when nothing holds the focus or its holder is being destroyed, so a focus
        // that has moved elsewhere is left alone.
        if (focus && focus->self && !focus->destroying && (!layer.focus || layer.focus->destroying))
            focus->self->SetFocus();
        return 0;
    }
    case DM_GETDEFID:
    {
        // An id set by DM_SETDEFID wins, then the first button styled as default, then IDOK.
        if (defaultId_) return MAKELPARAM(defaultId_, DC_HASDEFID);
        for (const auto& control : controls_)
            if (dynamic_cast<CButton*>(control.get()) && IsWindow(control.get()) &&
                (control->GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELPARAM(control->GetDlgCtrlID(), DC_HASDEFID);
        return MAKELPARAM(IDOK, DC_HASDEFID);
    }
    case DM_SETDEFID:
        for (const auto& control : controls_)
            if (auto* button = dynamic_cast<CButton*>(control.get()); button && IsWindow(button))
            {
                const bool isDefault = button->GetDlgCtrlID() == int(wParam);
                // Only the new default and buttons now styled as default are touched, so other
                // kinds such as owner-drawn ones keep their style.
                if (isDefault || button->GetButtonStyle() == BS_DEFPUSHBUTTON)
                    button->SetButtonStyle(isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            }
        defaultId_ = int(wParam);
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
