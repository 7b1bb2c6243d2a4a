// The shell's dialogs: what "Assign Controller" shows and makes for each kind, the system-exclusive
// text, live changes with Cancel and OK on a real patch parameter, the dialog opened from "Edit..."
// and driven by clicks and typing, "Patch Copy" ranges and its range check, and the about box.

#include "shell/Dialogs.h"
#include "patchmem/PatchMemFixture.h"
#include "platform/afx/FileDialogService.h"
#include "platform/afx/MessageService.h"
#include "windows/WindowKit.h"

#include "document/CUG_with_patches.h"

#include <gtest/gtest.h>

using ks::AssignControllerModel;

namespace
{
// Packs each UTF-16 unit low byte first and adds no terminator: u"F0" becomes 46 00 30 00.
std::vector<uint8_t> sysexBytes(const char16_t* text)
{
    std::vector<uint8_t> b;
    for (const char16_t* c = text; *c; ++c)
        b.push_back(uint8_t(*c & 0xFF)), b.push_back(uint8_t(*c >> 8));
    return b;
}

// The reverse of sysexBytes. Units of zero are skipped, so a stored terminator does not reach the
// compared text, and an odd last byte is ignored.
CString sysexOf(PatchParameter_base& p)
{
    const std::vector<uint8_t> b = p.GetFieldData(kFieldAutomationSysex, 0, -1);
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        if (char16_t c = char16_t(b[i] | (b[i + 1] << 8))) s += c;
    return CString(s);
}

int32_t codeOf(PatchParameter_base& p)
{
    return pmtest::asInt(p.GetFieldData(kFieldAutomation, 0, -1));
}

/// A module with patches that records what it is asked to copy.
class CopyRecorder : public CUG_with_patches
{
public:
    int current = 0;
    std::vector<std::pair<int, int>> copied;
    int32_t GetCurrentProgram() override { return current; }
    // Notes the range instead of copying, so a test can compare exactly what the dialog asked for.
    void CopyPatches(int32_t first, int32_t last) override { copied.emplace_back(first, last); }
};

} // namespace

/// Dialogs on the in-memory screen, with the dialog services installed and messages captured.
class ShellDialogs : public ks::test::WindowTest
{
protected:
    // Finds a dialog the test did not create itself, provided the focus is on one of its direct
    // children. Gives null when nothing has the focus.
    CWnd* dialogOfFocus() { return GetFocus() ? GetFocus()->GetParent() : nullptr; }
    // Sends a click to the centre of the control on the screen rather than to the window itself,
    // so a window in front would get it.
    void clickAt(CWnd* control)
    {
        CRect r;
        control->GetWindowRect(&r);
        screen.Click(r.CenterPoint().x, r.CenterPoint().y);
    }
    void clickListItem(CWnd* list, int index)
    {
        CRect r;
        static_cast<CListBox*>(list)->GetItemRect(index, &r);
        // GetItemRect answers in the list's client coordinates, while the click needs screen ones.
        list->ClientToScreen(&r);
        screen.Click(r.CenterPoint().x, r.CenterPoint().y);
    }
    ks::ScopedApplicationServices dialogs{ks::dialogApplicationServices()};
    ks::MessageCapture messages;
};

TEST(AssignControllerModel, EachKindShowsItsControlsAndMakesItsCode)
{
    // A code holds a number for the kind in its top byte and the value below it: RPN 300 is (3 <<
    // 24) | 300 = 50331948. The kind's place in the list is a different number, for example index
    // 6 has 20 and index 12 has 6.
    const struct
    {
        const char* name;
        int kindIndex;
        bool number, names, text;
        int spinMax;
        int numberIn, controller;
        int32_t code;
    } rows[] = {
        {"<none>", 0, false, false, false, 16383, 5, -1, int32_t(0xFF000000)},
        {"CC takes the name list", 1, false, true, false, 16383, 300, 7, (2 << 24) | 7},
        {"RPN 300", 2, true, false, false, 16383, 300, -1, 50331948},
        {"NRPN keeps 16 bits", 3, true, false, false, 16383, 70000, -1, (4 << 24) | (70000 & 0xFFFF)},
        {"SYSEX zeroes the number", 4, false, false, true, 16383, 9, -1, 5 << 24},
        {"Poly Gate limits the spin", 6, true, false, false, 127, 60, -1, (20 << 24) | 60},
        {"Voice ID zeroes the number", 11, false, false, false, 16383, 9, -1, 27 << 24},
        {"Bender", 12, false, false, false, 16383, 9, -1, 6 << 24},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        const ks::ControllerKindLayout layout = ks::controllerKindLayout(r.kindIndex);
        EXPECT_EQ(layout.numberShown, r.number);
        EXPECT_EQ(layout.namesShown, r.names);
        EXPECT_EQ(layout.textShown, r.text);
        EXPECT_EQ(layout.spinMax, r.spinMax);
        AssignControllerModel m;
        // Both inputs are set for each row; the kind decides which one counts. CC uses controller
        // 7 and ignores 300, while NRPN keeps 70000 & 0xFFFF = 4464.
        m.kindIndex = r.kindIndex, m.number = r.numberIn, m.controllerIndex = r.controller;
        m.KindChanged();
        EXPECT_EQ(m.Code(), r.code);
    }
    // With 0xFF in the top byte the code is negative as a signed number, which separates it from
    // the other kinds in the table.
    EXPECT_LT(AssignControllerModel{}.Code(), 0) << "<none> assigns no controller";
}

TEST(AssignControllerModel, LoadingACodeSelectsItsKindAndNumberAndTheTextIsShownInPairs)
{
    AssignControllerModel m;
    m.Load((2 << 24) | 7, u"F07E7F");
    EXPECT_EQ(CString(ks::kControllerKinds[size_t(m.kindIndex)].name), CString(u"CC"));
    EXPECT_EQ(m.number, 7);
    EXPECT_EQ(m.controllerIndex, 7);
    EXPECT_EQ(m.sysexShown, CString(u"F0 7E 7F "));
    // Lower case with spaces is accepted as typed; the stored form drops the spaces and uses
    // capitals.
    m.sysexShown = u"f0 7e 7f";
    EXPECT_EQ(m.StoredSysex(), CString(u"F07E7F"));

    m.Load((3 << 24) | 300, u"");
    EXPECT_EQ(m.kindIndex, 2);
    EXPECT_EQ(m.number, 300);
    m.Load(-1, u"");
    EXPECT_EQ(m.kindIndex, 0);
    EXPECT_EQ(m.number, 0);
    m.kindIndex = 2;
    m.Load(int32_t(99u << 24), u"");
    EXPECT_EQ(m.kindIndex, 2) << "an unknown kind keeps the selection";
}

TEST(PatchCopyRanges, TheCurrentPatchIsNeverCopiedOverItself)
{
    using R = std::vector<std::pair<int, int>>;
    // current counts from 0, while first and last are numbers as typed, from 1. The result counts
    // from 0 with both ends included: 1 to 10 is 0 to 9, and taking out 5 leaves 0 to 4 and 6 to
    // 9.
    const struct
    {
        const char* name;
        int current, first, last;
        R ranges;
    } rows[] = {
        {"around the current patch", 5, 1, 10, R{{0, 4}, {6, 9}}},
        {"both edits on the current patch", 5, 6, 6, R{}},
        {"reversed range", 5, 10, 1, R{{0, 4}, {6, 9}}},
        {"starts on the current patch", 5, 6, 8, R{{6, 7}}},
        {"ends on the current patch", 5, 2, 6, R{{1, 4}}},
        {"all of it from patch 0", 0, 1, 128, R{{1, 127}}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ks::patchCopyRanges(r.current, r.first, r.last), r.ranges);
    }
}

TEST_F(ShellDialogs, AssignControllerIsLiveCancelRestoresAndOkWritesTheParameter)
{
    pmtest::Rig rig;
    PatchParameter_base* p = rig.Make(1, 6);
    p->SetFieldRaw(kFieldAutomation, pmtest::le32((2 << 24) | 7).data(), 4, 0, -1);
    const auto text = sysexBytes(u"F07E");
    p->SetFieldRaw(kFieldAutomationSysex, text.data(), int32_t(text.size()), 0, -1);
    rig.Clear();

    {
        dlg_assign_controller dialog(&rig.manager, p, nullptr);
        // Queued before DoModal, which does not return until the dialog closes; the step runs
        // while it is open.
        screen.WhenModal(
            [&]
            {
                EXPECT_EQ(dialog.Model().kindIndex, 1);
                EXPECT_EQ(
                    static_cast<CListBox*>(dialog.GetDlgItem(dlg_assign_controller::kNameList))->GetCurSel(),
                    7);
                clickListItem(dialog.GetDlgItem(dlg_assign_controller::kKindList), 2); // RPN
                // The parameter already holds the new code before any button is pressed, which is
                // why Cancel has something to undo.
                EXPECT_EQ(codeOf(*p), (3 << 24) | 7) << "live while open, the number kept";
                screen.PressKey(VK_ESCAPE);
            });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(codeOf(*p), (2 << 24) | 7);
    EXPECT_EQ(sysexOf(*p), CString(u"F07E"));
    // Lower case with spaces this time: after OK the parameter must hold the stored form F07E7F.
    const auto typed = sysexBytes(u"f0 7e 7f");
    p->SetFieldRaw(kFieldAutomationSysex, typed.data(), int32_t(typed.size()), 0, -1);
    rig.Clear();

    // "Edit..." opens it; the number typed and OK are kept, and the DSP side hears of them.
    screen.WhenModal(
        [&]
        {
            CWnd* dialog = dialogOfFocus();
            ASSERT_NE(dialog, nullptr);
            // Shown over the editor: the kind list carries the kind names' ink.
            std::string error;
            EXPECT_TRUE(root->SavePng(::testing::TempDir() + "assign_controller.png", error)) << error;
            CRect kinds;
            dialog->GetDlgItem(dlg_assign_controller::kKindList)->GetWindowRect(&kinds);
            // Turns screen coordinates into positions in the picture; the intersection below keeps
            // the pixel reads inside it.
            kinds -= CPoint(kRootX, kRootY);
            kinds.IntersectRect(kinds, CRect(0, 0, kWidth, kHeight));
            const CBitmap picture = root->Snapshot();
            const BitmapPixels px = picture.GetPixels();
            int ink = 0;
            // Leaves out two pixels at each edge, so a border does not count as text.
            for (int y = kinds.top + 2; y < kinds.bottom - 2; ++y)
                for (int x = kinds.left + 2; x < kinds.right - 2; ++x)
                    ink += ks::win::pixelToColorRef(px.data[size_t(y) * size_t(px.stride) + size_t(x)]) !=
                           GetSysColor(COLOR_WINDOW);
            EXPECT_GT(ink, 100);
            clickListItem(dialog->GetDlgItem(dlg_assign_controller::kKindList), 2);
            CWnd* number = dialog->GetDlgItem(dlg_assign_controller::kNumberEdit);
            EXPECT_TRUE(number->IsWindowVisible());
            EXPECT_FALSE(dialog->GetDlgItem(dlg_assign_controller::kNameList)->IsWindowVisible());
            clickAt(number);
            // The edit still holds the 7 of the restored code, one digit: End and a single
            // Backspace empty it before 300 is typed.
            screen.PressKey(VK_END);
            screen.PressKey(VK_BACK);
            screen.Type(u"300");
            clickAt(dialog->GetDlgItem(IDOK));
        });
    // Writing the menu selection opens the dialog inside this call, so the steps queued above have
    // run by the time it returns.
    p->SetFieldRaw(kFieldMenuSelection, pmtest::le32(3).data(), 4, 0, -1);
    // A step left over would mean that no dialog opened.
    EXPECT_EQ(screen.ModalStepsLeft(), 0u);
    EXPECT_EQ(codeOf(*p), 50331948);
    EXPECT_EQ(sysexOf(*p), CString(u"F07E7F"));
    // The controller is given to the twin at once, the system-exclusive text sent.
    EXPECT_EQ(p->GetGivenController().code.load(), 50331948);
    EXPECT_EQ(p->GetGivenController().stamp.load(), rig.manager.Order().LatestControllerGiven());
    bool ccsx = false;
    for (const pmtest::Message& m : rig.dsp.Drain())
        ccsx |= m.id == ks::fourCharId("CCSX");
    EXPECT_TRUE(ccsx);
}

TEST_F(ShellDialogs, PatchCopyCopiesAroundTheCurrentPatchAndRefusesNumbersOutOfRange)
{
    CopyRecorder owner;
    owner.current = 5;
    {
        dlg_patch_mgr dialog(owner, nullptr);
        screen.WhenModal(
            [&]
            {
                CString first;
                dialog.GetDlgItem(dlg_patch_mgr::kFirstEdit)->GetWindowText(first);
                // Current patch 5 counts from 0, so the next is 6 and the edit shows it as 7.
                EXPECT_EQ(first, CString(u"7")) << "the patch after the current one";
                dialog.GetDlgItem(dlg_patch_mgr::kFirstEdit)->SetWindowText(u"1");
                dialog.GetDlgItem(dlg_patch_mgr::kLastEdit)->SetWindowText(u"10");
                clickAt(dialog.GetDlgItem(dlg_patch_mgr::kCopy));
            });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    EXPECT_EQ(owner.copied, (std::vector<std::pair<int, int>>{{0, 4}, {6, 9}}));

    for (const char16_t* bad : {u"0", u"129"})
    {
        owner.copied.clear();
        messages.clear();
        dlg_patch_mgr dialog(owner, nullptr);
        screen.WhenModal(
            [&]
            {
                // The first edit keeps its valid default, so the refusal is due to the last number
                // alone.
                dialog.GetDlgItem(dlg_patch_mgr::kLastEdit)->SetWindowText(bad);
                clickAt(dialog.GetDlgItem(dlg_patch_mgr::kCopy));
                EXPECT_TRUE(IsWindow(&dialog)) << "still open";
                clickAt(dialog.GetDlgItem(IDCANCEL));
            });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(owner.copied.empty());
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_EQ(messages.messages()[0].text, CString(u"Please enter an integer between 1 and 128."));
    }

    // Patch command 1 opens it.
    screen.WhenModal([&] { screen.PressKey(VK_ESCAPE); });
    // The Escape step above closes the dialog; it can only be used up if the command opened one.
    owner.DoPatchCommand(1);
    EXPECT_EQ(screen.ModalStepsLeft(), 0u);
}

TEST_F(ShellDialogs, EachAboutBoxShowsItsOwnTextAndAnEmptyTextShowsNone)
{
    EXPECT_EQ(dlg_vst_about::ShowModeless(u"", root.get()), nullptr);
    dlg_vst_about* first = dlg_vst_about::ShowModeless(u"First design", root.get());
    dlg_vst_about* second = dlg_vst_about::ShowModeless(u"Second design", root.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CString a, b;
    first->GetDlgItem(dlg_vst_about::kText)->GetWindowText(a);
    second->GetDlgItem(dlg_vst_about::kText)->GetWindowText(b);
    EXPECT_EQ(a, CString(u"First design"));
    EXPECT_EQ(b, CString(u"Second design"));
    // They sit over each other: the front one (the second) first. Each deletes itself on OK.
    const HWND firstWindow = first->GetSafeHwnd(), secondWindow = second->GetSafeHwnd();
    // The handles were taken beforehand because each object deletes itself on OK; its pointer must
    // not be used after this click.
    clickAt(second->GetDlgItem(IDOK));
    EXPECT_FALSE(IsWindow(secondWindow));
    EXPECT_TRUE(IsWindow(firstWindow));
    clickAt(first->GetDlgItem(IDOK));
    EXPECT_FALSE(IsWindow(firstWindow));
}

TEST_F(ShellDialogs, DirDialogGivesTheChosenFolderEndingInASlash)
{
    ks::FileDialogAnswers answers;
    // The answer is a file inside the folder; the dialog has to cut the name and keep the slash.
    answers.confirm(u"/home/user/samples/x.wav");
    DirDialog chooser(nullptr, u"Folder", u"/home/user");
    EXPECT_EQ(chooser.DoModal(), IDOK);
    EXPECT_EQ(chooser.GetFolder(), CString(u"/home/user/samples/"));
    // No answer is queued any more, which counts as a cancel and leaves the folder empty.
    DirDialog cancelled(nullptr, u"Folder", u"/home/user");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetFolder(), CString());
}
