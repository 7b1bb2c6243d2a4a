#pragma once
// What the two skinned bitmap controls (CMyBmpCtrl, percent; CMyBmpCtrl3, 0..1 in GUI pins) share:
// painting the part of an image that a pixel offset selects, testing a point against the image,
// the rotary drag of a knob and the colour of a tinted lamp.
//
// The offset is what a control computes from its position: for a knob (type 1) the first row of the
// frame shown, for a slider (type 0) the handle's leading edge, for a bar graph (type 3) the lit
// height. Every part drawn is clipped to the image, and every pixel read is checked against it, so a
// description whose frames, handle or offsets lie beyond the picture draws and hits only what lies
// inside. GUI side only.

#include "gui/CAnimBitmap.h"
#include "platform/afx/CRect.h"
#include "platform/win/Gdi.h"

#include <cstdint>
#include <optional>

class CDC;

namespace ks::gui
{
/// Clamps a 64-bit result of description values into int32.
int32_t saturate32(int64_t v);

/// Clamps to 0..1; NaN gives 0.
float clampUnit(float v);

/// Draws the part of `image` the offset selects with the frame's top-left corner at `origin`
/// (knob: the frame at the offset; bar graph: the lit rows of frame 0 under the unlit rows of frame
/// 1; slider: the track, then the handle at the offset). Knob and bar-graph parts are mixed in linear
/// light when `blended`, else drawn opaque or keyed; slider parts are always opaque or keyed. Other
/// types draw nothing.
void paintBitmapControl(CDC& dc, const CAnimBitmap& image, CPoint origin, int32_t offset, bool blended);

/// Whether the point (px, py) of the frame (relative to its top-left corner) is part of the picture
/// shown at `offset`: inside the frame always for sliders; for knobs a pixel that is not fully
/// transparent (coverage above 0); for bar graphs a pixel of frame 0 that is not 0; never for other
/// types. Points outside the image never hit.
bool hitsBitmapControl(const CAnimBitmap& image, int px, int py, int32_t offset);

/// One mouse move on a rotary knob of size w x h, from `from` to `to` (control coordinates).
struct RotaryMove
{
    /// The turn around the centre, weighted by the distance from it (x 20).
    float angular = 0.0f;
    /// The vertical move, weighted 1 on the vertical centre line down to 0 from 10 pixels aside.
    float linear = 0.0f;
};
RotaryMove rotaryMove(int w, int h, CPoint from, CPoint to);

/// How a control's position follows the mouse and keys, in the control's own units.
struct PositionRules
{
    /// The top of the range (the bottom is 0): 1 or 100.
    float full = 1.0f;
    /// Linear drags: the change per pixel, and while Ctrl is held.
    float speed = 0.005f;
    float fineSpeed = 0.001f;
    /// Rotary drags: the accumulator's decay and step (see rotaryDragPosition), and whether Ctrl
    /// slows the turn as well as the vertical drag.
    float decay = 0.9f;
    float accumulatorStep = 0.1f;
    bool fineTurns = true;
};

/// The position after a drag from `from` to `to` in mouse response `mode`: linear (vertical: up
/// raises it; any other: right raises it) or rotary (the turn, or the vertical drag at one percent
/// of the range a pixel, whichever the accumulator has chosen; the accumulator is updated). None in
/// click and step modes. Clamped to the range.
std::optional<float> dragPosition(const PositionRules& rules, int32_t mode, float value, float& accumulator,
                                  CSize size, CPoint from, CPoint to, bool fine);

/// The position after a key press in mouse response `mode`: the arrows step one percent of the
/// range (up and right raise it) in linear and rotary modes, a step that reaches, passes or comes within
/// rounding of an end landing on it; the space bar in click mode sets 0 when `toggle` is set and the
/// value is not 0, else the full value. None for other keys and modes.
std::optional<float> keyPosition(const PositionRules& rules, int32_t mode, UINT key, float value,
                                 bool toggle);
/// Whether `key` steps a control (the arrows): a run of them is one touch of the hand (UserGesture.h).
bool isStepKey(UINT key);

/// The position after a turn of the wheel over the control in mouse response `mode`, `delta` in
/// steps of WHEEL_DELTA: each notch away from the user raises it by the step the arrow keys make
/// (one percent of the range), in linear and rotary modes; a part of a notch by that part of a step.
/// None in other modes (buttons and switches take no wheel). Clamped to the range, and a step that
/// reaches or comes within rounding of an end lands on it (twenty notches up from 0.80 give 1).
std::optional<float> wheelPosition(const PositionRules& rules, int32_t mode, int delta, float value);

/// The colour (0x00BBGGRR) of hue, saturation and brightness (each clamped to 0..1), each channel
/// gamma-encoded (exponent 1 / 2.2).
COLORREF colourFromHsb(float hue, float saturation, float brightness);

/// The marker shown by an image control without image: a grey one-pixel outline of the w x h client
/// area and the 14 x 16 marker picture at its top-left corner.
void drawImagePlaceholder(CDC& dc, int w, int h);
} // namespace ks::gui
