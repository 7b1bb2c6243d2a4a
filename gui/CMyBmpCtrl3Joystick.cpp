/*
 * Moves a knob over a pad in two dimensions: a drag changes x_ and y_ and writes them to their
 * pins, whose callbacks redraw. GetImageOrigin turns both into the knob's place, which the base
 * control uses for painting and hit testing. The capture that DoMouseMove needs is taken by the
 * base's press handling.
 */
#include "gui/BitmapControlParts.h"
#include "gui/CMyBmpCtrl3.h"

#include <algorithm>

namespace
{
// The whole way from 0 to 1 takes 200 pixels of movement, or 1000 with Ctrl, whatever the pad's
// size.
constexpr float kJoystickSpeed = 0.005f;
constexpr float kFineJoystickSpeed = 0.001f;
} // namespace

CMyBmpCtrl3Joystick::CMyBmpCtrl3Joystick() : CMyBmpCtrl3(u"joystick_knob")
{
    SetFlags(kAddedFlags, true);
    positionX_.Init(this, kPositionX,
                    new GuiPinUpdateDelegate_A(this, &CMyBmpCtrl3Joystick::OnPositionXChanged));
    positionY_.Init(this, kPositionY,
                    new GuiPinUpdateDelegate_A(this, &CMyBmpCtrl3Joystick::OnPositionYChanged));
    positionX_.SetValueFromText(u"");
    positionY_.SetValueFromText(u"");
}

CVisualOb* ks::gui::makeImageJoystick(Module_Info*)
{
    return new CMyBmpCtrl3Joystick();
}

CSize CMyBmpCtrl3Joystick::Measure(int maxWidth, int maxHeight)
{
    LoadImage();
    const CSize knob = image_ ? image_->GetPaddedFrameSize() : CSize(20, 20);
    // The pad takes the size offered, between the knob's size and twice it.
    auto keep = [](int offered, int size)
    {
        // A 40-pixel knob offered 30, 60 or 200 gives 40, 60 or 80. The inner max keeps the bounds
        // in order for a negative size, as std::clamp requires.
        return ks::gui::saturate32(
            std::clamp<int64_t>(offered, size, std::max<int64_t>(size, 2 * int64_t(size))));
    };
    measured_ = CSize(keep(maxWidth, knob.cx), keep(maxHeight, knob.cy));
    return measured_;
}

CPoint CMyBmpCtrl3Joystick::GetImageOrigin()
{
    if (!image_) return CPoint(0, 0);
    const CRect r = GetRect();
    const CSize knob = image_->GetPaddedFrameSize();
    const CPoint pad = image_->GetPaddingOffset();
    // X runs left to right, Y bottom to top.
    const double x = double(int64_t(r.Width()) - knob.cx) * x_;
    // Only the room beside the knob counts: a pad 100 high with a knob of 40 leaves 60, so y_ = 1
    // gives 0 (top) and y_ = 0 gives 60.
    const double y = (1.0 - double(y_)) * double(int64_t(r.Height()) - knob.cy);
    return CPoint(ks::gui::saturate32(int64_t(x) + pad.x), ks::gui::saturate32(int64_t(y) + pad.y));
}

void CMyBmpCtrl3Joystick::DoMouseMove(UINT flags, int x, int y)
{
    if (GetCaptureObject() != this) return;
    const CPoint from = GetMousePoint();
    SetMousePoint(CPoint(x, y));
    const float speed = (flags & MK_CONTROL) ? kFineJoystickSpeed : kJoystickSpeed;
    const float nx = ks::gui::clampUnit(x_ + float(x - from.x) * speed);
    // Window y grows downwards, hence the minus: moving 20 pixels up adds 0.1.
    const float ny = ks::gui::clampUnit(y_ - float(y - from.y) * speed);
    if (nx != x_)
    {
        x_ = nx;
        positionX_.SetValue(nx);
        positionX_.NotifyUpdate();
    }
    if (ny != y_)
    {
        y_ = ny;
        positionY_.SetValue(ny);
        positionY_.NotifyUpdate();
    }
}

void CMyBmpCtrl3Joystick::OnPositionXChanged()
{
    x_ = ks::gui::clampUnit(positionX_.GetValue());
    // Forced, because x_ moves the origin and not the offset; an unforced call would see no change
    // and skip the redraw.
    RecomputeOffset(true);
}

void CMyBmpCtrl3Joystick::OnPositionYChanged()
{
    y_ = ks::gui::clampUnit(positionY_.GetValue());
    RecomputeOffset(true);
}
