// Dialogs from templates in dialog units, run modally and answered by a test script: the buttons,
// Enter and Escape, Tab between the tab stops, a spin button stepping its edit, the owner disabled
// meanwhile (its controls drawn as before), a host closing the editor, and the GUI context let go
// while the dialog waits.

#include "platform/win/Dialog.h"
#include "WindowKit.h"
#include "platform/win/CommonControls.h"
#include "platform/win/StandardControls.h"
#include "support/Eventually.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace ks::test;

namespace
{
// Drives a small modal dialog built in memory and checks the answer and the texts it leaves.
// DoModal does not return until the dialog ends, so each test first hands a step to
// screen.WhenModal, and that step runs inside the dialog's own loop while it waits for input. The
// step presses keys or clicks buttons, and OK copies the two edits into the dialog object, where
// they can be read after DoModal returns. A step that neither ends the dialog nor queues another
// one leaves it without input, which cancels it.
constexpr UINT kFirst = 1034, kLast = 1035, kSpin = 1029;

DialogTemplate rangeTemplate()
{
    DialogTemplate t;
    t.caption = u"Patch Copy";
    // The sizes here and in the items are dialog units, not pixels: with an average letter width
    // of 6, 186 units become (186 * 6 + 2) / 4 = 279 pixels.
    t.cx = 186, t.cy = 86;
    t.fontFace = u"MS Sans Serif";
    // The order matters twice. Tab follows it, so the first edit gets the focus and Cancel is the
    // stop before it when going backwards. The spin must come straight after the first edit,
    // because UDS_AUTOBUDDY attaches it to the control before it; it has no WS_TABSTOP, so Tab
    // passes it by.
    t.items = {
        {WC_EDIT, u"", kFirst, 60, 10, 40, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {UPDOWN_CLASS, u"", kSpin, 0, 0, 10, 14,
         UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
        {WC_EDIT, u"", kLast, 60, 30, 40, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {WC_BUTTON, u"Copy ->", IDOK, 20, 60, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {WC_BUTTON, u"Cancel", IDCANCEL, 100, 60, 50, 14, WS_TABSTOP},
    };
    return t;
}

/// Two numbers 1..128 with a spin on the first, read when the dialog is confirmed.
class RangeDialog : public CDialog
{
public:
    RangeDialog() : CDialog(rangeTemplate()) {}
    // Filled by OnOK only, so both stay empty when the dialog is cancelled.
    CString first, last;
    // Set by the test's step, not by the dialog, since the owner is disabled only while DoModal
    // runs.
    bool ownerWasDisabled = false;

protected:
    // Both edits start at 6. Returning TRUE leaves the focus to the dialog, which gives it to the
    // first tab stop with its text selected; that is why a typed 9 gives "9" and not "69".
    BOOL OnInitDialog() override
    {
        auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin));
        spin->SetRange32(1, 128);
        // This also fills the first edit, because UDS_SETBUDDYINT writes the position into the
        // buddy; the second edit has no spin and gets its text directly.
        spin->SetPos32(6);
        GetDlgItem(kLast)->SetWindowText(u"6");
        return TRUE;
    }
    // The texts are copied before the base class ends the dialog, as the edits no longer exist
    // once DoModal has returned.
    void OnOK() override
    {
        GetDlgItem(kFirst)->GetWindowText(first);
        GetDlgItem(kLast)->GetWindowText(last);
        CDialog::OnOK();
    }
};

// Gives the owner a focused child before any dialog opens, so that the tests can see the focus
// come back to it and see from its log whether keys meant for the dialog reached it.
class Dialogs : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(typist.make(root.get(), CRect(0, 0, 100, 100)));
        typist.SetFocus();
    }
    // The dialog must be on the screen when this is called, so it belongs inside a step;
    // GetWindowRect gives the screen coordinates that Click takes.
    void clickItem(const CDialog& dialog, UINT id)
    {
        CRect r;
        dialog.GetDlgItem(int(id))->GetWindowRect(&r);
        screen.Click(r.CenterPoint().x, r.CenterPoint().y);
    }
    // Declared before the typist, which keeps its address, so the log is also destroyed after it.
    Log log;
    TestWindow typist{"typist", &log};
};
} // namespace

TEST_F(Dialogs, ATemplateWithTwoEditsASpinAndOkCancelAnswersTheButtonChosen)
{
    const struct
    {
        const char* name;
        std::function<void(RangeDialog&)> script;
        INT_PTR answer;
        const char16_t* first;
        const char16_t* last;
    } cases[] = {
        {"OK clicked", [&](RangeDialog& d) { clickItem(d, IDOK); }, IDOK, u"6", u"6"},
        {"Cancel clicked", [&](RangeDialog& d) { clickItem(d, IDCANCEL); }, IDCANCEL, u"", u""},
        {"typed over the selection, then Enter",
         [&](RangeDialog&) { screen.Type(u"9"), screen.PressKey(VK_RETURN); }, IDOK, u"9", u"6"},
        {"Escape", [&](RangeDialog&) { screen.PressKey(VK_ESCAPE); }, IDCANCEL, u"", u""},
        {"Tab to the second edit",
         [&](RangeDialog&) { screen.PressKey(VK_TAB), screen.Type(u"12"), screen.PressKey(VK_RETURN); }, IDOK,
         u"6", u"12"},
        {"Shift+Tab round to Cancel, then Enter presses it",
         [&](RangeDialog&) {
             // Backwards from the first stop the focus wraps to Cancel, and Enter presses the
             // focused button rather than the default one, hence IDCANCEL.
             screen.KeyDown(VK_SHIFT), screen.PressKey(VK_TAB), screen.KeyUp(VK_SHIFT),
                 screen.PressKey(VK_RETURN);
         },
         IDCANCEL, u"", u""},
        {"the spin's Up key in its edit",
         [&](RangeDialog&) { screen.PressKey(VK_UP), screen.PressKey(VK_UP), screen.PressKey(VK_RETURN); },
         IDOK, u"8", u"6"},
        {"the spin's arrow clicked",
         [&](RangeDialog& d)
         {
             CRect r;
             d.GetDlgItem(kSpin)->GetWindowRect(&r);
             // Two pixels below the top lies in the upper arrow, so the value steps from 6 to 7;
             // the centre would fall on the border between the two arrows.
             screen.Click(r.CenterPoint().x, r.top + 2);
             clickItem(d, IDOK);
         },
         IDOK, u"7", u"6"},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        RangeDialog dialog;
        // Queued before DoModal, which blocks. The step captures locals of this loop by reference,
        // which holds because it runs before DoModal returns.
        screen.WhenModal(
            [&]
            {
                dialog.ownerWasDisabled = !root->IsWindowEnabled();
                EXPECT_EQ(GetFocus(), dialog.GetDlgItem(kFirst)) << "the first tab stop";
                k.script(dialog);
            });
        log.clear();
        EXPECT_EQ(dialog.DoModal(), k.answer);
        EXPECT_EQ(dialog.first, CString(k.first));
        EXPECT_EQ(dialog.last, CString(k.last));
        EXPECT_TRUE(dialog.ownerWasDisabled);
        EXPECT_TRUE(root->IsWindowEnabled());
        EXPECT_EQ(GetFocus(), &typist) << "the focus back where it was";
        EXPECT_FALSE(IsWindow(&dialog));
        // A step left over would run in the next case's dialog.
        EXPECT_EQ(screen.ModalStepsLeft(), 0u);
        // Characters typed for the dialog must not reach the window that had the focus before it.
        for (const std::string& line : log)
            EXPECT_EQ(line.find("WM_CHAR"), std::string::npos) << line;
    }
}

TEST_F(Dialogs, DialogUnitsFollowTheFontAndTheDialogIsCentredOnItsOwner)
{
    RangeDialog dialog;
    screen.WhenModal(
        [&]
        {
            CDC measure;
            measure.SelectObject(*dialog.GetFont());
            TEXTMETRIC tm;
            measure.GetTextMetrics(&tm);
            const int letters =
                measure.GetTextExtentPoint32(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
            // The 52 letters divided by 26 give twice the average width, and adding 1 before
            // halving rounds up: 312 pixels give 12, then 13 / 2 = 6.
            const int average = (letters / 26 + 1) / 2;
            // By definition 4 horizontal units are one average letter width and 8 vertical units
            // are one letter height.
            CRect unit(0, 0, 4, 8);
            dialog.MapDialogRect(&unit);
            EXPECT_EQ(unit.Width(), average);
            EXPECT_EQ(unit.Height(), int(tm.tmHeight));
            CRect button, client;
            dialog.GetDlgItem(IDOK)->GetWindowRect(&button);
            // Adding 2 before dividing by 4 rounds to the nearest pixel: 50 units at a width of 6
            // give 302 / 4 = 75.
            EXPECT_EQ(button.Width(), (50 * average + 2) / 4);
            dialog.GetClientRect(&client);
            EXPECT_EQ(client.Width(), (186 * average + 2) / 4);
            CRect mine;
            dialog.GetWindowRect(&mine);
            // One pixel of tolerance covers the halving of odd sizes.
            EXPECT_NEAR(mine.CenterPoint().x, kRootX + kWidth / 2, 1);
            EXPECT_NEAR(mine.CenterPoint().y, kRootY + kHeight / 2, 1);
            // At 96 dots per inch 8 points are 8 * 96 / 72 = 10.67, rounded to 11; the minus sign
            // asks for letter height without the internal leading.
            EXPECT_EQ(dialog.GetFont()->GetLogFont().lfHeight, -11) << "8 points";
            clickItem(dialog, IDOK);
        });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST_F(Dialogs, TheOwnersControlsAreDrawnAsBeforeWhileADialogRunsAndOnceItEnds)
{
    // Controls of the editor, above where the dialog shows (it is centred on the root). The dialog
    // disables the root meanwhile, which keeps input from them, not their looks; the root is drawn
    // again while the dialog runs, as when a window uncovers it.
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(110, 10, 200, 32), root.get(), 11));
    edit.SetWindowText(u"3.00");
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(210, 10, 300, 58), root.get(), 12));
    list.AddString(u"one");
    list.AddString(u"two");
    CComboBox combo;
    ASSERT_TRUE(
        combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(310, 10, 390, 32), root.get(), 13));
    combo.AddString(u"first");
    combo.SetCurSel(0);
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, CRect(110, 36, 130, 58), root.get(), 14));
    // Encloses all four controls and the gaps between them, in root coordinates.
    const CRect controls(110, 10, 390, 58);
    auto drawn = [&]
    {
        const Picture p = picture();
        std::vector<COLORREF> pixels;
        for (int y = controls.top; y < controls.bottom; ++y)
            for (int x = controls.left; x < controls.right; ++x)
                pixels.push_back(p.at(x, y));
        return pixels;
    };
    for (const UINT key : {VK_RETURN, VK_ESCAPE})
    {
        SCOPED_TRACE(key == VK_RETURN ? "OK" : "Cancel");
        // Lets pending painting finish, so that the reference picture is complete.
        screen.Pump();
        const std::vector<COLORREF> before = drawn();
        RangeDialog dialog;
        std::vector<COLORREF> meanwhile;
        screen.WhenModal(
            [&]
            {
                CRect mine;
                dialog.GetWindowRect(&mine);
                // The dialog's rectangle is in screen coordinates, so the controls' area is moved
                // there before the two are intersected; an overlap would put dialog pixels into
                // the comparison.
                ASSERT_TRUE((mine & CRect(CPoint(sx(controls.left), sy(controls.top)), controls.Size()))
                                .IsRectEmpty())
                    << "the dialog leaves the controls to be seen";
                root->Invalidate();
                screen.Pump();
                meanwhile = drawn();
                screen.PressKey(key);
            });
        EXPECT_EQ(dialog.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL);
        screen.Pump();
        EXPECT_TRUE(meanwhile == before) << "while the dialog runs";
        EXPECT_TRUE(drawn() == before) << "once it has ended";
    }
}

TEST_F(Dialogs, ADialogEndsCancelledWhenTheHostClosesTheEditorOrNoInputComes)
{
    RangeDialog unanswered;
    EXPECT_EQ(unanswered.DoModal(), IDCANCEL) << "no step: no more input";

    RangeDialog closed;
    // Destroys the owner from inside the dialog's loop; DoModal must still return, and the
    // dialog's window must be gone with it.
    screen.WhenModal([&] { root.reset(); });
    EXPECT_EQ(closed.DoModal(), IDCANCEL);
    EXPECT_FALSE(IsWindow(&closed));

    // This has to come last, since it relies on the root having been destroyed just above. The
    // result is -1, which tells a dialog that could not be shown from one that was cancelled.
    RangeDialog nowhere;
    EXPECT_EQ(nowhere.DoModal(), -1) << "no editor root to show it over";
}

namespace
{
class DialogThreads : public Dialogs
{
};
} // namespace

TEST_F(DialogThreads, TheNestedLoopLetsGoOfTheGuiContextWhileItWaits)
{
    std::atomic<bool> took{false};
    std::thread tick(
        [&]
        {
            ks::GuiContextLock gui; // blocks while the test holds the context
            // Set only after the lock is held, so a true value proves that the context was
            // obtained.
            took = true;
        });
    RangeDialog dialog;
    const auto deadline = std::chrono::steady_clock::now() + ks::test::kEventDeadline;
    // A named std::function, so that the step can queue itself again. Each round returns to the
    // dialog's loop, where the other thread gets its chance; after the deadline the step clicks OK
    // anyway, so that the dialog ends and the check on took reports the failure.
    std::function<void()> step = [&]
    {
        if (!took && std::chrono::steady_clock::now() < deadline)
        {
            screen.WhenModal(step); // wait again: the loop lets go of the context meanwhile
            return;
        }
        clickItem(dialog, IDOK);
    };
    screen.WhenModal(step);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(took) << "another thread took the GUI context while the dialog waited";
    tick.join();
}
