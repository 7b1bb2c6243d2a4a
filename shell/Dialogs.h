#pragma once
// The shell's dialogs, laid out from their templates by the window layer's dialog:
//
// - dlg_assign_controller, "Assign Controller": a MIDI controller and a system-exclusive text for one
//   host parameter, through its own patch automator (fields 11 and 12). Changes are live while it is
//   open; Cancel puts back what the parameter had, OK keeps it.
// - dlg_patch_mgr, "Patch Copy": copies the current patch of a module with patches into a range of
//   patches, never over itself. Numbers outside 1..128 are refused with a message.
// - dlg_vst_about: the design's about text, read-only, with OK. Each box keeps its own text.
// - DirDialog: a folder chooser on the window layer's file chooser.
//
// What the dialogs decide lives in shell/DialogModels.h. GUI side only; the modal ones run the
// window layer's nested loop, which lets go of the GUI context while it waits.

#include "document/ApplicationServices.h"
#include "panel/GuiPatchAutomator.h"
#include "platform/win/Dialog.h"
#include "shell/DialogModels.h"

class CUG_with_patches;

class dlg_assign_controller : public CDialog, public HasGuiPins
{
public:
    enum : UINT
    {
        kNumberEdit = 1044,
        kSpin = 1029,
        kKindList = 1061,
        kSysexEdit = 1075,
        kNameList = 1076,
    };
    /// `host` and `parameter` must outlive the dialog.
    dlg_assign_controller(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent);
    ~dlg_assign_controller() override;

    const ks::AssignControllerModel& Model() const { return model_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPinUpdated(int pinIndex, int voice) override;

private:
    void loadFromPins();
    void readControls();
    void writeControls();
    void kindChanged();
    void apply();

    IGuiHostParameter* parameter_;
    GuiPinIn<int> codePin_;
    GuiPinIn<CString> textPin_;
    // After the pins: it goes first, letting go of the pins connected to it while they still exist.
    GuiPatchAutomator automator_;
    ks::AssignControllerModel model_;
    int32_t originalCode_ = -1;
    CString originalText_;
    bool initialised_ = false;
    bool busy_ = false;
};

class dlg_patch_mgr : public CDialog
{
public:
    enum : UINT
    {
        kCopy = 1036,
        kFirstEdit = 1034,
        kLastEdit = 1035,
        kFirstSpin = 1029,
        kLastSpin = 1030,
    };
    dlg_patch_mgr(CUG_with_patches& owner, CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    /// The edit's number within 1..128; false (after the message) otherwise.
    bool readNumber(UINT id, int& number);
    void copy();

    CUG_with_patches& owner_;
};

class dlg_vst_about : public CDialog
{
public:
    enum : UINT
    {
        kText = 1055
    };
    explicit dlg_vst_about(CWnd* parent = nullptr);
    CString aboutText;

    /// Shows a box of its own with `text` over `owner` without waiting; it deletes itself when it
    /// closes. Nothing for an empty text. Null when it could not be shown.
    static dlg_vst_about* ShowModeless(const CString& text, CWnd* owner);

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;

private:
    bool ownsItself_ = false;
};

class DirDialog
{
public:
    DirDialog(CWnd* parent, const CString& title, const CString& initialFolder);
    /// Runs the file chooser; IDOK when a path was chosen, else IDCANCEL.
    INT_PTR DoModal();
    /// The chosen path up to and with its last "/"; empty when none was chosen.
    CString GetFolder() const;

private:
    CString title_, initialFolder_, chosen_;
};

namespace ks
{
/// The application services the dialogs provide: the patch-copy dialog, the about box and the
/// controller dialog.
ApplicationServices dialogApplicationServices();
} // namespace ks
