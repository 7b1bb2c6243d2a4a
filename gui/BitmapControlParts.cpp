/*
 * Paints bitmap controls, tests points against them, and turns drags, keys and wheel movement into
 * new values. Values run from 0 to `rules.full`, and an empty result means that the mode ignores
 * the input. Nothing is remembered here between calls: the caller keeps the value and the
 * accumulator that a rotary drag updates. Keys and the wheel share stepRange, so both land on the
 * ends in the same way.
 */
#include "gui/BitmapControlParts.h"

#include "platform/win/CDC.h"
#include "platform/win/Pictures.h"
#include "platform/win/WindowTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ks::gui
{
namespace
{
constexpr float kPi = 3.1415927f;
constexpr COLORREF kPlaceholderGrey = RGB(125, 125, 125);

// One part of the image: sums of description values are taken in 64 bits and saturated, so that
// the drawing routines' clipping sees where the part really lies.
void drawPart(CDC& dc, const CAnimBitmap& image, bool blended, int64_t x, int64_t y, int64_t w, int64_t h,
              int64_t srcX, int64_t srcY)
{
    // Lets callers pass empty parts, such as the lit half of a bar graph at zero.
    if (w <= 0 || h <= 0) return;
    const int X = saturate32(x), Y = saturate32(y), W = saturate32(w), H = saturate32(h);
    const int SX = saturate32(srcX), SY = saturate32(srcY);
    if (blended)
        image.DrawBlended(dc, X, Y, W, H, SX, SY);
    else
        image.DrawOpaqueOrKeyed(dc, X, Y, W, H, SX, SY);
}

// 0..full; NaN gives 0.
float clampRange(float v, float full)
{
    return v > 0.0f ? std::min(v, full) : 0.0f;
}

/// `value` moved by `steps` of a hundredth of the range: a step that reaches or passes an end, or comes
/// within rounding of it (steps added up in single precision fall short: 0.80 and twenty steps is
/// 0.9999998), lands on it.
float stepRange(float value, float steps, float full)
{
    const float step = full * 0.01f;
    const float next = value + step * steps;
    // The tolerance is a thousandth of a step: with a range of 100, a step is 1 and a result of
    // 99.9995 becomes 100.
    const float rounding = step * 1e-3f;
    if (next >= full - rounding) return full;
    if (next <= rounding) return 0.0f;
    return clampRange(next, full);
}

bool insideImage(const CAnimBitmap& image, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight();
}
} // namespace

int32_t saturate32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float clampUnit(float v)
{
    // NaN fails the comparison and takes the zero branch; std::clamp would let it through.
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

void paintBitmapControl(CDC& dc, const CAnimBitmap& image, CPoint origin, int32_t offset, bool blended)
{
    const AnimDescription& d = image.GetDescription();
    const int64_t x0 = origin.x, y0 = origin.y, f = offset;
    const int64_t W = d.frameWidth, H = d.frameHeight;
    switch (d.type)
    {
    case AnimDescription::kKnob:
        // The offset is the source row of the frame: with 32-row frames, 64 shows the third.
        drawPart(dc, image, blended, x0, y0, W, H, 0, f);
        break;
    case AnimDescription::kBarGraph:
    {
        // Frame 0 is the lit picture, frame 1 the unlit one; a lit height outside the frame shows
        // the whole of one of them and nothing of the frames around.
        const int64_t lit = std::clamp<int64_t>(f, 0, std::max<int64_t>(H, 0));
        // With H = 100 and lit = 30, rows 70 to 99 come from frame 0 and rows 0 to 69 from frame
        // 1, which starts at source row 100.
        drawPart(dc, image, blended, x0, y0 + H - lit, W, lit, 0, H - lit);
        drawPart(dc, image, blended, x0, y0, W, H - lit, 0, H);
        break;
    }
    case AnimDescription::kSlider:
    {
        // The background must come first, as the handle is drawn over it. Both parts ignore
        // `blended`.
        drawPart(dc, image, false, x0, y0, W, H, 0, 0);
        const CRect& r = d.handleRect;
        const int64_t hl = r.left, ht = r.top, hw = int64_t(r.right) - hl, hh = int64_t(r.bottom) - ht;
        // A negative offset cuts the handle's leading edge off and moves its source on.
        const int64_t ahead = std::max<int64_t>(f, 0), cut = std::min<int64_t>(f, 0);
        // The offset counts from the control's edge, not from the handle's place in the image. At
        // -5, a 20-row handle is drawn 15 rows high at the top edge, from five rows further down
        // its source.
        if (d.mode == AnimDescription::kVertical)
            drawPart(dc, image, false, x0 + hl, y0 + ahead, hw, hh + cut, hl, ht - cut);
        else
            drawPart(dc, image, false, x0 + ahead, y0 + ht, hw + cut, hh, hl - cut, ht);
        break;
    }
    default:
        break;
    }
}

bool hitsBitmapControl(const CAnimBitmap& image, int px, int py, int32_t offset)
{
    const AnimDescription& d = image.GetDescription();
    if (px < 0 || py < 0 || px >= d.frameWidth || py >= d.frameHeight) return false;
    switch (d.type)
    {
    case AnimDescription::kSlider:
        return true;
    case AnimDescription::kKnob:
    {
        // Adding the offset tests the frame being shown; an offset leading outside the image
        // counts as a miss.
        const int64_t y = int64_t(py) + offset;
        if (!insideImage(image, px, y)) return false;
        if (image.GetKind() == CSkinBitmap::kCoverage) return image.GetGreyPixel(px, int(y)) > 0;
        return image.GetPixel(px, int(y)) < 0xFF000000u;
    }
    case AnimDescription::kBarGraph:
        // Tests the pixel in frame 0 whatever the offset, so the unlit part of the bar can be hit
        // too.
        return insideImage(image, px, py) && image.GetPixel(px, py) != 0;
    default:
        return false;
    }
}

RotaryMove rotaryMove(int w, int h, CPoint from, CPoint to)
{
    const int cx = w / 2, cy = h / 2;
    const float px = float(to.x - cx), py = float(to.y - cy);
    const float qx = float(from.x - cx), qy = float(from.y - cy);
    const float size = float(w) + float(h);
    // Weakens turns near the centre, where a small movement changes the angle a lot: 25 pixels
    // right of the centre of a 100 by 100 control gives 0.25. A control without size uses 1.
    const float radius = size > 0.0f ? std::min(2.0f * (std::fabs(px) + std::fabs(py)) / size, 1.0f) : 1.0f;
    float turn = std::atan2(py, px) - std::atan2(qy, qx);
    // Takes the short way round: from 170 to -170 degrees the difference is -340, which becomes
    // +20.
    if (turn < -kPi) turn += 2.0f * kPi;
    if (turn > kPi) turn -= 2.0f * kPi;
    RotaryMove move;
    move.angular = turn * radius * 20.0f;
    // Vertical movement counts fully on the centre line and not at all from 10 pixels beside it;
    // at 4 pixels the weight is 0.6.
    const float weight = 1.0f - std::min(std::fabs(px), 10.0f) / 10.0f;
    move.linear = float(to.y - from.y) * weight;
    return move;
}

std::optional<float> dragPosition(const PositionRules& rules, int32_t mode, float value, float& accumulator,
                                  CSize size, CPoint from, CPoint to, bool fine)
{
    if (mode == AnimDescription::kClick || mode == AnimDescription::kStep) return std::nullopt;
    const float dy = float(to.y - from.y);
    float next;
    if (mode == AnimDescription::kRotary)
    {
        const RotaryMove move = rotaryMove(size.cx, size.cy, from, to);
        // The choice between turning and dragging decays, so that it does not flicker.
        accumulator *= rules.decay;
        // If the decay were 0.9 and the step 1, a sum settled at 10 would need seven contrary
        // moves to change sign.
        accumulator +=
            std::fabs(move.linear) < std::fabs(move.angular) ? rules.accumulatorStep : -rules.accumulatorStep;
        const bool turns = accumulator > 0.0f;
        // Screen y grows downwards, so dy is negated to make an upward drag raise the value.
        float d = turns ? move.angular : -dy;
        if (fine && (rules.fineTurns || !turns)) d *= 0.1f;
        // Here `d` counts hundredths of the range, so 10 moves a tenth of it; the speeds in the
        // other branch are value units per pixel.
        next = value + d * rules.full * 0.01f;
    }
    else
    {
        const float speed = fine ? rules.fineSpeed : rules.speed;
        next = mode == AnimDescription::kVertical ? value - dy * speed : value + float(to.x - from.x) * speed;
    }
    return clampRange(next, rules.full);
}

std::optional<float> keyPosition(const PositionRules& rules, int32_t mode, UINT key, float value, bool toggle)
{
    switch (mode)
    {
    case AnimDescription::kClick:
        if (key != VK_SPACE) return std::nullopt;
        // Without `toggle`, space gives the full value even when it is already set.
        return toggle && value != 0.0f ? 0.0f : rules.full;
    case AnimDescription::kVertical:
    case AnimDescription::kHorizontal:
    case AnimDescription::kRotary:
        if (key == VK_UP || key == VK_RIGHT) return stepRange(value, 1.0f, rules.full);
        if (key == VK_DOWN || key == VK_LEFT) return stepRange(value, -1.0f, rules.full);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool isStepKey(UINT key)
{
    return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

std::optional<float> wheelPosition(const PositionRules& rules, int32_t mode, int delta, float value)
{
    // Steps as the arrow keys make them, where they make any.
    if (!keyPosition(rules, mode, VK_UP, 0.0f, false)) return std::nullopt;
    // Part notches count in proportion: a delta of 60 is half a step, or 0.005 of a range of 1.
    return stepRange(value, float(delta) / float(WHEEL_DELTA), rules.full);
}

COLORREF colourFromHsb(float hue, float saturation, float brightness)
{
    const float h = clampUnit(hue), s = clampUnit(saturation), v = clampUnit(brightness);
    float red = v, green = v, blue = v;
    if (s != 0.0f)
    {
        // Hue 1 would give sector 6; held at 5 with a fraction of 1, it yields the same red as hue
        // 0.
        const int i = std::min(int(std::floor(6.0f * h)), 5);
        const float fr = 6.0f * h - float(i);
        const float p = v * (1.0f - s), q = v * (1.0f - s * fr), t = v * (1.0f - s * (1.0f - fr));
        switch (i)
        {
        case 0:
            red = v, green = t, blue = p;
            break;
        case 1:
            red = q, green = v, blue = p;
            break;
        case 2:
            red = p, green = v, blue = t;
            break;
        case 3:
            red = p, green = q, blue = v;
            break;
        case 4:
            red = t, green = p, blue = v;
            break;
        default:
            red = v, green = p, blue = q;
            break;
        }
    }
    // Brightens the middle tones before rounding: 0.5 becomes 186, while 0 and 1 stay 0 and 255.
    auto byte = [](float c) { return COLORREF(int(std::pow(c, 0.45454544f) * 255.0f + 0.5f) & 0xFF); };
    return byte(red) + byte(green) * 256 + byte(blue) * 65536;
}

void drawImagePlaceholder(CDC& dc, int w, int h)
{
    // The path returns to its first corner because Polyline leaves out the final pixel, which the
    // first segment has then already drawn.
    const POINT outline[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}, {w - 1, 0}};
    CPen pen(PS_SOLID, 1, kPlaceholderGrey);
    const CPen previous = dc.SelectObject(pen);
    dc.Polyline(outline, 5);
    // The old pen goes back before `pen` is destroyed at the end of the function.
    dc.SelectObject(previous);

    const CBitmap marker = LoadBitmap(IDB_NO_IMAGE);
    CDC source;
    // If the marker cannot be loaded, the outline already drawn stands alone.
    if (marker.IsNull() || !source.CreateCompatibleDC(&dc)) return;
    source.SelectObject(marker);
    dc.BitBlt(0, 0, 14, 16, &source, 0, 0, SRCCOPY);
}
} // namespace ks::gui
