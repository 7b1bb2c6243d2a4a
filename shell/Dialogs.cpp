/*
 * Builds the shell's dialogs from templates made in code and hands them out as function objects in
 * dialogApplicationServices. The controller dialog works live: an edit goes from the controls to
 * the model and through two pins to the parameter, a change from outside comes back the other way,
 * and Cancel writes the first values again. Its busy_ flag keeps the two directions from setting
 * each other off. The patch dialog checks two numbers and has its owner copy, the modeless about
 * box deletes itself, and the folder chooser takes the folder of a chosen file.
 */
#include "shell/Dialogs.h"

#include "document/CUG_with_patches.h"
#include "patch/MidiControllers.h"
#include "platform/afx/FileDialogService.h"
#include "platform/afx/MessageService.h"
#include "platform/afx/Number.h"

#include <memory>
#include <utility>

namespace
{
constexpr int kPatchField_Automation = 11;
constexpr int kPatchField_AutomationSysex = 12;
// These only tell the two pins apart when they are set up: OnPinUpdated ignores its arguments and
// reloads both.
constexpr int kCodePin = 0, kTextPin = 1;

// A number edit at (x, y), and the spin button that takes the control before it as its buddy.
DialogItemTemplate numberEdit(UINT id, int x, int y, int cx)
{
    return {WC_EDIT, u"", id, x, y, cx, 14, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP};
}
DialogItemTemplate spinOf(UINT id)
{
    // UDS_SETBUDDYINT makes the spin write its position into the edit, and UDS_NOTHOUSANDS keeps
    // that to plain digits, 16383 and not 16,383, because the text is parsed back as a number.
    constexpr DWORD style =
        UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
    return {UPDOWN_CLASS, u"", id, 0, 0, 10, 14, style};
}

DialogTemplate makeTemplate(const char16_t* caption, int cx, int cy, const char16_t* font,
                            std::vector<DialogItemTemplate> items)
{
    DialogTemplate t;
    t.caption = caption;
    t.cx = cx, t.cy = cy;
    t.fontFace = font;
    t.items = std::move(items);
    return t;
}

DialogTemplate assignControllerTemplate()
{
    using D = dlg_assign_controller;
    // The name list (y 49 to 142) and the system-exclusive edit (y 92 to 106) overlap. That works
    // because controllerKindLayout shows at most one of them for a kind.
    return makeTemplate(
        u"Assign Controller", 252, 159, u"MS Shell Dlg",
        {
            {WC_LISTBOX, u"", D::kKindList, 17, 18, 98, 124,
             LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
            numberEdit(D::kNumberEdit, 121, 18, 60),
            spinOf(D::kSpin),
            {WC_LISTBOX, u"", D::kNameList, 121, 49, 124, 93,
             LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
            {WC_EDIT, u"", D::kSysexEdit, 121, 92, 124, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, true},
            {WC_BUTTON, u"OK", IDOK, 195, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {WC_BUTTON, u"Cancel", IDCANCEL, 195, 24, 50, 14, WS_TABSTOP},
        });
}

DialogTemplate patchCopyTemplate()
{
    using D = dlg_patch_mgr;
    // Each spin stands directly after its edit, since UDS_AUTOBUDDY picks the control before it;
    // an item put between them would become the buddy instead.
    return makeTemplate(u"Patch Copy", 186, 86, u"MS Sans Serif",
                        {
                            {WC_STATIC, u"Copy Current Patch", 0xFFFF, 7, 10, 70, 10, SS_LEFT},
                            {WC_BUTTON, u"Copy ->", D::kCopy, 7, 24, 60, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
                            {WC_STATIC, u"To Range", 0xFFFF, 100, 10, 70, 10, SS_LEFT},
                            numberEdit(D::kFirstEdit, 100, 24, 36),
                            spinOf(D::kFirstSpin),
                            numberEdit(D::kLastEdit, 140, 24, 36),
                            spinOf(D::kLastSpin),
                            {WC_BUTTON, u"Cancel", IDCANCEL, 68, 62, 50, 14, WS_TABSTOP},
                        });
}

// The design's text and OK only: the box adds no line of its own.
DialogTemplate aboutTemplate()
{
    return makeTemplate(u"", 186, 167, u"MS Sans Serif",
                        {
                            {WC_EDIT, u"", dlg_vst_about::kText, 7, 7, 172, 139,
                             ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER},
                            {WC_BUTTON, u"OK", IDOK, 68, 150, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
                        });
}

CString numberText(int value)
{
    return CString(ks::formatIntWide(value));
}

CString windowText(const CWnd* control)
{
    CString text;
    if (control) control->GetWindowText(text);
    return text;
}

void showControl(CWnd* control, bool show)
{
    if (control) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}
} // namespace

// ---- Assign Controller ----------------------------------------------------------------------------------

dlg_assign_controller::dlg_assign_controller(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent)
    : CDialog(assignControllerTemplate(), parent), parameter_(parameter), automator_(host)
{
    codePin_.Init(this, kCodePin, new GuiPinUpdateDelegate_C(this, kCodePin));
    textPin_.Init(this, kTextPin, new GuiPinUpdateDelegate_C(this, kTextPin));
    // Until the window exists the pins load the model only.
    int32_t handle = 0;
    // Without a parameter, or when it gives no handle, the pins stay unconnected and the dialog
    // works on their own values.
    if (parameter_ && parameter_->QueryHandle(handle) == 0)
    {
        automator_.ConnectControlPin(handle, kPatchField_Automation, &codePin_, false);
        automator_.ConnectControlPin(handle, kPatchField_AutomationSysex, &textPin_, false);
    }
    // Taken after the pins are connected, so that OnCancel can write back what the parameter held
    // when the dialog was made.
    originalCode_ = codePin_.GetValue();
    originalText_ = textPin_.GetValue();
}

dlg_assign_controller::~dlg_assign_controller()
{
    // The pins go before the automator they are connected to.
    codePin_.Detach();
    textPin_.Detach();
}

BOOL dlg_assign_controller::OnInitDialog()
{
    // Filled in the order of kControllerKinds and without LBS_SORT, because the list's selection
    // is used directly as kindIndex.
    auto* kinds = static_cast<CListBox*>(GetDlgItem(kKindList));
    for (const ks::ControllerKindEntry& k : ks::kControllerKinds)
        kinds->AddString(k.name);
    // The position in this list is the controller number that goes into the code, so the names
    // must keep their order.
    auto* names = static_cast<CListBox*>(GetDlgItem(kNameList));
    for (const CString& name : MidiControllerNames())
        names->AddString(name);
    loadFromPins();
    // Set last: until now OnCommand leaves the notifications of the controls being filled to the
    // base class.
    initialised_ = true;
    return TRUE;
}

void dlg_assign_controller::OnPinUpdated(int, int)
{
    // While apply or OnCancel sets the pins, their updates are this dialog's own and must not
    // reload it.
    if (!busy_) loadFromPins();
}

void dlg_assign_controller::loadFromPins()
{
    model_.Load(codePin_.GetValue(), textPin_.GetValue());
    if (!GetSafeHwnd()) return;
    // The controls are written first because kindChanged starts by reading them back into the
    // model; the other way round it would replace the loaded values with the old contents. It also
    // ends in apply, so a load writes the pins again.
    writeControls();
    kindChanged();
}

void dlg_assign_controller::readControls()
{
    if (!GetSafeHwnd()) return;
    model_.kindIndex = static_cast<CListBox*>(GetDlgItem(kKindList))->GetCurSel();
    model_.controllerIndex = static_cast<CListBox*>(GetDlgItem(kNameList))->GetCurSel();
    model_.number = ks::parseInt32(windowText(GetDlgItem(kNumberEdit)).str());
    model_.sysexShown = windowText(GetDlgItem(kSysexEdit));
}

void dlg_assign_controller::writeControls()
{
    // Setting an edit's text sends EN_CHANGE at once. Without the flag OnCommand would read the
    // controls while only some are written, and the old number would replace the new one in the
    // model. The former value is put back, not false, so that nested use keeps the flag set.
    const bool wasBusy = std::exchange(busy_, true);
    static_cast<CListBox*>(GetDlgItem(kKindList))->SetCurSel(model_.kindIndex);
    static_cast<CListBox*>(GetDlgItem(kNameList))->SetCurSel(model_.controllerIndex);
    GetDlgItem(kSysexEdit)->SetWindowText(model_.sysexShown);
    GetDlgItem(kNumberEdit)->SetWindowText(numberText(model_.number));
    busy_ = wasBusy;
}

void dlg_assign_controller::kindChanged()
{
    // Picks up the new selection, and has to come before the number is zeroed below, or the edit's
    // old text would bring it back.
    readControls();
    const ks::ControllerKindLayout layout = ks::controllerKindLayout(model_.kindIndex);
    showControl(GetDlgItem(kNumberEdit), layout.numberShown);
    showControl(GetDlgItem(kSpin), layout.numberShown);
    // The upper limit is 127 for the poly kinds and 16383 for the others; it bounds the arrows,
    // not what is typed.
    static_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin))->SetRange32(0, layout.spinMax);
    showControl(GetDlgItem(kNameList), layout.namesShown);
    showControl(GetDlgItem(kSysexEdit), layout.textShown);
    model_.KindChanged();
    const bool wasBusy = std::exchange(busy_, true);
    GetDlgItem(kNumberEdit)->SetWindowText(numberText(model_.number));
    busy_ = wasBusy;
    apply();
}

void dlg_assign_controller::apply()
{
    // The pins are set one after the other. An update from the first would otherwise reload the
    // dialog while the second still holds the old text, and the user's edit would be lost.
    const bool wasBusy = std::exchange(busy_, true);
    codePin_.SetValueFromText(ks::formatIntWide(model_.Code()));
    textPin_.SetValueFromText(model_.StoredSysex().str());
    busy_ = wasBusy;
}

BOOL dlg_assign_controller::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (initialised_ && !busy_)
    {
        // A new kind changes which controls show, so it takes the whole kindChanged path; a new
        // name only has to be read and applied.
        if ((id == kKindList || id == kNameList) && code == LBN_SELCHANGE)
        {
            if (id == kKindList)
                kindChanged();
            else
                readControls(), apply();
            return TRUE;
        }
        // Clicks on the spin arrive here too, since it writes its number into the edit.
        if ((id == kNumberEdit || id == kSysexEdit) && code == EN_CHANGE)
        {
            readControls();
            apply();
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void dlg_assign_controller::OnOK()
{
    readControls();
    apply();
    CDialog::OnOK();
}

void dlg_assign_controller::OnCancel()
{
    // The edits have already reached the parameter, so closing is not enough: both first values
    // are written back, with the flag set so that the pins do not reload the controls in between.
    const bool wasBusy = std::exchange(busy_, true);
    codePin_.SetValueFromText(ks::formatIntWide(originalCode_));
    textPin_.SetValueFromText(originalText_.str());
    busy_ = wasBusy;
    model_.Load(originalCode_, originalText_);
    CDialog::OnCancel();
}

// ---- Patch Copy -----------------------------------------------------------------------------------------

dlg_patch_mgr::dlg_patch_mgr(CUG_with_patches& owner, CWnd* parent)
    : CDialog(patchCopyTemplate(), parent), owner_(owner)
{
}

BOOL dlg_patch_mgr::OnInitDialog()
{
    // The program counts from 0 and the boxes from 1, so + 2 names the patch after the current
    // one: program 4 is patch 5, and both boxes start at 6.
    const int next = owner_.GetProgramInOrder() + 2;
    for (UINT spin : {kFirstSpin, kLastSpin})
        static_cast<CSpinButtonCtrl*>(GetDlgItem(spin))
            ->SetRange32(ks::kFirstPatchNumber, ks::kLastPatchNumber);
    GetDlgItem(kFirstEdit)->SetWindowText(numberText(next));
    GetDlgItem(kLastEdit)->SetWindowText(numberText(next));
    return TRUE;
}

bool dlg_patch_mgr::readNumber(UINT id, int& number)
{
    const CString text = windowText(GetDlgItem(id));
    number = ks::parseInt32(text.str());
    // An empty box is refused as such, whatever number its text parses to. On a refusal the focus
    // goes back to the box concerned.
    if (!text.IsEmpty() && number >= ks::kFirstPatchNumber && number <= ks::kLastPatchNumber) return true;
    AfxMessageBox(u"Please enter an integer between " + numberText(ks::kFirstPatchNumber) + u" and " +
                  numberText(ks::kLastPatchNumber) + u".");
    GotoDlgCtrl(GetDlgItem(id));
    return false;
}

void dlg_patch_mgr::copy()
{
    int first = 0, last = 0;
    // The first bad number stops the check, so the user gets one message at a time, and the dialog
    // stays open to correct it.
    if (!readNumber(kFirstEdit, first) || !readNumber(kLastEdit, last)) return;
    // The ranges leave out the current patch. When that leaves none, nothing is copied and the
    // dialog still closes with IDOK.
    for (const auto& [from, to] : ks::patchCopyRanges(owner_.GetProgramInOrder(), first, last))
        owner_.CopyPatches(from, to);
    EndDialog(IDOK);
}

BOOL dlg_patch_mgr::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kCopy && HIWORD(wParam) == BN_CLICKED)
    {
        copy();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- About box ------------------------------------------------------------------------------------------

dlg_vst_about::dlg_vst_about(CWnd* parent) : CDialog(aboutTemplate(), parent) {}

BOOL dlg_vst_about::OnInitDialog()
{
    GetDlgItem(kText)->SetWindowText(aboutText);
    // The focus is put on OK rather than the text, and FALSE tells the dialog code to leave it
    // there.
    GotoDlgCtrl(GetDlgItem(IDOK));
    return FALSE;
}

dlg_vst_about* dlg_vst_about::ShowModeless(const CString& text, CWnd* owner)
{
    if (text.IsEmpty()) return nullptr;
    auto box = std::make_unique<dlg_vst_about>(owner);
    box->aboutText = text;
    // On failure the unique_ptr deletes the box. ownsItself_ is still false here, so PostNcDestroy
    // cannot delete it a second time.
    if (!box->CreateIndirect(owner)) return nullptr;
    box->ownsItself_ = true;
    // From here the window owns the object: the pointer returned is good only until the window is
    // destroyed.
    return box.release();
}

void dlg_vst_about::PostNcDestroy()
{
    CDialog::PostNcDestroy();
    // Must stay the last statement, as no member may be touched after it. A box that was not made
    // by ShowModeless keeps the flag false and belongs to its creator.
    if (ownsItself_) delete this;
}

// ---- Folder chooser -------------------------------------------------------------------------------------

DirDialog::DirDialog(CWnd*, const CString& title, const CString& initialFolder)
    : title_(title), initialFolder_(initialFolder)
{
}

INT_PTR DirDialog::DoModal()
{
    // A file-open dialog does the choosing: the user picks a file, and GetFolder derives the
    // folder from its path. On cancel chosen_ keeps its former value.
    ks::FileDialogRequest request;
    request.open = true;
    request.startFolder = initialFolder_;
    request.fileName = u"*.*";
    (void)title_; // the chooser shows its own caption
    CString chosen;
    if (!ks::runFileDialog(request, chosen)) return IDCANCEL;
    chosen_ = chosen;
    return IDOK;
}

CString DirDialog::GetFolder() const
{
    const auto slash = chosen_.str().rfind(u'/');
    // The slash at the end is kept: "/a/b/c.txt" gives "/a/b/". A path without a slash, or no
    // choice yet, gives an empty string.
    return slash == std::u16string::npos ? CString() : CString(chosen_.str().substr(0, slash + 1));
}

// ---- Services -------------------------------------------------------------------------------------------

namespace ks
{
ApplicationServices dialogApplicationServices()
{
    ApplicationServices services;
    services.patchCopyDialog = [](CUG_with_patches& module)
    {
        // Being modal, the dialog can live on the stack: DoModal returns only after it has closed.
        dlg_patch_mgr dialog(module, nullptr);
        dialog.DoModal();
    };
    // The pointer ShowModeless returns is dropped on purpose, since the box deletes itself when
    // its window goes.
    services.aboutBox = [](CKestruneDocBase& document, CWnd* owner)
    { dlg_vst_about::ShowModeless(documentAboutText(&document), owner); };
    services.assignControllerDialog = [](IGuiHost& host, IGuiHostParameter& parameter, CWnd* parent)
    {
        dlg_assign_controller dialog(&host, &parameter, parent);
        dialog.DoModal();
    };
    return services;
}
} // namespace ks
