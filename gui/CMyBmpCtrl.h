#pragma once
// CMyBmpCtrl: a skinned bitmap control whose position is a percentage (0..100), bound to a value
// through the control mapper it owns (gui/ControlMapper.h): the list control shows its list as a
// knob with it.
//
// What it draws: the image it was made with, opaque or keyed (a knob frame, a slider handle, a bar
// graph's lit rows). What it takes: presses (click, step or the start of a drag), linear and rotary
// drags, arrow and space keys, the wheel. What it moves: the mapper's position; the display follows when the
// mapper calls back SetNormalisedValue. Without an image it stays closed and draws nothing. GUI side
// only.

#include "gui/CAnimBitmap.h"
#include "gui/CPaintObject.h"
#include "gui/ReferenceCounted.h"
#include "gui/ControlMapper.h"

#include <memory>

class CMyBmpCtrl : public CPaintObject, public IMappedBitmapControl
{
public:
    static constexpr uint32_t kDisplayOnly = 0x40;
    static constexpr uint32_t kInitialFlags = 0x8E004;

    /// `mapper` (may be null) is owned from now on and serves this control.
    CMyBmpCtrl(const CString& imageName, control_mapper_bmc* mapper);
    ~CMyBmpCtrl() override;

    /// The mapper's hint.
    CString GetHint() override;
    bool CanTakeFocus() override { return true; }
    /// No image, or a type other than a bar graph with a mouse response other than "none".
    bool IsInteractive() override;
    /// To the mapper, with the view mode.
    void OnContextMenuCommand(int id, int x, int y) override;
    /// Loads the image; without one the control stays closed. Then the mapper's position is shown.
    void Open() override;
    /// The image's padded frame size (20 x 20 without image).
    CSize GetPreferredSize() override;
    CSize Measure(int maxWidth, int maxHeight) override;
    void DoKeyDown(UINT key, UINT repeat, UINT flags) override;
    void DoKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnPaint(CDC& dc) override;
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    void DoMouseMove(UINT flags, int x, int y) override;
    /// A knob or slider (linear and rotary modes) turns by its arrow keys' step a notch.
    bool OnWheel(UINT flags, int delta, int x, int y) override;

    /// The mapper's call: value = 100 x; when open the offset follows (redrawn when it changed).
    void SetNormalisedValue(float x) override;
    /// A different percentage: given to the mapper when open (without mapper shown at once).
    void SetValue(float percent);
    float GetValue() const { return value_; }
    int32_t GetOffset() const { return offset_; }
    int32_t ComputeOffset();
    void SetToggle(bool on) { toggle_ = on; }
    /// A knob whose frame follows the mapper's position x `scale` + `offset`, wrapping around.
    void SetTurn(float offset, float scale) { turnOffset_ = offset, turnScale_ = scale; }
    CAnimBitmap* GetImage() const { return image_.get(); }
    control_mapper_bmc* GetMapper() const { return mapper_.get(); }

private:
    void loadImage();
    int32_t mode() const;
    void recomputeOffset();
    void step();

    CountedRef<CAnimBitmap> image_;
    CString imageName_;
    std::unique_ptr<control_mapper_bmc> mapper_;
    float value_ = 0.0f;
    int32_t offset_ = 0;
    float dragAccumulator_ = 0.0f;
    bool toggle_ = false;
    float turnOffset_ = 0.0f;
    float turnScale_ = 0.0f;
};
