/*
 * Runs a Win32 edit box as a tree node and decides when its text and the bound value replace each
 * other. Two flags steer this: edited_ marks text not yet handed over, behind_ a value change held
 * back during typing. Value changes enter through followText, typed text leaves through CommitText
 * and the class's giveText, and WindowProc ties both to keys and focus. showText alone writes the
 * window text, and it clears both flags.
 */
#include "gui/NativeEdits.h"

#include "gui/SkinInfo.h"
#include "patch/GenericParameter.h"
#include "platform/sys/UserGesture.h"

namespace
{
constexpr UINT kEditId = 1;
constexpr uint32_t kTextFlags = 0x10010;
using ks::gui::parameterOf;
constexpr uint32_t kNumberFlags = 0x10004;
constexpr int kTextDatatype = 1;
constexpr UINT kMargin = 1;

} // namespace

// ---- EditBox -----------------------------------------------------------------------------------------

ks::gui::EditBox::EditBox(const CRect& rect)
{
    SetRect(rect);
}

void ks::gui::EditBox::SetReadOnly(bool on)
{
    // The flag is kept even without a window; openEditBox turns it into ES_READONLY when it
    // creates one.
    SetFlags(kReadOnly, on);
    if (GetSafeHwnd()) CEdit::SetReadOnly(on);
}

CSize ks::gui::EditBox::GetPreferredSize()
{
    const CSize average = textStyle().GetAverageCharSize();
    // Zero counts as a set width; only a negative one takes the default. Six characters of 7
    // pixels give 6 * 7 + 2 = 44.
    const int n = widthInChars_ >= 0 ? widthInChars_ : defaultWidthInChars();
    return CSize(n * average.cx + 2, average.cy);
}

void ks::gui::EditBox::openEditBox(const SkinFontInfo& style, const CString& content, bool multiLine)
{
    DWORD windowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    if (TestFlags(kReadOnly)) windowStyle |= ES_READONLY;
    if (multiLine) windowStyle |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (createWindow(windowStyle, kEditId))
    {
        setStyleFont(style);
        SetMargins(kMargin, kMargin);
        showText(content);
    }
    NativeControl::Open();
    if (GetSafeHwnd()) enableToolTips();
}

void ks::gui::EditBox::showText(const CString& text)
{
    if (GetSafeHwnd()) SetWindowText(text);
    // Cleared after the text is set, because setting it can send EN_CHANGE, which WindowProc takes
    // for an edit.
    edited_ = false;
    behind_ = false;
}

bool ks::gui::EditBox::typing()
{
    return edited_ && GetSafeHwnd() && CWnd::GetFocus() == this;
}

void ks::gui::EditBox::followText(const CString& text)
{
    if (typing())
    {
        // Only the fact is noted, not the text: valueText() is asked later, so several changes end
        // in the latest value.
        behind_ = true;
        return;
    }
    // A box with the focus whose whole text was chosen for typing keeps it chosen.
    int start = 0, end = 0;
    const bool focused = GetSafeHwnd() && CWnd::GetFocus() == this;
    if (focused) GetSel(start, end);
    // With "440" selected, start is 0 and end is 3, the text length, so the new text is selected
    // whole too. An empty box also counts as whole.
    const bool whole = focused && start == 0 && end >= GetWindowTextLength();
    showText(text);
    if (whole) SetSel(0, -1);
}

void ks::gui::EditBox::dropTyping()
{
    showText(valueText());
    if (GetSafeHwnd()) SetSel(0, -1);
}

void ks::gui::EditBox::CommitText(bool onlyWhenEdited)
{
    if (onlyWhenEdited && !edited_) return;
    if (!GetSafeHwnd()) return;
    // The whole text, however long (a path or a settings text must not be cut).
    CString text;
    GetWindowText(text);
    // Cleared before giveText, so that a refresh it sets off is shown instead of being held back
    // as if the user were still typing.
    edited_ = false;
    // The typed value is given whole: its edit ends here, whatever made the commit (Return, Tab, a
    // press on another control that holds the gesture on).
    const ks::UserGesture::Commit commit;
    giveText(text);
}

LRESULT ks::gui::EditBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (handleToolTip(message, wParam, lParam)) return 0;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        RequestFocus();
        return result;
    }
    case WM_SETFOCUS:
    {
        CVisualOb::SetFocus();
        const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        // Selecting everything lets the first typed character replace the old text.
        if (GetSafeHwnd()) SetSel(0, -1);
        return result;
    }
    case WM_CHAR:
    {
        UINT character = UINT(wParam);
        if (character == VK_ESCAPE)
        {
            // Escape is swallowed in either case and never reaches the control.
            if (edited_ || behind_) dropTyping();
            return 0;
        }
        if (!(character == VK_RETURN && isMultiLine())) character = HandleTabKeys(character);
        if (character == 0)
        {
            // Enter or Tab with nowhere else to go: the focus stays, and what was typed is given.
            if (typing()) CommitText();
            // behind_ is still set when the commit brought no refresh; the box then has to fetch
            // the current value itself.
            if (behind_ && GetSafeHwnd() && CWnd::GetFocus() == this) dropTyping();
            return 0;
        }
        // A read-only box keeps its text: nothing typed there is handed on.
        if (!TestFlags(kReadOnly)) edited_ = true;
        return CEdit::WindowProc(message, wParam, lParam);
    }
    case WM_KILLFOCUS:
    {
        const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        treeLosesFocus();
        CommitText();
        // Where nothing was committed, or the commit changed no value, the news held back shows now.
        if (behind_) showText(valueText());
        // Runs last because it may destroy the window, whose text the commit above still had to
        // read.
        afterFocusLoss();
        return result;
    }
    case OCM_COMMAND:
        // Catches edits that come without WM_CHAR, such as the Delete key or a paste from the
        // context menu.
        if (HIWORD(wParam) == EN_CHANGE) edited_ = true;
        return CEdit::WindowProc(message, wParam, lParam);
    default:
        return CEdit::WindowProc(message, wParam, lParam);
    }
}

// ---- CMyEdit -----------------------------------------------------------------------------------------

CMyEdit::CMyEdit(const CRect& rect, int datatype) : EditBox(rect), datatype_(datatype)
{
    SetFlags(datatype == kTextDatatype ? kTextFlags : kNumberFlags, true);
}

CMyEdit::~CMyEdit()
{
    // Ends the watching before the base destructor takes the window down.
    ParamWatcher::Attach(nullptr);
}

const SkinFontInfo& CMyEdit::textStyle()
{
    return ks::gui::styleOf(*this, u"control_edit");
}

void CMyEdit::Open()
{
    generic_parameter* parameter = parameterOf(*this);
    openEditBox(textStyle(), parameter ? parameter->GetValueText() : CString(), false);
}

void CMyEdit::Attach(Notifier* parameter)
{
    // A null or other notifier leaves the last kind in place. The kind is stored before watching
    // starts, and it sets the automatic width: 6 characters for kind 1, otherwise 4.
    if (auto* p = dynamic_cast<generic_parameter*>(parameter))
    {
        SetFlags(kHasToolTip, true);
        datatype_ = p->GetKind();
    }
    ParamWatcher::Attach(parameter);
}

void CMyEdit::OnWatchedValueChanged()
{
    if (generic_parameter* parameter = parameterOf(*this)) followText(parameter->GetValueText());
}

CString CMyEdit::valueText()
{
    generic_parameter* parameter = parameterOf(*this);
    return parameter ? parameter->GetValueText() : CString();
}

void CMyEdit::OnWatchedEditableChanged()
{
    if (generic_parameter* parameter = parameterOf(*this)) SetReadOnly(!parameter->IsEditable());
}

void CMyEdit::giveText(const CString& text)
{
    // Without a parameter the typed text goes nowhere.
    if (generic_parameter* parameter = parameterOf(*this)) parameter->SetValueText(text);
}

// ---- CMyEdit2, CMyEdit3 ------------------------------------------------------------------------------

const SkinFontInfo& CMyEdit2::textStyle()
{
    // Read afresh at each open and each measuring; the window's font is set from it at opening.
    return ks::gui::styleByIndex(*this, style.GetValue());
}

const SkinFontInfo& CMyEdit3::textStyle()
{
    return ks::gui::styleOf(*this, style.GetValue());
}
