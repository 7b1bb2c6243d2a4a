// The controls demo: every control of the window layer on one panel, with a status line that tells
// the last notification: a push button and a bitmap button, a drop-down list, a one-line and a
// multi-line edit box, a list box, static text, a track bar, an up-down control with its buddy, a
// window with both scroll bars, and buttons that open a dialog and ask a question.

#include "ControlsDemo.h"

#include "platform/afx/MessageService.h"
#include "platform/win/Dialog.h"
#include "platform/win/Pictures.h"
#include "platform/win/WindowDC.h"

#include <string>

namespace
{
// The numbers run from 11 to 21, above the id 10 that build() gives the panel itself. Each is
// given to a child window in build(). Buttons, lists and edit boxes come back with their id in
// OnCommand, while the track bar and the up-down control report through OnVScroll, which tells
// them apart by pointer.
enum : UINT
{
    kApply = 11,
    kBrowse,
    kWaveform,
    kCutoff,
    kNotes,
    kPresets,
    kLevel,
    kVoices,
    kVoicesSpin,
    kDialog,
    kAsk,
};

/// Content larger than its window, scrolled by the window's own bars: a grid of numbered cells.
class ScrollPane : public CWnd
{
public:
    static constexpr int kContent = 400;
    // The window goes while the object is still a ScrollPane; once the base destructor runs,
    // virtual calls no longer reach the overrides below.
    ~ScrollPane() override { DestroyWindow(); }

protected:
    int OnCreate(CREATESTRUCT*) override
    {
        for (const int bar : {SB_HORZ, SB_VERT})
        {
            // Positions run from 0 to 399 with a page of 100, so the furthest one a bar can take
            // is 399 - 100 + 1 = 300, which shows the last 100 pixels of the content. The page is
            // also the step of a click beside the thumb in scroll().
            SCROLLINFO info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMax = kContent - 1;
            info.nPage = 100;
            SetScrollInfo(bar, &info);
        }
        // 0 lets the creation go on; -1 would make Create fail.
        return 0;
    }
    void OnPaint() override
    {
        CPaintDC dc(this);
        const CBrush white(RGB(255, 255, 255)), cell(RGB(200, 220, 245));
        CRect client;
        GetClientRect(&client);
        dc.FillRect(&client, &white);
        // From here on the cells are drawn in content coordinates: at a vertical position of 40
        // the row at y = 40 lands on the window's top edge. The white fill comes first because the
        // client rectangle is in window coordinates.
        dc.SetViewportOrg(-GetScrollPos(SB_HORZ), -GetScrollPos(SB_VERT));
        dc.SetBkMode(TRANSPARENT);
        // Ten rows of ten cells, each 36 pixels wide with a gap of 4. The number is ten times the
        // row plus the column: y = 80 and x = 120 give 20 + 3 = 23.
        for (int y = 0; y < kContent; y += 40)
            for (int x = 0; x < kContent; x += 40)
            {
                CRect r(x + 2, y + 2, x + 38, y + 38);
                dc.FillRect(&r, &cell);
                dc.DrawText(CString(std::to_string(y / 4 + x / 40)), &r,
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
    }
    void OnVScroll(UINT code, UINT position, CWnd*) override { scroll(SB_VERT, code, int(position)); }
    void OnHScroll(UINT code, UINT position, CWnd*) override { scroll(SB_HORZ, code, int(position)); }
    BOOL OnMouseWheel(UINT, short delta, CPoint) override
    {
        // One notch of the wheel is 120, so it moves the content by 40 pixels, one row of cells.
        // Turning away from the user gives a positive delta and goes towards the top.
        scrollTo(SB_VERT, GetScrollPos(SB_VERT) - delta / 3);
        return TRUE;
    }

private:
    // Serves both bars, as the left and right codes have the same values as the up and down ones.
    // The position means something for SB_THUMBTRACK alone; the other steps start from the bar's
    // present position. Codes that end a movement change nothing, since the tracking has already
    // moved the content.
    void scroll(int bar, UINT code, int position)
    {
        const int pos = GetScrollPos(bar);
        switch (code)
        {
        case SB_LINEUP:
            return scrollTo(bar, pos - 10);
        case SB_LINEDOWN:
            return scrollTo(bar, pos + 10);
        case SB_PAGEUP:
            return scrollTo(bar, pos - 100);
        case SB_PAGEDOWN:
            return scrollTo(bar, pos + 100);
        case SB_THUMBTRACK:
            return scrollTo(bar, position);
        default:
            return;
        }
    }
    void scrollTo(int bar, int position)
    {
        const int before = GetScrollPos(bar);
        // The bar limits the position to its range, so the distance is taken from what it reads
        // afterwards. From 290 a page down asks for 390 and gets 300: moved is -10 and the picture
        // shifts up by 10. At the end of the range moved is 0 and nothing is redrawn. The position
        // must be set before the strip laid bare is painted, because OnPaint reads it.
        SetScrollPos(bar, position);
        const int moved = before - GetScrollPos(bar);
        if (moved) ScrollWindow(bar == SB_HORZ ? moved : 0, bar == SB_VERT ? moved : 0);
    }
};

// The up-down control 202 takes the item before it as its buddy (UDS_AUTOBUDDY), so it must stay
// directly after edit box 201. RangeDialog finds 201, 202 and 203 by number; 0xFFFF marks labels
// nobody looks up.
DialogTemplate rangeDialog()
{
    DialogTemplate t;
    t.caption = u"Copy patches";
    t.cx = 150, t.cy = 70;
    t.items = {
        {WC_STATIC, u"From:", 0xFFFF, 8, 10, 30, 10, SS_LEFT},
        {WC_EDIT, u"1", 201, 40, 8, 40, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {UPDOWN_CLASS, u"", 202, 0, 0, 10, 13,
         UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
        {WC_STATIC, u"To:", 0xFFFF, 8, 28, 30, 10, SS_LEFT},
        {WC_EDIT, u"8", 203, 40, 26, 40, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {WC_BUTTON, u"OK", IDOK, 20, 50, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {WC_BUTTON, u"Cancel", IDCANCEL, 80, 50, 50, 14, WS_TABSTOP},
    };
    return t;
}

class RangeDialog : public CDialog
{
public:
    RangeDialog(CWnd* parent) : CDialog(rangeDialog(), parent) {}
    // Filled in OnOK, so they stay empty when the dialog is cancelled.
    CString from, to;

protected:
    BOOL OnInitDialog() override
    {
        static_cast<CSpinButtonCtrl*>(GetDlgItem(202))->SetRange32(1, 128);
        return TRUE;
    }
    void OnOK() override
    {
        // The texts are copied before the base class ends the dialog, because the caller reads
        // them after DoModal, when the edit boxes are gone.
        GetDlgItem(201)->GetWindowText(from);
        GetDlgItem(203)->GetWindowText(to);
        CDialog::OnOK();
    }
};

class ControlsPanel : public CWnd
{
public:
    // Runs before the members are destroyed, so the child windows go with their parent while the
    // control objects still exist.
    ~ControlsPanel() override { DestroyWindow(); }

    bool build(CWnd* root, int width, int height)
    {
        const LPCTSTR panelClass =
            AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
        if (!Create(panelClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, width, height),
                    root, 10))
            return false;
        const DWORD child = WS_CHILD | WS_VISIBLE;
        // The chain stops at the first control that cannot be made. Its order counts: voicesSpin_
        // takes the window made just before it as its buddy, so voices_ must come right before it,
        // and UDS_ALIGNRIGHT then moves it to that box's right edge, whatever its own rectangle
        // says. The height given to waveform_ includes its open list.
        bool made =
            apply_.Create(u"Apply", child | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(20, 20, 110, 46), this,
                          kApply) &&
            browse_.Create(u"", child | BS_OWNERDRAW, CRect(120, 23, 140, 43), this, kBrowse) &&
            browse_.LoadBitmaps(IDB_BROWSE_BTNU) &&
            waveform_.Create(child | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(20, 60, 160, 180),
                             this, kWaveform) &&
            cutoff_.Create(child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, CRect(20, 96, 160, 118), this,
                           kCutoff) &&
            notes_.Create(child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                              ES_AUTOHSCROLL | ES_WANTRETURN,
                          CRect(20, 128, 160, 208), this, kNotes) &&
            presets_.Create(child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY,
                            CRect(180, 20, 300, 120), this, kPresets) &&
            label_.Create(u"Level, voices and a window that scrolls:", child | SS_LEFT,
                          CRect(180, 128, 300, 160), this) &&
            level_.Create(child | WS_TABSTOP | TBS_VERT | TBS_AUTOTICKS, CRect(320, 20, 350, 120), this,
                          kLevel) &&
            voices_.Create(child | WS_BORDER | WS_TABSTOP, CRect(180, 170, 250, 192), this, kVoices) &&
            voicesSpin_.Create(child | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                               CRect(0, 0, 18, 22), this, kVoicesSpin) &&
            pane_.Create(AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), u"",
                         child | WS_BORDER | WS_HSCROLL | WS_VSCROLL, CRect(360, 20, 470, 130), this, 0) &&
            dialog_.Create(u"Dialog...", child | WS_TABSTOP, CRect(360, 140, 470, 166), this, kDialog) &&
            ask_.Create(u"Ask...", child | WS_TABSTOP, CRect(360, 176, 470, 202), this, kAsk);
        if (!made) return false;
        // Needs the bitmap loaded above; the button takes the picture's size in place of the
        // rectangle it was made with.
        browse_.SizeToContent();
        for (const char16_t* wave : {u"Sine", u"Saw", u"Square", u"Triangle"})
            waveform_.AddString(wave);
        waveform_.SetCurSel(0);
        cutoff_.SetWindowText(u"Cutoff 440 Hz");
        cutoff_.SetMargins(1, 1);
        notes_.SetWindowText(u"A multi-line box:\r\nEnter starts a line,\r\nthe bar scrolls.");
        for (int i = 1; i <= 12; ++i)
            presets_.AddString(CString("Preset " + std::to_string(i)));
        presets_.SetCurSel(0);
        level_.SetRange(0, 100);
        level_.SetTicFreq(10);
        // The range comes before the position so that 8 lies inside it; UDS_SETBUDDYINT writes the
        // number into voices_.
        voicesSpin_.SetRange32(1, 128);
        voicesSpin_.SetPos32(8);
        // Stays last: setting the text of cutoff_ can send EN_CHANGE, which OnCommand turns into a
        // status of its own.
        setStatus(u"Ready");
        return true;
    }

protected:
    void OnPaint() override
    {
        CPaintDC dc(this);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(20, 290, status_);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        // The low word is the control's id and the high word what happened to it. Both are
        // compared, as one control sends several codes, a list its focus changes among them.
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kApply && code == BN_CLICKED) setStatus(u"Apply clicked");
        if (id == kBrowse && code == BN_CLICKED) setStatus(u"Browse clicked");
        if (id == kWaveform && code == CBN_SELCHANGE)
        {
            CString wave;
            waveform_.GetLBText(waveform_.GetCurSel(), wave);
            setStatus(u"Waveform: " + wave);
        }
        if (id == kPresets && code == LBN_SELCHANGE)
        {
            CString preset;
            presets_.GetText(presets_.GetCurSel(), preset);
            setStatus(u"Chosen: " + preset);
        }
        if (id == kCutoff && code == EN_CHANGE)
        {
            CString text;
            cutoff_.GetWindowText(text);
            setStatus(u"Text: " + text);
        }
        if (id == kDialog && code == BN_CLICKED)
        {
            RangeDialog dialog(this);
            // Waits in the dialog's own message loop; messages for this panel are still handled
            // meanwhile.
            const INT_PTR answer = dialog.DoModal();
            setStatus(answer == IDOK ? u"Copy " + dialog.from + u" to " + dialog.to
                                     : CString(u"Dialog cancelled"));
        }
        if (id == kAsk && code == BN_CLICKED)
            setStatus(AfxMessageBox(u"Keep the changes?", MB_YESNO | MB_ICONQUESTION) == IDYES
                          ? u"Answer: Yes"
                          : u"Answer: No");
        return TRUE;
    }
    void OnVScroll(UINT code, UINT position, CWnd* bar) override
    {
        // A vertical track bar and an up-down control both send WM_VSCROLL. The level is asked of
        // the control because line and page steps carry no position, and TB_ENDTRACK is passed
        // over as the movement before it has been told already.
        if (bar == &level_ && code != TB_ENDTRACK)
            setStatus(CString("Level " + std::to_string(level_.GetPos())));
        if (bar == &voicesSpin_ && code == SB_THUMBPOSITION)
            setStatus(CString("Voices " + std::to_string(int(position))));
        Default();
    }

private:
    void setStatus(const CString& text)
    {
        status_ = text;
        // Just the strip around the text at y = 290 is drawn again. OnPaint does not fill it; the
        // old text is erased by the brush of the class registered in build().
        CRect line(0, 280, 480, 320);
        InvalidateRect(&line);
    }

    CButton apply_, dialog_, ask_;
    CBitmapButton browse_;
    CComboBox waveform_;
    CEdit cutoff_, notes_, voices_;
    CListBox presets_;
    CStatic label_;
    CSliderCtrl level_;
    CSpinButtonCtrl voicesSpin_;
    ScrollPane pane_;
    CString status_ = u"Ready";
};
} // namespace

std::unique_ptr<CWnd> makeControlsPanel(CWnd* root, int width, int height)
{
    auto panel = std::make_unique<ControlsPanel>();
    // On failure the panel is destroyed here, and its destructor takes away the windows made so
    // far.
    if (!panel->build(root, width, height)) return nullptr;
    return panel;
}
