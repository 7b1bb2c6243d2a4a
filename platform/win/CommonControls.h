#pragma once
// The common controls the panel uses, shaped like the class library's CSliderCtrl (a track bar)
// and CSpinButtonCtrl (an up-down control), in the window layer's flat look.
//
// Like the standard controls (StandardControls.h), each control's behaviour is its DefWindowProc,
// and it reports to its parent with the Win32 messages: a vertical control sends WM_VSCROLL, a
// horizontal one WM_HSCROLL, with the code in the low word of wParam, a position in the high word
// and the control in lParam, reflected back to the control as OCM_VSCROLL / OCM_HSCROLL when the
// parent leaves it to its default step. Create with a null class name; a dialog template names
// them "msctls_trackbar32" and "msctls_updown32". GUI side only.

#include "platform/win/CWnd.h"
#include "platform/win/ControlTypes.h"

#include <memory>

/// A track bar: a thumb on a channel between a minimum and a maximum position (0..100 at first).
/// A vertical one (TBS_VERT) has its minimum at the top. The thumb follows a drag (TB_THUMBTRACK
/// with each new position, TB_THUMBPOSITION where it is let go); a press on the channel beside it
/// moves a page towards the press (TB_PAGEUP, TB_PAGEDOWN, repeated while held); Up and Left, Down
/// and Right move a line (TB_LINEUP, TB_LINEDOWN), Page Up and Page Down a page, Home and End to
/// the ends (TB_TOP, TB_BOTTOM); a wheel notch away from the user moves a line up, towards the
/// user a line down; each press, key or wheel turn ends with TB_ENDTRACK. The position changes
/// before the notification. TBS_AUTOTICKS draws a tick at every tick-frequency step.
class CSliderCtrl : public CWnd
{
public:
    ~CSliderCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    /// Kept within the range.
    void SetPos(int position);
    int GetPos() const;
    void SetTicFreq(int frequency);
    /// Ticks drawn, the two ends included.
    UINT GetNumTics() const;
    int SetPageSize(int size);
    int GetPageSize() const;
    int SetLineSize(int size);
    int GetLineSize() const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Geometry;
    Geometry geometry() const;
    void move(UINT code, int position);
    void notify(UINT code);
    void paint();
    int minimum_ = 0, maximum_ = 100, position_ = 0;
    int line_ = 1, page_ = 20, frequency_ = 1;
    bool dragging_ = false, paging_ = false;
    int grab_ = 0;
};

/// An up-down control: two arrows that step a position within a range (lower to upper, 100 to 0 at
/// first, as Win32 has it); the up (or right) arrow steps towards the upper end. Each step asks the
/// parent first with UDN_DELTAPOS (a non-zero answer refuses it), then sends SB_THUMBPOSITION with
/// the new position; the release sends SB_ENDSCROLL. A held arrow repeats. UDS_WRAP goes round at
/// the ends, else a step stops there. A buddy window (SetBuddy, or the previous sibling with
/// UDS_AUTOBUDDY) is placed beside it with UDS_ALIGNRIGHT / UDS_ALIGNLEFT, shows the position as its
/// text with UDS_SETBUDDYINT (thousands separated unless UDS_NOTHOUSANDS) and is read back before
/// each step, and with UDS_ARROWKEYS its Up and Down keys step the control.
class CSpinButtonCtrl : public CWnd
{
public:
    ~CSpinButtonCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr) override;
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    /// Answers the previous position.
    int SetPos(int position) { return SetPos32(position); }
    int SetPos32(int position);
    /// The position, read from the buddy first; `error` when the buddy's text is no number in range.
    int GetPos32(BOOL* error = nullptr) const;
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void step(int direction);
    void readBuddy(BOOL* error);
    void writeBuddy();
    void placeBuddy();
    void paint();
    int lower_ = 100, upper_ = 0, position_ = 0;
    std::weak_ptr<ks::win::WindowData> buddy_;
    /// -1 the lower arrow held, 1 the upper one, 0 none.
    int held_ = 0;
};
