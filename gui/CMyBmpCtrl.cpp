/*
 * Shows a value in percent as a part of a skin picture and changes it by mouse, wheel and keys.
 * Input handlers work out a new percentage and pass it to SetValue. With a mapper, SetValue hands
 * on the position as 0..1 and leaves the offset alone; SetNormalisedValue is the way back in that
 * updates the picture. Without a mapper the offset is recomputed directly. Painting uses the
 * stored offset_, so a change of value shows only once that has been recomputed, and the control
 * has to be open for it.
 */
#include "gui/CMyBmpCtrl.h"

#include "gui/BitmapControlParts.h"
#include "gui/SkinInfo.h"

#include <algorithm>
#include <cmath>

using ks::gui::AnimDescription;

namespace
{
// Percent: 0.5 a pixel (0.1 with Ctrl); Ctrl slows only the vertical drag of a rotary knob.
constexpr ks::gui::PositionRules kRules{100.0f, 0.5f, 0.1f, 0.75f, 0.25f, false};
} // namespace

CMyBmpCtrl::CMyBmpCtrl(const CString& imageName, control_mapper_bmc* mapper)
    : imageName_(imageName), mapper_(mapper)
{
    SetFlags(kInitialFlags, true);
    if (mapper_) mapper_->SetControl(this);
}

CMyBmpCtrl::~CMyBmpCtrl()
{
    // Undoes the constructor's registration, so that the mapper is told before the control it was
    // given disappears.
    if (mapper_) mapper_->SetControl(nullptr);
}

CString CMyBmpCtrl::GetHint()
{
    return mapper_ ? mapper_->GetHint() : CString();
}

int32_t CMyBmpCtrl::mode() const
{
    return image_ ? image_->GetDescription().mode : AnimDescription::kNone;
}

bool CMyBmpCtrl::IsInteractive()
{
    return !image_ || (image_->GetDescription().type != AnimDescription::kBarGraph &&
                       image_->GetDescription().mode != AnimDescription::kNone);
}

void CMyBmpCtrl::OnContextMenuCommand(int id, int, int)
{
    if (mapper_) mapper_->OnMenuCommand(GetViewMode(), id);
}

// ---- Image and offset ---------------------------------------------------------------------------------

void CMyBmpCtrl::loadImage()
{
    // A failed lookup is not remembered: while image_ is null, each call from measuring or opening
    // tries the skin again.
    if (image_) return;
    if (SkinInfo* skin = GetSkin()) image_ = skin->GetBitmap(imageName_, 0);
}

CSize CMyBmpCtrl::GetPreferredSize()
{
    loadImage();
    return image_ ? image_->GetPaddedFrameSize() : CSize(20, 20);
}

CSize CMyBmpCtrl::Measure(int, int)
{
    measured_ = GetPreferredSize();
    return measured_;
}

int32_t CMyBmpCtrl::ComputeOffset()
{
    if (!image_) return 0;
    const AnimDescription& d = image_->GetDescription();
    // Adding 0.5 and truncating rounds to a whole percent, so 49.6 becomes 50. The inner clamp
    // comes before the cast because converting a double too large for int64_t is undefined.
    const int64_t pc = std::clamp<int64_t>(int64_t(std::clamp(double(value_) + 0.5, -1e9, 1e9)), 0, 100);
    const double n = std::clamp(double(value_) * 0.01, 0.0, 1.0);
    const int64_t L = d.lastFrame, H = d.frameHeight, A = d.rangeFirst, B = d.rangeSecond;
    switch (d.type)
    {
    case AnimDescription::kSlider:
        // A vertical slider counts back from the second range value, so a higher value lies
        // further up. With A = 0, B = 50 and 25 percent the offset is 50 - 12.5, cut to 37; the
        // horizontal form below gives 12.
        if (d.mode == AnimDescription::kVertical)
            return ks::gui::saturate32(int64_t(B - double(B - A) * pc * 0.01));
        return ks::gui::saturate32(int64_t(A + double(B - A) * pc * 0.01));
    case AnimDescription::kKnob:
    {
        // Integer division picks the nearest frame before the multiplication turns it into a row:
        // with L = 9, H = 64 and 50 percent, (450 + 50) / 100 = 5 and the offset is 320.
        if (turnScale_ == 0.0f) return ks::gui::saturate32((L * pc + 50) / 100 * H);
        // A knob that turns round: the frame wraps from the last to the first.
        float t = turnScale_ * (mapper_ ? mapper_->GetPosition() : 0.0f) + turnOffset_;
        // Brings the position back by at most one turn; whatever still lies outside 0..1 is
        // clamped.
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;
        t = ks::gui::clampUnit(t);
        // L + 1 frames share the full turn, so the end of the turn is frame 0 again. With L = 9, t
        // = 0.97 gives 10.2, cut to 10, which is past the last frame and becomes 0.
        int64_t frame = int64_t(double(L + 1) * t + 0.5);
        if (frame > L) frame = 0;
        return ks::gui::saturate32(frame * H);
    }
    case AnimDescription::kBarGraph:
        // Uses the unrounded fraction and cuts it to whole segments. With 5 segments, B = 8 and A
        // = 2, half the range gives 3 * 8 + 2 - 1 = 25; the sixth step is reached only at full
        // value.
        return ks::gui::saturate32(int64_t(double(d.segmentCount + int64_t(1)) * n) * B + A - 1);
    default:
        return 0;
    }
}

void CMyBmpCtrl::recomputeOffset()
{
    const int32_t offset = ComputeOffset();
    // Different values can select the same part of the picture, and then no repaint is requested.
    if (offset == offset_) return;
    offset_ = offset;
    Invalidate();
}

// Does not write to the mapper, so a mapper may call it from within SetPosition without starting a
// loop. Before opening only the value is stored.
void CMyBmpCtrl::SetNormalisedValue(float x)
{
    value_ = 100.0f * x;
    if (TestFlags(kOpen)) recomputeOffset();
}

void CMyBmpCtrl::SetValue(float percent)
{
    if (percent == value_) return;
    value_ = percent;
    // A value set before opening reaches neither mapper nor offset, and Open replaces it with the
    // mapper's position if there is one.
    if (!TestFlags(kOpen)) return;
    if (mapper_)
        mapper_->SetPosition(percent * 0.01f);
    else
        recomputeOffset();
}

// ---- Visual object -------------------------------------------------------------------------------------

void CMyBmpCtrl::Open()
{
    loadImage();
    if (!image_) return;
    if (mapper_) value_ = mapper_->GetPosition() * 100.0f;
    CPaintObject::Open();
    offset_ = ComputeOffset();
}

void CMyBmpCtrl::OnPaint(CDC& dc)
{
    if (!TestFlags(kOpen) || !image_) return;
    ks::gui::paintBitmapControl(dc, *image_, image_->GetPaddingOffset(), offset_, false);
}

// ---- Input ---------------------------------------------------------------------------------------------

void CMyBmpCtrl::DoLButtonDown(UINT flags, int x, int y)
{
    if (image_ && !TestFlags(kDisplayOnly))
    {
        SetCapture();
        // The hand holds the value from the press, still or moving.
        if (mapper_) mapper_->Grab(true);
        switch (mode())
        {
        case AnimDescription::kClick:
            // With toggle_ a press flips between 0 and 100; without it the press gives 100 and the
            // button release gives 0.
            SetValue(toggle_ && value_ != 0.0f ? 0.0f : 100.0f);
            break;
        case AnimDescription::kStep:
            step();
            break;
        default:
            // The first move is measured from this point, and clearing the accumulator keeps an
            // earlier rotary drag from influencing this one.
            SetMousePoint(CPoint(x, y));
            dragAccumulator_ = 0.0f;
            break;
        }
    }
    CPaintObject::DoLButtonDown(flags, x, y);
}

// Moves to the next frame and wraps after the last. With last = 3 the values run 0, 33, 66, 100,
// 0: at 33, (99 + 50) / 100 + 1 = 2, and 2 * 100 / 3 = 66. The loop goes on to further frames when
// the mapper's answer changes the value but not the frame shown.
void CMyBmpCtrl::step()
{
    const int64_t last = image_ ? image_->GetDescription().lastFrame : 0;
    if (last <= 0) return;
    const float p0 = std::trunc(value_);
    // At most one round of the frames: a mapper that does not call back moves no offset.
    for (int64_t i = 0; i <= last; ++i)
    {
        const int64_t t = std::min<int64_t>(int64_t(std::max(value_, 0.0f)), 100);
        int64_t k = (t * last + 50) / 100 + 1;
        if (k > last) k = 0;
        const int32_t before = offset_;
        const float was = value_;
        SetValue(float(k * 100 / last));
        // Done when the frame shown changes, or when the value no longer moves.
        if (value_ == p0 || offset_ != before || value_ == was) break;
    }
}

void CMyBmpCtrl::DoLButtonUp(UINT, int, int)
{
    // Not passed to the parent.
    if (GetCaptureObject() != this) return;
    ReleaseCapture();
    // The return to 0 is sent before the grab ends, so it still belongs to the same hold.
    if (mode() == AnimDescription::kClick && !toggle_) SetValue(0.0f);
    if (mapper_) mapper_->Grab(false);
}

void CMyBmpCtrl::DoMouseMove(UINT flags, int x, int y)
{
    if (GetCaptureObject() != this) return;
    // Has to be read before the new point is stored: each move is measured from the previous one,
    // not from the press.
    const CPoint from = GetMousePoint();
    SetMousePoint(CPoint(x, y));
    if (const auto next = ks::gui::dragPosition(kRules, mode(), value_, dragAccumulator_, GetRect().Size(),
                                                from, CPoint(x, y), (flags & MK_CONTROL) != 0))
        SetValue(*next);
}

bool CMyBmpCtrl::OnWheel(UINT, int delta, int, int)
{
    if (!image_ || TestFlags(kDisplayOnly) || !IsInteractive()) return false;
    const auto next = ks::gui::wheelPosition(kRules, mode(), delta, value_);
    if (!next) return false;
    // Reached only when the wheel yields a position, so a turn the control refuses starts no run.
    TakeRun();
    SetValue(*next);
    return true;
}

void CMyBmpCtrl::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (const auto next = ks::gui::keyPosition(kRules, mode(), key, value_, toggle_))
    {
        // The space bar also yields a position here but is not a step key, so it takes no run.
        if (ks::gui::isStepKey(key)) TakeRun();
        SetValue(*next);
    }
    CPaintObject::DoKeyDown(key, repeat, flags);
}

void CMyBmpCtrl::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    // The key counterpart of the button release: without toggle_, letting go of the space bar
    // returns the value to 0.
    if (mode() == AnimDescription::kClick && !toggle_ && key == VK_SPACE) SetValue(0.0f);
    CPaintObject::DoKeyUp(key, repeat, flags);
}
