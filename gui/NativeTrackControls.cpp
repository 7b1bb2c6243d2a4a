/*
 * Two native Windows controls are tied to a watched parameter here. Changes of the parameter
 * arrive through ParamWatcher and set the control's position, while the user's moves come back as
 * OCM_VSCROLL. On that message the slider writes the parameter itself, whereas the spin button
 * leaves the commit to its buddy edit box. Refreshes do nothing until the window exists, so Open
 * repeats them once it has been created.
 */
#include "gui/NativeTrackControls.h"

#include "gui/NativeEdits.h"
#include "patch/GenericParameter.h"
#include "platform/afx/Number.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr UINT kTrackBarId = 33;
constexpr UINT kUpDownId = 1023;
constexpr uint32_t kTrackBarFlags = 0x4;
// One step is 0.01 of the normalised value. The refresh and the OCM_VSCROLL handler both scale by
// this figure and must keep doing so, or a drag would not read back as the value shown.
constexpr int kTrackRange = 100;
constexpr int kTickFrequency = 10;
constexpr int kDefaultLowest = 1;
constexpr int kDefaultHighest = 128;

using ks::gui::parameterOf;
} // namespace

// ---- CMySliderCtrl -------------------------------------------------------------------------------------

CMySliderCtrl::CMySliderCtrl(const CRect& rect)
{
    SetFlags(kTrackBarFlags, true);
    CVisualOb::SetRect(rect);
}

CMySliderCtrl::~CMySliderCtrl()
{
    // Detached while this class is still whole, so that no notification reaches its refresh during
    // the teardown of the bases.
    ParamWatcher::Attach(nullptr);
}

void CMySliderCtrl::Open()
{
    if (createWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TBS_VERT | TBS_AUTOTICKS, kTrackBarId))
    {
        SetTicFreq(kTickFrequency);
        SetRange(0, kTrackRange);
        OnWatchedValueChanged();
    }
    NativeControl::Open();
}

void CMySliderCtrl::OnWatchedValueChanged()
{
    generic_parameter* parameter = parameterOf(*this);
    if (!parameter || !GetSafeHwnd()) return;
    // A vertical track has its minimum at the top, hence the subtraction: a normalised 0.25 gives
    // 100 - 25, position 75.
    SetPos(kTrackRange - int(std::lround(double(kTrackRange) * double(parameter->GetNormalized()))));
}

LRESULT CMySliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SETFOCUS:
    {
        const LRESULT result = CSliderCtrl::WindowProc(message, wParam, lParam);
        RequestFocus();
        return result;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The hand holds the value from the press, before the thumb moves or pages: what the host writes
        // meanwhile moves no thumb from under a still pointer, and the first move goes on from the value
        // held.
        if (generic_parameter* parameter = parameterOf(*this)) parameter->Grab(true);
        return CSliderCtrl::WindowProc(message, wParam, lParam);
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    {
        // The base class goes first, so that a scroll message it sends while ending the drag still
        // finds the parameter held. Losing the capture ends the hold as a release does.
        const LRESULT result = CSliderCtrl::WindowProc(message, wParam, lParam);
        if (generic_parameter* parameter = parameterOf(*this)) parameter->Grab(false);
        return result;
    }
    case WM_MOUSEWHEEL:
        // A turn of the wheel, and a run of the keys that move the thumb, is one touch of the slider.
        TakeRun();
        return CSliderCtrl::WindowProc(message, wParam, lParam);
    case WM_KEYDOWN:
        switch (wParam)
        {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            // Taken before the base class moves the thumb; other keys start no run.
            TakeRun();
            break;
        default:
            break;
        }
        return CSliderCtrl::WindowProc(message, wParam, lParam);
    case OCM_VSCROLL:
        // The inverse of the refresh: position 75 writes (100 - 75) / 100 = 0.25. With no
        // parameter the move is simply swallowed.
        if (generic_parameter* parameter = parameterOf(*this))
            parameter->SetNormalized(float(GetRangeMax() - GetPos()) / float(kTrackRange));
        return 0;
    default:
        return CSliderCtrl::WindowProc(message, wParam, lParam);
    }
}

// ---- CMySpinButtonCtrl ---------------------------------------------------------------------------------

CMySpinButtonCtrl::CMySpinButtonCtrl(const CRect& rect)
{
    CVisualOb::SetRect(rect);
}

CMySpinButtonCtrl::~CMySpinButtonCtrl()
{
    ParamWatcher::Attach(nullptr);
}

void CMySpinButtonCtrl::Open()
{
    if (createWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | UDS_ARROWKEYS | UDS_SETBUDDYINT, kUpDownId))
    {
        // The buddy is set before the position because, under UDS_SETBUDDYINT, the control writes
        // its position into the buddy's text.
        if (buddy_ && buddy_->GetSafeHwnd()) SetBuddy(buddy_);
        if (generic_parameter* parameter = parameterOf(*this))
        {
            // The range comes before the position, which the control clamps to the range in force.
            SetRange32(parameter->GetMinimum(), parameter->GetMaximum());
            OnWatchedValueChanged();
        }
        else
        {
            SetRange32(kDefaultLowest, kDefaultHighest);
            SetPos32(kDefaultLowest);
        }
    }
    NativeControl::Open();
}

CSize CMySpinButtonCtrl::GetPreferredSize()
{
    const CSize average = ks::gui::styleOf(*this, u"control_edit").GetAverageCharSize();
    return CSize(std::max(int(average.cx), 18), std::max(int(average.cy), 20));
}

void CMySpinButtonCtrl::OnWatchedValueChanged()
{
    generic_parameter* parameter = parameterOf(*this);
    if (parameter && GetSafeHwnd()) SetPos32(ks::parseInt32(parameter->GetValueText().view()));
}

void CMySpinButtonCtrl::OnWatchedEditableChanged()
{
    generic_parameter* parameter = parameterOf(*this);
    if (parameter && GetSafeHwnd()) EnableWindow(parameter->IsEditable());
}

LRESULT CMySpinButtonCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
        RequestFocus();
        return CSpinButtonCtrl::WindowProc(message, wParam, lParam);
    case OCM_VSCROLL:
        // The control has already put the new number into the buddy's text by the time this
        // message arrives, so only the commit is left.
        if (buddy_) buddy_->CommitText(false);
        return 0;
    default:
        return CSpinButtonCtrl::WindowProc(message, wParam, lParam);
    }
}
