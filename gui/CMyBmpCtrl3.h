#pragma once
// CMyBmpCtrl3: a skinned bitmap control whose position (0..1) lives in GUI pins: the panel module
// "Image2" and the widget of the slider, LED and peak-meter controls. Its subclasses are the joystick
// pad (CMyBmpCtrl3Joystick, "ImageJoystick") and the tinted lamp (CMyBmpCtrl3Tinted, "ImageTinted").
//
// What it draws: the image named by the "Filename" pin (a knob frame, a slider handle or a bar
// graph's lit rows, gui/BitmapControlParts.h), or a grey placeholder without one. What it takes:
// presses (click, step or the start of a drag), linear and rotary drags, arrow and space keys, the
// wheel, and the entries of its "Menu Items" pin in its context menu. What it moves: "Animation Position",
// and it reports presses on "Mouse Down", the image's frame count on "Frame Count" and a menu choice as a
// pulse on "Menu Selection".
//
// Input pins not connected by a design hold private values with their defaults, so the control
// works on its own. The image is a counted reference to the skin's cached image, released with the
// control or when the file name changes. GUI side only.

#include "gui/CAnimBitmap.h"
#include "gui/CPaintObject.h"
#include "gui/ReferenceCounted.h"
#include "gui/GuiPin.h"

class Module_Info;

class CMyBmpCtrl3 : public CPaintObject, public HasGuiPins
{
public:
    /// Visual flag of indicators (LED, peak meter): presses change nothing.
    static constexpr uint32_t kDisplayOnly = 0x40;
    static constexpr uint32_t kInitialFlags = 0x8C404;

    enum PinIndex : int
    {
        kAnimationPosition = 0,
        kFilename = 1,
        kHint = 2,
        kMenuItems = 3,
        kMenuSelection = 4,
        kMouseDownOut = 5,
        kMouseDownIn = 6,
        kFrameCountIn = 7,
        kFrameCountOut = 8,
    };

    /// `defaultImage` is the "Filename" pin's default.
    explicit CMyBmpCtrl3(const char16_t* defaultImage = u"knob_sm");
    ~CMyBmpCtrl3() override;

    /// The "Hint" pin's text.
    CString GetHint() override;
    bool CanTakeFocus() override { return true; }
    /// An image whose type is not a bar graph and whose mouse response is not "none".
    bool IsInteractive() override;
    /// The parent's entries, then one per entry of "Menu Items" (command 41301 + the entry's value).
    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override;
    /// 41301..41799: "Menu Selection" gets the entry's value, then 0.
    void OnContextMenuCommand(int id, int x, int y) override;
    /// Loads the image, opens, then takes the position from its pin.
    void Open() override;
    /// Inside the frame, on the picture shown (always without image).
    bool HitTest(CPoint point) override;
    /// The image's padded frame size (20 x 20 without image).
    CSize Measure(int maxWidth, int maxHeight) override;
    void DoKeyDown(UINT key, UINT repeat, UINT flags) override;
    void DoKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnPaint(CDC& dc) override;
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    void DoMouseMove(UINT flags, int x, int y) override;
    /// A knob or slider (linear and rotary modes) turns by its arrow keys' step a notch.
    bool OnWheel(UINT flags, int delta, int x, int y) override;

    /// Pixel kind of the image to load (CSkinBitmap::kCoverage for the tinted lamp).
    virtual int32_t GetImageKind() { return 0; }
    /// Where the frame's top-left corner lies inside the control: the image's padding.
    virtual CPoint GetImageOrigin();

    /// Clamped to 0..1; when different and open, "Animation Position" takes it and announces it.
    void SetValue(float x);
    float GetValue() const { return value_; }
    int32_t GetOffset() const { return offset_; }
    /// Click mode toggles on each press instead of acting as a momentary button.
    void SetToggle(bool on) { toggle_ = on; }
    CAnimBitmap* GetImage() const { return image_.get(); }

    /// The image of the "Filename" pin, when none is loaded; sets the size and the frame counts.
    void LoadImage();
    /// The offset of the current value in the image (0 without image).
    int32_t ComputeOffset();
    /// Recomputes the offset and redraws when it changed (always when `force`).
    void RecomputeOffset(bool force = false);

protected:
    void OnPositionPinChanged();
    void OnFilenamePinChanged();
    int32_t GetMode() const;
    /// Shows the next frame, wrapping to the first.
    void Step();

    GuiPinIn<float> position_;
    GuiPinIn<CString> filename_;
    GuiPinIn<CString> hint_;
    GuiPinIn<CString> menuItems_;
    GuiPinIn<int> menuSelection_;
    GuiPinOut<bool> mouseDownOut_;
    GuiPinIn<bool> mouseDownIn_;
    GuiPinIn<int> frameCountIn_;
    GuiPinOut<int> frameCountOut_;

    CountedRef<CAnimBitmap> image_;
    float value_ = 0.0f;
    int32_t offset_ = 0;
    float dragAccumulator_ = 0.0f;
    bool toggle_ = false;
};

/// A knob moved in two dimensions over its pad: "Position X" (left to right) and "Position Y" (bottom
/// to top), each 0..1. The control's size is the layout's, between the knob's size and twice it.
class CMyBmpCtrl3Joystick : public CMyBmpCtrl3
{
public:
    enum : int
    {
        kPositionX = 9,
        kPositionY = 10,
    };
    static constexpr uint32_t kAddedFlags = 0x8B2;

    CMyBmpCtrl3Joystick();

    bool IsInteractive() override { return true; }
    CSize Measure(int maxWidth, int maxHeight) override;
    /// Every drag moves both positions, 0.005 a pixel (0.001 with Ctrl).
    void DoMouseMove(UINT flags, int x, int y) override;
    /// A pad is no knob: the wheel goes on.
    bool OnWheel(UINT, int, int, int) override { return false; }
    /// The knob's place on the pad for the current X and Y.
    CPoint GetImageOrigin() override;

    float GetX() const { return x_; }
    float GetY() const { return y_; }

private:
    void OnPositionXChanged();
    void OnPositionYChanged();

    GuiPinIn<float> positionX_;
    GuiPinIn<float> positionY_;
    float x_ = 0.0f;
    float y_ = 0.0f;
};

/// A coverage image drawn in one colour given as hue, saturation and brightness. Each of the three
/// comes from the private output pin of that name while something is connected to it, else from the
/// input pin.
class CMyBmpCtrl3Tinted : public CMyBmpCtrl3
{
public:
    enum : int
    {
        kHueOut = 9,
        kSaturationOut = 10,
        kBrightnessOut = 11,
        kHueIn = 12,
        kSaturationIn = 13,
        kBrightnessIn = 14,
    };

    CMyBmpCtrl3Tinted();

    /// A knob frame in the colour; the placeholder without image; nothing for other types.
    void OnPaint(CDC& dc) override;
    int32_t GetImageKind() override { return CSkinBitmap::kCoverage; }

    /// 0x00BBGGRR.
    COLORREF GetColour() const { return colour_; }

private:
    void OnColourPinChanged();
    void UpdateColour();

    GuiPinOut<float> hueOut_;
    GuiPinOut<float> saturationOut_;
    GuiPinOut<float> brightnessOut_;
    GuiPinIn<float> hueIn_;
    GuiPinIn<float> saturationIn_;
    GuiPinIn<float> brightnessIn_;
    COLORREF colour_ = 0;
};

namespace ks::gui
{
/// The GUI factories of "Image2", "ImageJoystick" and "ImageTinted".
CVisualOb* makeImage2(Module_Info* info);
CVisualOb* makeImageJoystick(Module_Info* info);
CVisualOb* makeImageTinted(Module_Info* info);
} // namespace ks::gui
