/*
 * Turns presses, drags, wheel notches and keys into a position of 0..1 and shows it as part of a
 * skin image. The input methods hand a new position to SetValue, which stores it and, when the
 * control is open, writes the position pin and notifies it. OnPositionPinChanged takes the pin's
 * value back, and RecomputeOffset turns it into offset_, the place in the image that painting and
 * hit testing use. A pin value counts only once an image is loaded, so Open begins with LoadImage.
 */
#include "gui/CMyBmpCtrl3.h"

#include "document/EnumList.h"
#include "gui/BitmapControlParts.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinInfo.h"

#include <cmath>

using ks::gui::AnimDescription;

namespace
{
// Position 0..1: 0.005 a pixel (0.001 with Ctrl).
constexpr ks::gui::PositionRules kBmpCtrl3Rules{1.0f, 0.005f, 0.001f, 0.9f, 0.1f, true};
constexpr int kMenuItemGroup = 101;
// Upper limit both for building the menu and for accepting its commands; with the first command at
// 41301, the entry values 0..498 fit.
constexpr int kLastMenuSelection = 41799;
const CSize kNoImageSize(20, 20);
} // namespace

CMyBmpCtrl3::CMyBmpCtrl3(const char16_t* defaultImage)
{
    SetFlags(kInitialFlags, true);
    position_.Init(this, kAnimationPosition,
                   new GuiPinUpdateDelegate_A(this, &CMyBmpCtrl3::OnPositionPinChanged));
    filename_.Init(this, kFilename, new GuiPinUpdateDelegate_A(this, &CMyBmpCtrl3::OnFilenamePinChanged));
    hint_.Init(this, kHint, nullptr);
    menuItems_.Init(this, kMenuItems, nullptr);
    menuSelection_.Init(this, kMenuSelection, nullptr);
    mouseDownOut_.Init(this, kMouseDownOut, nullptr);
    mouseDownIn_.Init(this, kMouseDownIn, nullptr);
    frameCountIn_.Init(this, kFrameCountIn, nullptr);
    frameCountOut_.Init(this, kFrameCountOut, nullptr);
    // The registration's defaults, until a design connects the pins or gives them values.
    position_.SetValueFromText(u"");
    filename_.SetValueFromText(defaultImage);
    hint_.SetValueFromText(u"");
    menuItems_.SetValueFromText(u"");
    menuSelection_.SetValueFromText(u"");
    mouseDownIn_.SetValueFromText(u"");
    frameCountIn_.SetValueFromText(u"");
}

CMyBmpCtrl3::~CMyBmpCtrl3() = default;

CVisualOb* ks::gui::makeImage2(Module_Info*)
{
    return new CMyBmpCtrl3();
}

CString CMyBmpCtrl3::GetHint()
{
    return hint_.GetValue();
}

int32_t CMyBmpCtrl3::GetMode() const
{
    return image_ ? image_->GetDescription().mode : AnimDescription::kNone;
}

bool CMyBmpCtrl3::IsInteractive()
{
    return image_ && image_->GetDescription().type != AnimDescription::kBarGraph &&
           image_->GetDescription().mode != AnimDescription::kNone;
}

void CMyBmpCtrl3::AddContextMenuItems(IContextMenuBuilder& builder, int x, int y)
{
    CPaintObject::AddContextMenuItems(builder, x, y);
    it_enum_list it(menuItems_.GetValue());
    for (it.First(); !it.IsDone(); it.Next())
    {
        const enum_entry* entry = it.CurrentItem();
        // Only values whose command comes back here; a wide range list adds no endless menu.
        if (entry->value < 0 || entry->value > kLastMenuSelection - ks::gui::kFirstNumberedCommand) continue;
        builder.AddItem(this, ks::gui::kFirstNumberedCommand + entry->value, entry->text, kMenuItemGroup);
    }
}

void CMyBmpCtrl3::OnContextMenuCommand(int id, int x, int y)
{
    if (id < ks::gui::kFirstNumberedCommand || id > kLastMenuSelection)
    {
        CPaintObject::OnContextMenuCommand(id, x, y);
        return;
    }
    // A pulse: the choice, then back to 0.
    menuSelection_.SetValue(id - ks::gui::kFirstNumberedCommand);
    // Without the return to 0, choosing the same entry twice would write the same number twice,
    // with no change in between.
    menuSelection_.SetValue(0);
}

// ---- Image and offset ---------------------------------------------------------------------------------

void CMyBmpCtrl3::LoadImage()
{
    if (image_) return;
    const CString name = filename_.GetValue();
    if (!name.IsEmpty())
        if (SkinInfo* skin = GetSkin()) image_ = skin->GetBitmap(name, GetImageKind());
    // lastFrame is an index: 63 means 64 frames. The sum is made in 64 bits so that the largest
    // index does not overflow; no image counts as 0 frames.
    const int frameCount = image_ ? ks::gui::saturate32(int64_t(image_->GetDescription().lastFrame) + 1) : 0;
    const CSize size = image_ ? image_->GetPaddedFrameSize() : kNoImageSize;
    const CRect r = GetRect();
    SetRect(CRect(r.left, r.top, ks::gui::saturate32(int64_t(r.left) + size.cx),
                  ks::gui::saturate32(int64_t(r.top) + size.cy)));
    frameCountOut_.SetFrom(frameCount, nullptr);
    frameCountIn_.SetValue(frameCount);
}

int32_t CMyBmpCtrl3::ComputeOffset()
{
    if (!image_) return 0;
    const AnimDescription& d = image_->GetDescription();
    const float v = value_;
    // nearest(x): the integer part of x + 0.5, in 64 bits and saturated (descriptions may hold
    // anything).
    auto nearest = [](double x) { return ks::gui::saturate32(int64_t(std::clamp(x + 0.5, -9e18, 9e18))); };
    switch (d.type)
    {
    // For a range of 10 to 110 and a value of 0.25 the offset is 35, but 85 in vertical mode,
    // where a growing value runs towards rangeFirst.
    case AnimDescription::kSlider:
    {
        const float span = float(d.rangeSecond) - float(d.rangeFirst);
        if (d.mode == AnimDescription::kVertical) return nearest(float(d.rangeSecond) - span * v);
        return nearest(float(d.rangeFirst) + span * v);
    }
    // The value is rounded to a whole frame before it becomes a pixel row: with lastFrame 63,
    // frameHeight 40 and value 0.5, 31.5 rounds up to frame 32 and the offset is 1280.
    case AnimDescription::kKnob:
    {
        const int64_t frame = int64_t(std::floor(double(v) * d.lastFrame + 0.5));
        return ks::gui::saturate32(frame * d.frameHeight);
    }
    // With 10 segments, rangeSecond 4 and rangeFirst 2, a value of 0.5 gives 11 * 0.5 * 4 + 2 - 1
    // = 23.
    case AnimDescription::kBarGraph:
        // Single-precision products, not quantised to whole segments.
        return nearest((float(d.segmentCount) + 1.0f) * v * float(d.rangeSecond) + float(d.rangeFirst) -
                       1.0f);
    default:
        return 0;
    }
}

// `force` serves subclasses whose picture can change while the offset stays the same, as with a
// moved pad knob or a new tint.
void CMyBmpCtrl3::RecomputeOffset(bool force)
{
    const int32_t offset = ComputeOffset();
    const bool changed = offset != offset_;
    offset_ = offset;
    if (changed || force) Invalidate();
}

void CMyBmpCtrl3::OnPositionPinChanged()
{
    if (!image_) return;
    // Written straight to value_ and not through SetValue, so that a value coming from the pin is
    // not sent back to it.
    value_ = ks::gui::clampUnit(position_.GetValue());
    RecomputeOffset();
}

void CMyBmpCtrl3::OnFilenamePinChanged()
{
    if (!TestFlags(kOpen)) return;
    // Cleared first, since LoadImage does nothing while an image is held. offset_ belonged to the
    // old image and stays 0 if the new name finds none.
    image_ = CountedRef<CAnimBitmap>();
    offset_ = 0;
    LoadImage();
    if (image_) offset_ = ComputeOffset();
    Invalidate(true);
}

void CMyBmpCtrl3::SetValue(float x)
{
    x = ks::gui::clampUnit(x);
    if (x == value_) return;
    value_ = x;
    // A closed control only remembers the value and leaves the pin alone; once an image is loaded,
    // Open takes the pin's position instead.
    if (!TestFlags(kOpen)) return;
    position_.SetValue(x);
    position_.NotifyUpdate();
}

CPoint CMyBmpCtrl3::GetImageOrigin()
{
    return image_ ? image_->GetPaddingOffset() : CPoint(0, 0);
}

// ---- Visual object -------------------------------------------------------------------------------------

void CMyBmpCtrl3::Open()
{
    LoadImage();
    CPaintObject::Open();
    OnPositionPinChanged();
}

CSize CMyBmpCtrl3::Measure(int, int)
{
    // Loading here lets a layout that runs before Open know the image's size; the size offered is
    // ignored.
    LoadImage();
    measured_ = image_ ? image_->GetPaddedFrameSize() : kNoImageSize;
    return measured_;
}

bool CMyBmpCtrl3::HitTest(CPoint point)
{
    if (!CPaintObject::HitTest(point)) return false;
    if (!image_) return true;
    // The same origin and offset_ as in OnPaint, so that the area that reacts moves with the
    // picture drawn.
    const CPoint origin = GetImageOrigin();
    return ks::gui::hitsBitmapControl(*image_, point.x - origin.x, point.y - origin.y, offset_);
}

void CMyBmpCtrl3::OnPaint(CDC& dc)
{
    if (!image_)
    {
        const CRect r = GetClientRect();
        ks::gui::drawImagePlaceholder(dc, r.Width(), r.Height());
        return;
    }
    ks::gui::paintBitmapControl(dc, *image_, GetImageOrigin(), offset_, true);
}

// ---- Input ---------------------------------------------------------------------------------------------

void CMyBmpCtrl3::DoLButtonDown(UINT flags, int x, int y)
{
    // Reported also by display-only controls; each press anew, also after a release this control never
    // saw (a parameter's grab field takes it as the hand's press).
    mouseDownOut_.SetFrom(true, nullptr);
    // A pin still true from an earlier press is lowered first, so that the new press is a change
    // again.
    if (mouseDownIn_.GetValue()) mouseDownIn_.SetValue(false);
    mouseDownIn_.SetValue(true);
    if (image_ && !TestFlags(kDisplayOnly))
    {
        // DoMouseMove and DoLButtonUp act only while this control holds the capture, so without it
        // no drag can follow the press.
        SetCapture();
        switch (GetMode())
        {
        case AnimDescription::kClick:
            SetValue(value_ == 0.0f ? 1.0f : 0.0f);
            break;
        case AnimDescription::kStep:
            Step();
            break;
        default:
            SetMousePoint(CPoint(x, y));
            dragAccumulator_ = 0.0f;
            break;
        }
    }
    CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyBmpCtrl3::Step()
{
    const int64_t last = image_ ? image_->GetDescription().lastFrame : 0;
    // With a single frame there is nothing to step to, and the division by `last` below would be
    // by zero.
    if (last <= 0) return;
    for (int64_t i = 0; i <= last; ++i)
    {
        // The nearest frame plus one: with last = 3 and value 0.34, 1.02 rounds to 1 and k is 2,
        // so the value becomes 0.667. From frame 3 it wraps to 0.
        int64_t k = int64_t(std::floor(double(value_) * double(last) + 0.5)) + 1;
        if (k > last) k = 0;
        const int32_t before = offset_;
        const float was = value_;
        SetValue(float(double(k) / double(last)));
        // Done when the frame shown changes, or when the value no longer moves.
        if (offset_ != before || value_ == was) break;
    }
}

void CMyBmpCtrl3::DoLButtonUp(UINT, int, int)
{
    // Not passed to the parent.
    if (GetCaptureObject() != this) return;
    ReleaseCapture();
    mouseDownOut_.SetFrom(false, nullptr);
    mouseDownIn_.SetValue(false);
    // A momentary button springs back on release; a toggling one keeps its state until the next
    // press.
    if (GetMode() == AnimDescription::kClick && !toggle_) SetValue(0.0f);
}

void CMyBmpCtrl3::DoMouseMove(UINT flags, int x, int y)
{
    if (GetCaptureObject() != this) return;
    // Read before SetMousePoint overwrites it: each move counts only the distance since the last
    // one.
    const CPoint from = GetMousePoint();
    SetMousePoint(CPoint(x, y));
    if (const auto next =
            ks::gui::dragPosition(kBmpCtrl3Rules, GetMode(), value_, dragAccumulator_, GetRect().Size(), from,
                                  CPoint(x, y), (flags & MK_CONTROL) != 0))
        SetValue(*next);
}

bool CMyBmpCtrl3::OnWheel(UINT, int delta, int, int)
{
    if (!image_ || TestFlags(kDisplayOnly) || !IsInteractive()) return false;
    const auto next = ks::gui::wheelPosition(kBmpCtrl3Rules, GetMode(), delta, value_);
    if (!next) return false;
    TakeRun();
    SetValue(*next);
    return true;
}

void CMyBmpCtrl3::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    CPaintObject::DoKeyDown(key, repeat, flags);
    if (const auto next = ks::gui::keyPosition(kBmpCtrl3Rules, GetMode(), key, value_, toggle_))
    {
        if (ks::gui::isStepKey(key)) TakeRun();
        SetValue(*next);
    }
}

void CMyBmpCtrl3::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    CPaintObject::DoKeyUp(key, repeat, flags);
    if (GetMode() == AnimDescription::kClick && !toggle_ && key == VK_SPACE) SetValue(0.0f);
}
