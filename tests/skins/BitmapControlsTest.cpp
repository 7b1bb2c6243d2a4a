// Skinned bitmap controls: the offset each image type shows for a position, what is painted into the
// panel for it, how presses, drags, steps and keys move the position, what the pins report, the
// joystick's pad and the tinted lamp's colour, and images whose descriptions lie beyond their pixels.

#include "BitmapControlKit.h"

#include "catalogue/ModuleRegistry.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "document/InterfaceObject.h"
#include "gui/CMyBmpCtrl.h"
#include "gui/CMyBmpCtrl3.h"
#include "gui/CPanelBoxWnd.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <cmath>

using namespace ks::test;
using ks::gui::AnimDescription;

namespace
{
// Canvases are filled with this before painting, so a pixel that still reads kPaper was not
// touched by the control. No image in these tests uses the colour, which is what makes that
// reading reliable.
constexpr uint32_t kPaper = 0x102030;
constexpr uint32_t kTrack = 0x00A000;
constexpr uint32_t kLit = 0xFFFF00;
constexpr uint32_t kUnlit = 0x202000;

// Frame k of the knob strip: a colour of its own.
uint32_t frameColour(int k)
{
    // Both varying channels stay inside a byte for frames 0 to 63: frame 63 gives red 252 and
    // green 3. Frame 32 is 0x807F40. A strip of more than 64 frames would run the two channels
    // into each other.
    return uint32_t(k * 4) << 16 | uint32_t(255 - k * 4) << 8 | 0x40;
}

// 64 frames of 10 x 10, each of one colour.
ks::gui::SkinPixels knobStrip()
{
    return colourImage(10, 640, [](int, int y) { return frameColour(y / 10); });
}

// A vertical slider: a 20 x 120 track, and under it (rows 120..129) a handle whose row r has blue r.
ks::gui::SkinPixels sliderImage()
{
    // The handle rows differ in blue only, 0xFF0000 to 0xFF0009, so a test can both recognise the
    // handle by red and green and tell which source row it is looking at.
    return colourImage(20, 130, [](int, int y) { return y < 120 ? kTrack : 0xFF0000u + uint32_t(y - 120); });
}

// The first bound is the handle's top row at value 1 and the second its top row at value 0. With
// (0, 100) the ten-row handle ends at row 109 at the lowest, which leaves track visible below it.
AnimDescription sliderDescription(int first, int second)
{
    // The frame height is 120, not the image's 130: the handle's rows are stored under the frame
    // and are reached through handleRect only.
    AnimDescription d = describe(AnimDescription::kSlider, AnimDescription::kVertical, 20, 120, 1);
    d.handleRect = CRect(0, 120, 20, 130);
    d.rangeFirst = first;
    d.rangeSecond = second;
    return d;
}

// A bar graph of 8 x 40: frame 0 lit, frame 1 unlit; S 9, A 1, B 4.
AnimDescription barDescription(int frames = 2)
{
    // With these numbers the lit height comes out as 40 times the value: 20 rows at 0.5, 22 at
    // 0.55, the whole frame at 1.
    AnimDescription d = describe(AnimDescription::kBarGraph, AnimDescription::kNone, 8, 40, frames);
    d.segmentCount = 9;
    d.rangeFirst = 1;
    d.rangeSecond = 4;
    return d;
}
ks::gui::SkinPixels barImage(int frames = 2)
{
    // With one frame the image holds the lit picture and no unlit one, which the test of sources
    // beyond the image relies on.
    return colourImage(8, 40 * frames, [](int, int y) { return y < 40 ? kLit : kUnlit; });
}

// Counts lit pixels anywhere in the column, so it says how many rows are lit but not where.
// Callers check the end rows themselves.
int litRows(const PixelCanvas& canvas, int x, int height)
{
    int lit = 0;
    for (int y = 0; y < height; ++y)
        lit += canvas.at(x, y) == kLit;
    return lit;
}

void setPosition(CMyBmpCtrl3* control, float v)
{
    // The position goes in through the pin, as a connected value would, and not through SetValue.
    // The 4 is the size in bytes of the float passed by address.
    control->GetPin(CMyBmpCtrl3::kAnimationPosition)->SetRawValue(&v, 4, 0);
}

// A mapper that shows what it is given at once, as a parameter bound to the knob would.
class EchoMapper : public control_mapper_bmc
{
public:
    void SetPosition(float position) override
    {
        // The position is stored before the control is told, so a GetPosition call made from
        // inside SetNormalisedValue already reads the new value.
        this->position = position;
        // This echo is what moves the picture of a percent control: SetValue goes to the mapper,
        // and the offset follows once the mapper reports back. DeafMapper below leaves this step
        // out and its control's offset stays at 0.
        if (control_) control_->SetNormalisedValue(position);
    }
    float GetPosition() override { return position; }
    float position = 0.0f;
};
} // namespace

using BitmapControls = BitmapControlTest;

// The offset means something different for each type: for a knob it is the first image row of the
// frame shown, for a slider the top row of the handle, for a bar graph the number of lit rows.
TEST_F(BitmapControls, EachImageTypeTurnsThePositionIntoItsOffset)
{
    image(u"knob", knobStrip(), describe(AnimDescription::kKnob, AnimDescription::kRotary, 10, 10, 64));
    image(u"slider", sliderImage(), sliderDescription(0, 100));
    image(u"bar", barImage(), barDescription());
    struct Row
    {
        const char* name;
        const char16_t* file;
        float value;
        int32_t offset;
    };
    // The knob at 0.5 is nearest(0.5 x 63) = 32, and 32 frames of 10 rows make 320. The slider
    // runs backwards, from 100 at value 0 to 0 at value 1, because rows count downwards.
    const Row rows[] = {
        {"knob at 0.5 shows frame 32", u"knob", 0.5f, 320},
        {"knob at 1 shows frame 63", u"knob", 1.0f, 630},
        {"knob at 0 shows frame 0", u"knob", 0.0f, 0},
        {"vertical slider at 0 sits at B", u"slider", 0.0f, 100},
        {"vertical slider at 1 sits at A", u"slider", 1.0f, 0},
        {"bar graph at 0.5 lights 20 rows", u"bar", 0.5f, 20},
        {"bar graph at 0.55 lights 22 rows", u"bar", 0.55f, 22},
        {"bar graph at 0 lights A - 1 rows", u"bar", 0.0f, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* control = place(new CMyBmpCtrl3(), row.file);
        setPosition(control, row.value);
        EXPECT_EQ(control->GetOffset(), row.offset);
        // The value read back is the one set, not one rounded to the frame shown.
        EXPECT_FLOAT_EQ(control->GetValue(), row.value);
    }

    // The percent control: a bar graph at 50 percent lights (int 5) x 4 + 0 rows.
    auto* mapper = new EchoMapper();
    // Set before the control is made, so the offset of 20 after Open, with no SetValue call in
    // between, can come only from the mapper's own position.
    mapper->position = 0.5f;
    auto* percent = panel->add(new CMyBmpCtrl(u"bar", mapper), CRect(0, 0, 8, 40));
    percent->Open();
    EXPECT_EQ(percent->GetOffset(), 20);
    // The control counts in percent and the mapper in 0 to 1, so 100 arrives there as 1.0. The
    // echo then brings the offset to the full 40 rows.
    percent->SetValue(100.0f);
    EXPECT_FLOAT_EQ(mapper->position, 1.0f);
    EXPECT_EQ(percent->GetOffset(), 40);
}

TEST_F(BitmapControls, TheKnobStripShowsTheFrameOfItsValueAtTheCentre)
{
    image(u"knob", knobStrip(), describe(AnimDescription::kKnob, AnimDescription::kRotary, 10, 10, 64));
    auto* control = place(new CMyBmpCtrl3(), u"knob");
    // The control was placed with an empty rectangle; its 10 x 10 size comes from the image's
    // frame.
    EXPECT_EQ(control->GetRect(), CRect(0, 0, 10, 10));
    for (float v : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f})
    {
        setPosition(control, v);
        // A fresh canvas for each value, so that the frame painted for the previous one cannot
        // satisfy the checks.
        PixelCanvas canvas(10, 10, kPaper);
        control->OnPaint(canvas.dc);
        // The nearest of 63 steps, halves upwards: 0.1 gives 6.3 and frame 6, 0.5 gives 31.5 and
        // frame 32, 0.77 gives 48.51 and frame 49.
        const int frame = int(std::floor(v * 63 + 0.5f));
        EXPECT_EQ(canvas.at(5, 5), frameColour(frame) & 0xFFFFFF) << "value " << v;
        // The frame's last row is checked as well as its centre: a source offset wrong by even one
        // row downwards would show the next frame's colour here.
        EXPECT_EQ(canvas.at(0, 9), frameColour(frame) & 0xFFFFFF) << "value " << v;
    }
    // The percent knob draws the same frames opaque.
    auto* percent = panel->add(new CMyBmpCtrl(u"knob", new EchoMapper()), CRect(0, 0, 10, 10));
    percent->Open();
    percent->SetValue(50.0f);
    PixelCanvas canvas(10, 10, kPaper);
    percent->OnPaint(canvas.dc);
    // The same rounding in whole percent: (3150 + 50) / 100 = 32, the frame the other control
    // shows at 0.5.
    EXPECT_EQ(canvas.at(5, 5), frameColour((63 * 50 + 50) / 100));
}

TEST_F(BitmapControls, ASlidersHandleIsDrawnWhereItsOffsetSays)
{
    image(u"slider", sliderImage(), sliderDescription(0, 100));
    // nearest(-6 + 0.5) is -5.
    image(u"slider cut", sliderImage(), sliderDescription(-6, 100));
    struct Row
    {
        const char* name;
        const char16_t* file;
        float value;
        int handleTop;     // first row showing the handle
        int handleRows;    // rows of handle drawn
        uint32_t firstRow; // blue of the source row shown first
    };
    // In the last row the handle starts at -5, so its source rows 0 to 4 fall above the frame.
    // Rows 5 to 9 land on canvas rows 0 to 4, which gives five rows drawn and a blue of 5 in the
    // first.
    const Row rows[] = {
        {"value 0 at the bottom", u"slider", 0.0f, 100, 10, 0},
        {"value 1 at the top", u"slider", 1.0f, 0, 10, 0},
        {"value 0.5 half way", u"slider", 0.5f, 50, 10, 0},
        {"offset -5 cuts five rows off", u"slider cut", 1.0f, 0, 5, 5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* control = place(new CMyBmpCtrl3(), row.file);
        setPosition(control, row.value);
        PixelCanvas canvas(20, 120, kPaper);
        control->OnPaint(canvas.dc);
        int first = -1, count = 0;
        // The mask drops blue, so all ten handle rows match while the track and the paper do not.
        // The count would also include stray handle pixels elsewhere, which the expected number of
        // rows rules out.
        for (int y = 0; y < 120; ++y)
            if ((canvas.at(0, y) & 0xFFFF00) == 0xFF0000)
            {
                if (first < 0) first = y;
                ++count;
            }
        EXPECT_EQ(first, row.handleTop);
        EXPECT_EQ(count, row.handleRows);
        EXPECT_EQ(canvas.at(0, row.handleTop), 0xFF0000 + row.firstRow);
        // The row just under the handle. At value 0 that is row 110, still inside the 120-row
        // frame.
        EXPECT_EQ(canvas.at(0, row.handleTop + row.handleRows), kTrack) << "the track around the handle";
    }
}

TEST_F(BitmapControls, ABarGraphLightsItsOffsetInRowsFromTheBottom)
{
    image(u"bar", barImage(), barDescription());
    auto* control = place(new CMyBmpCtrl3(), u"bar");
    // The first pair is written out as std::pair so that the list's element type can be deduced;
    // the braces after it convert to that type.
    for (const auto& [v, rows] : {std::pair{0.5f, 20}, {0.55f, 22}, {1.0f, 40}, {0.0f, 0}})
    {
        setPosition(control, v);
        PixelCanvas canvas(8, 40, kPaper);
        control->OnPaint(canvas.dc);
        EXPECT_EQ(litRows(canvas, 3, 40), rows) << "value " << v;
        // The count alone does not say at which end the lit rows are; the two guarded checks do.
        // They are skipped where there is no lit row (0) or no unlit row (40) to look at.
        if (rows > 0)
        {
            EXPECT_EQ(canvas.at(3, 39), kLit);
        }
        if (rows < 40)
        {
            EXPECT_EQ(canvas.at(3, 0), kUnlit);
        }
    }
    EXPECT_FALSE(control->IsInteractive()) << "a bar graph takes no presses";
}

TEST_F(BitmapControls, ClicksStepsDragsAndKeysMoveThePosition)
{
    // Flat grey images are enough here, since this test looks at values and never at painted
    // pixels. The number of frames is what matters: two for the button, four for the stepper.
    image(u"button", colourImage(10, 20, [](int, int) { return 0x808080u; }),
          describe(AnimDescription::kKnob, AnimDescription::kClick, 10, 10, 2));
    image(u"stepper", colourImage(10, 40, [](int, int) { return 0x808080u; }),
          describe(AnimDescription::kKnob, AnimDescription::kStep, 10, 10, 4));
    image(u"slider", sliderImage(), sliderDescription(0, 100));

    // Click mode: momentary without toggle, flipping with it.
    auto* button = place(new CMyBmpCtrl3(), u"button");
    button->DoLButtonDown(0, 5, 5);
    EXPECT_EQ(button->GetValue(), 1.0f) << "held";
    button->DoLButtonUp(0, 5, 5);
    EXPECT_EQ(button->GetValue(), 0.0f) << "released";
    // With toggle on, a full press and release counts as one change, so the value is read after
    // the release. Three clicks from 0 give 1, 0, 1.
    button->SetToggle(true);
    std::vector<float> toggled;
    for (int i = 0; i < 3; ++i)
    {
        button->DoLButtonDown(0, 5, 5);
        button->DoLButtonUp(0, 5, 5);
        toggled.push_back(button->GetValue());
    }
    EXPECT_EQ(toggled, (std::vector<float>{1.0f, 0.0f, 1.0f}));
    button->SetToggle(false);
    // Space stands in for the mouse button: key down is the press and key up the release, so with
    // toggle off the value is held at 1 only between them.
    button->DoKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(button->GetValue(), 1.0f) << "space pressed";
    button->DoKeyUp(VK_SPACE, 1, 0);
    EXPECT_EQ(button->GetValue(), 0.0f) << "space released";

    // Step mode over 4 frames: 1/3, 2/3, 1, then back to 0.
    auto* stepper = place(new CMyBmpCtrl3(), u"stepper");
    // Four frames have three intervals, so a click adds 1/3, and the click after the last frame
    // wraps round to the first.
    std::vector<float> steps;
    for (int i = 0; i < 4; ++i)
    {
        stepper->DoLButtonDown(0, 5, 5);
        stepper->DoLButtonUp(0, 5, 5);
        steps.push_back(stepper->GetValue());
    }
    EXPECT_FLOAT_EQ(steps[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(steps[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(steps[2], 1.0f);
    EXPECT_FLOAT_EQ(steps[3], 0.0f);

    // A vertical drag of 10 pixels up: + 0.05, with Ctrl + 0.01; the release ends the drag.
    auto* slider = place(new CMyBmpCtrl3(), u"slider");
    // The drag is relative. Pressing at row 50 does not bring the handle there from its place at
    // row 100; the value changes only with the movement that follows.
    slider->DoLButtonDown(0, 5, 50);
    slider->DoMouseMove(0, 5, 40);
    EXPECT_NEAR(slider->GetValue(), 0.05f, 1e-6);
    // The step is measured from the last mouse position, not from the press: ten more pixels at
    // 0.001 are added to the 0.05 already there. Measured from the press it would be 0.02 in all.
    slider->DoMouseMove(MK_CONTROL, 5, 30);
    EXPECT_NEAR(slider->GetValue(), 0.06f, 1e-6);
    slider->DoLButtonUp(0, 5, 30);
    // Thirty pixels further up would add 0.15 if the drag were still running.
    slider->DoMouseMove(0, 5, 0);
    EXPECT_NEAR(slider->GetValue(), 0.06f, 1e-6) << "no drag without the capture";
    // Keys: up + 0.01, left - 0.01.
    slider->DoKeyDown(VK_UP, 1, 0);
    EXPECT_NEAR(slider->GetValue(), 0.07f, 1e-6);
    slider->DoKeyDown(VK_LEFT, 1, 0);
    slider->DoKeyDown(VK_LEFT, 1, 0);
    EXPECT_NEAR(slider->GetValue(), 0.05f, 1e-6);

    // The percent control moves 0.5 percent a pixel.
    auto* percent = panel->add(new CMyBmpCtrl(u"slider", new EchoMapper()), CRect(0, 0, 20, 120));
    percent->Open();
    percent->DoLButtonDown(0, 5, 50);
    percent->DoMouseMove(0, 5, 40);
    // Ten pixels at 0.5 percent each. The range here is 0 to 100, so this is the same travel as
    // the 0.05 of the slider above.
    EXPECT_FLOAT_EQ(percent->GetValue(), 5.0f);
    percent->DoLButtonUp(0, 5, 40);
}

TEST_F(BitmapControls, TheWheelTurnsKnobsAndSlidersByTheirArrowStepAndLeavesOtherControlsToThePanel)
{
    // A notch (120) away from the user raises a knob or slider by what its up arrow adds, a hundredth
    // of its range; a part of a notch by that part; a step that comes within rounding of an end lands
    // on it. Buttons, switches that step, indicators and the joystick's pad take no wheel (the panel
    // under them scrolls) and keep their value.
    const auto grey = [](int w, int h) { return colourImage(w, h, [](int, int) { return 0x808080u; }); };
    image(u"rotary", grey(10, 640), describe(AnimDescription::kKnob, AnimDescription::kRotary, 10, 10, 64));
    image(u"slider", sliderImage(), sliderDescription(0, 100));
    // Only the mode differs from the vertical slider, so a difference in how the wheel acts could
    // come only from the direction.
    AnimDescription across = sliderDescription(0, 100);
    across.mode = AnimDescription::kHorizontal;
    image(u"across", sliderImage(), across);
    image(u"button", grey(10, 20), describe(AnimDescription::kKnob, AnimDescription::kClick, 10, 10, 2));
    image(u"stepper", grey(10, 40), describe(AnimDescription::kKnob, AnimDescription::kStep, 10, 10, 4));
    // The joystick is given no file name in this file; it finds its knob in the skin under this
    // name.
    image(u"joystick_knob", grey(10, 10),
          describe(AnimDescription::kKnob, AnimDescription::kVertical, 10, 10, 1));
    struct WheelCase
    {
        const char* what;
        const char16_t* file;
        int delta;
        float start;
        bool taken;
        float after;
        bool displayOnly = false;
    };
    // A knob already at its end still takes the wheel although its value cannot move; otherwise
    // the panel would start to scroll as soon as the knob reached its limit. The indicator uses
    // the same image as the knobs, so its refusal is due to the display-only flag alone.
    const WheelCase cases[] = {
        {"a rotary knob, a notch up", u"rotary", 120, 0.5f, true, 0.51f},
        {"a rotary knob, two notches down", u"rotary", -240, 0.5f, true, 0.48f},
        {"a vertical slider, three notches up", u"slider", 360, 0.5f, true, 0.53f},
        {"a horizontal slider, a notch down", u"across", -120, 0.5f, true, 0.49f},
        {"half a notch", u"rotary", 60, 0.5f, true, 0.505f},
        {"a knob at its top", u"rotary", 120, 1.0f, true, 1.0f},
        {"a knob at its bottom", u"rotary", -120, 0.0f, true, 0.0f},
        {"a button", u"button", 120, 0.0f, false, 0.0f},
        {"a switch that steps", u"stepper", 120, 1.0f / 3, false, 1.0f / 3},
        {"an indicator", u"rotary", 120, 0.5f, false, 0.5f, true},
    };
    for (const WheelCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* control = place(new CMyBmpCtrl3(), c.file);
        // The flag stops the user's input, not the program's: SetValue on the next line still sets
        // the indicator's starting value.
        control->SetFlags(CMyBmpCtrl3::kDisplayOnly, c.displayOnly);
        control->SetValue(c.start);
        EXPECT_EQ(control->OnWheel(0, c.delta, 5, 5), c.taken);
        EXPECT_NEAR(control->GetValue(), c.after, 1e-6);
    }

    // Steps added up in single precision fall short of an end (0.80 and twenty hundredths is 0.9999998):
    // a step that comes within rounding of it lands on it, by the wheel and by the arrow keys.
    auto* knob = place(new CMyBmpCtrl3(), u"rotary");
    // A key of 0 marks the cases driven by the wheel; in the others delta is unused.
    struct EndCase
    {
        const char* what;
        float start;
        int delta;
        UINT key;
        float end;
    };
    const EndCase ends[] = {
        {"twenty notches up from 0.80", 0.8f, 120, 0, 1.0f},
        {"twenty notches down from 0.20", 0.2f, -120, 0, 0.0f},
        {"twenty up arrows from 0.80", 0.8f, 0, VK_UP, 1.0f},
        {"twenty left arrows from 0.20", 0.2f, 0, VK_LEFT, 0.0f},
    };
    for (const EndCase& c : ends)
    {
        SCOPED_TRACE(c.what);
        knob->SetValue(c.start);
        // Twenty separate steps, not one large one, because it is the repeated adding that builds
        // up the rounding error. The cast to void gives both branches of the conditional the same
        // type.
        for (int i = 0; i < 20; ++i)
            c.key ? knob->DoKeyDown(c.key, 1, 0) : void(knob->OnWheel(0, c.delta, 5, 5));
        // Compared exactly on purpose: a tolerant comparison would accept 0.9999998, the very
        // result the landing on the end has to prevent.
        EXPECT_EQ(knob->GetValue(), c.end);
    }

    auto* stick = new CMyBmpCtrl3Joystick();
    panel->add(stick, CRect(0, 0, 20, 20));
    stick->Open();
    EXPECT_FALSE(stick->OnWheel(0, 120, 5, 5)) << "the joystick's pad";

    // The percent control: a notch is one percent, given to its mapper.
    auto* percent = panel->add(new CMyBmpCtrl(u"rotary", new EchoMapper()), CRect(0, 0, 10, 10));
    percent->Open();
    percent->SetValue(50.0f);
    EXPECT_TRUE(percent->OnWheel(0, -120, 5, 5));
    EXPECT_NEAR(percent->GetValue(), 49.0f, 1e-4);
    // The notch must reach the mapper as well as the control's own value, in the mapper's range of
    // 0 to 1.
    EXPECT_NEAR(static_cast<EchoMapper*>(percent->GetMapper())->position, 0.49f, 1e-6);
}

TEST_F(BitmapControls, CirclingARotaryKnobTurnsItAndAVerticalDragOnItsCentreLineMovesItOnePercentAPixel)
{
    image(u"knob", colourImage(40, 40 * 64, [](int, int) { return 0x808080u; }),
          describe(AnimDescription::kKnob, AnimDescription::kRotary, 40, 40, 64));
    auto* knob = place(new CMyBmpCtrl3(), u"knob");
    ASSERT_EQ(knob->GetRect(), CRect(0, 0, 40, 40));

    // A quarter turn clockwise (on screen) at radius 18 around the centre (20, 20).
    auto onCircle = [](int degrees)
    {
        const double a = degrees * 3.14159265358979 / 180.0;
        return CPoint(20 + int(std::lround(18 * std::cos(a))), 20 + int(std::lround(18 * std::sin(a))));
    };
    CPoint p = onCircle(-90);
    knob->DoLButtonDown(0, p.x, p.y);
    float previous = knob->GetValue();
    // Nine moves of ten degrees. The pointer ends 18 rows lower than it began, and a downward drag
    // lowers a slider, so a value that rises at each move shows that the angle is being followed.
    for (int degrees = -80; degrees <= 0; degrees += 10)
    {
        p = onCircle(degrees);
        knob->DoMouseMove(0, p.x, p.y);
        EXPECT_GT(knob->GetValue(), previous) << degrees << " degrees";
        previous = knob->GetValue();
    }
    // A loose lower bound: the test fixes the direction and a clear change, not an exact gain per
    // degree.
    EXPECT_GT(previous, 0.1f);
    knob->DoLButtonUp(0, p.x, p.y);

    // Straight up the vertical centre line: one percent a pixel.
    const float start = knob->GetValue();
    // The path stays at x 20 and ends at row 25, short of the centre at row 20, so the pointer's
    // angle around the centre never changes and only the vertical movement counts. Ten moves of
    // one pixel make 0.10.
    knob->DoLButtonDown(0, 20, 35);
    for (int y = 34; y >= 25; --y)
        knob->DoMouseMove(0, 20, y);
    EXPECT_NEAR(knob->GetValue() - start, 0.10f, 1e-5);
    knob->DoLButtonUp(0, 20, 25);
}

// A display-only control still tells others that it was pressed, but it neither changes its value
// nor takes the mouse capture.
TEST_F(BitmapControls, PressesAreReportedOnMouseDownAndADisplayOnlyLedKeepsItsValue)
{
    image(u"led", colourImage(10, 20, [](int, int) { return 0x00FF00u; }),
          describe(AnimDescription::kKnob, AnimDescription::kClick, 10, 10, 2));
    auto* led = place(new CMyBmpCtrl3(), u"led");
    led->SetFlags(CMyBmpCtrl3::kDisplayOnly, true);
    PinRecorder<bool> mouseDown;
    mouseDown.connect(led->GetPin(CMyBmpCtrl3::kMouseDownIn));
    PinRecorder<int> frames;
    frames.connect(led->GetPin(CMyBmpCtrl3::kFrameCountIn));
    // The recorder was connected after the image had loaded, so it has not been told the count.
    // The control made below is connected first and loaded afterwards, and there the 2 arrives.
    EXPECT_EQ(frames.Get(), 0) << "set when the image loads";

    led->DoLButtonDown(0, 5, 5);
    EXPECT_EQ(mouseDown.values, (std::vector<bool>{true}));
    EXPECT_EQ(led->GetValue(), 0.0f);
    EXPECT_EQ(led->GetCaptureObject(), nullptr);

    // The image's frame count reaches both "Frame Count" pins when it loads.
    led->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(u"led");
    auto* fresh = place(new CMyBmpCtrl3(), u"");
    frames.connect(fresh->GetPin(CMyBmpCtrl3::kFrameCountIn));
    fresh->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(u"led");
    EXPECT_EQ(frames.Get(), 2);
    void* data = nullptr;
    int size = 0;
    // GetRawValue hands back a buffer that the caller must release with std::free, as is done
    // below.
    fresh->GetPin(CMyBmpCtrl3::kFrameCountOut)->GetRawValue(&data, &size, 0);
    EXPECT_EQ(*static_cast<int*>(data), 2);
    std::free(data);
}

TEST_F(BitmapControls, MenuItemsBecomeNumberedEntriesWhoseChoiceIsAPulseOnMenuSelection)
{
    auto* control = place(new CMyBmpCtrl3(), u"");
    // An entry's id is 41301 plus its value: 3 gives 41304 and 7 gives 41308. 100000 and -1 fall
    // outside the ids kept for these entries and so get no entry at all.
    control->GetPin(CMyBmpCtrl3::kMenuItems)->SetValueFromText(u"A=3,B=7,Huge=100000,Below=-1");
    MenuRecorder menu;
    control->AddContextMenuItems(menu, 1, 1);
    ASSERT_EQ(menu.items.size(), 2u) << "values without a command of their own are left out";
    EXPECT_EQ(menu.items[0].id, 41304);
    EXPECT_EQ(menu.items[0].text, "A");
    EXPECT_EQ(menu.items[1].id, 41308);
    EXPECT_EQ(menu.items[1].group, 101);
    EXPECT_EQ(menu.items[1].target, control);

    PinRecorder<int> selection;
    selection.connect(control->GetPin(CMyBmpCtrl3::kMenuSelection));
    // The choice travels back as the id alone, from which the control recovers the item's value,
    // 7. The pin then falls back to 0, so choosing the same entry twice is a change both times.
    control->OnContextMenuCommand(menu.items[1].id, 1, 1);
    EXPECT_EQ(selection.values, (std::vector<int>{7, 0}));
}

TEST_F(BitmapControls, AJoystickPlacesItsKnobOnThePadAndDragsBothPositions)
{
    image(u"joystick_knob", colourImage(10, 10, [](int, int) { return 0xFF0000u; }),
          describe(AnimDescription::kKnob, AnimDescription::kVertical, 10, 10, 1));
    auto* stick = new CMyBmpCtrl3Joystick();
    panel->add(stick, CRect(0, 0, 0, 0));
    stick->Open();
    // Width and height are held separately between one and two knob sizes, here 10 and 20. In the
    // next check the width of 5 is raised to 10 while the height of 15 is kept.
    EXPECT_EQ(stick->Measure(50, 30), CSize(20, 20)) << "at most twice the knob";
    EXPECT_EQ(stick->Measure(5, 15), CSize(10, 15)) << "at least the knob";
    // Set directly to a size larger than Measure would give, so that the travel differs by axis:
    // 50 - 10 = 40 across and 30 - 10 = 20 down.
    stick->SetRect(CRect(0, 0, 50, 30));
    EXPECT_EQ(stick->GetImageOrigin(), CPoint(0, 20)) << "X 0 at the left, Y 0 at the bottom";

    PinRecorder<float> x, y;
    x.connect(stick->GetPin(CMyBmpCtrl3Joystick::kPositionX));
    y.connect(stick->GetPin(CMyBmpCtrl3Joystick::kPositionY));
    stick->DoLButtonDown(0, 5, 25);
    // The pointer leaves the 50 x 30 pad and the drag goes on. A hundred pixels at 0.005 make 0.5,
    // the same rate as a slider's.
    stick->DoMouseMove(0, 105, 25);
    stick->DoMouseMove(0, 105, -75);
    EXPECT_FLOAT_EQ(x.Get(), 0.5f);
    EXPECT_FLOAT_EQ(y.Get(), 0.5f);
    // Half of the travel on each axis: 0.5 x 40 = 20 from the left, and 20 - 0.5 x 20 = 10 from
    // the top.
    EXPECT_EQ(stick->GetImageOrigin(), CPoint(20, 10));
    stick->DoMouseMove(MK_CONTROL, 205, -75);
    EXPECT_FLOAT_EQ(x.Get(), 0.6f);
    stick->DoLButtonUp(0, 205, -75);

    PixelCanvas canvas(50, 30, kPaper);
    stick->OnPaint(canvas.dc);
    // X is now 0.6, so the knob covers columns 24 to 33 and rows 10 to 19. This pixel lies inside
    // it, the next one outside.
    EXPECT_EQ(canvas.at(27, 15), 0xFF0000u);
    EXPECT_EQ(canvas.at(5, 25), kPaper);
}

TEST_F(BitmapControls, ATintedLampTakesItsColourFromHueSaturationAndBrightness)
{
    image(u"lamp", coverageImage(10, 10, [](int x, int) { return uint8_t(x < 5 ? 255 : 0); }),
          describe(AnimDescription::kKnob, AnimDescription::kNone, 10, 10, 1), CSkinBitmap::kCoverage);
    auto* lamp = place(new CMyBmpCtrl3Tinted(), u"lamp");
    struct Row
    {
        const char16_t *hue, *saturation, *brightness;
        COLORREF colour;
    };
    // A COLORREF keeps red in the low byte, so 0x0000FF is red. Brightness is not linear: 0.5
    // gives 186, about 255 x 0.5^(1/2.2), and not 128. In the last row a saturation of -1 acts as
    // 0, which leaves white whatever the hue.
    for (const Row& row :
         {Row{u"0", u"1", u"1", 0x0000FF}, Row{u"0", u"0", u"0.5", RGB(186, 186, 186)},
          Row{u"0.5", u"1", u"1", RGB(0, 255, 255)}, Row{u"2", u"-1", u"1", RGB(255, 255, 255)}})
    {
        lamp->GetPin(CMyBmpCtrl3Tinted::kHueIn)->SetValueFromText(row.hue);
        lamp->GetPin(CMyBmpCtrl3Tinted::kSaturationIn)->SetValueFromText(row.saturation);
        lamp->GetPin(CMyBmpCtrl3Tinted::kBrightnessIn)->SetValueFromText(row.brightness);
        EXPECT_EQ(lamp->GetColour(), row.colour);
        PixelCanvas canvas(10, 10, kPaper);
        lamp->OnPaint(canvas.dc);
        const COLORREF c = row.colour;
        // The canvas reads back with red in the high byte, the reverse of a COLORREF, so the
        // channels are put in order before comparing.
        EXPECT_EQ(canvas.at(2, 2), uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        EXPECT_EQ(canvas.at(7, 2), kPaper) << "not covered";
    }
    // A connected output leads over its input.
    lamp->GetPin(CMyBmpCtrl3Tinted::kSaturationIn)->SetValueFromText(u"1");
    auto* hueOut = dynamic_cast<GuiPinOut<float>*>(lamp->GetPin(CMyBmpCtrl3Tinted::kHueOut));
    GuiPinIn<float> reader;
    // The attached reader is what makes the hue output connected. Without it the input's 0.5 set
    // below would decide, and the lamp would be cyan instead of red.
    reader.Attach(hueOut);
    hueOut->SetFrom(0.0f, nullptr);
    lamp->GetPin(CMyBmpCtrl3Tinted::kHueIn)->SetValueFromText(u"0.5");
    EXPECT_EQ(lamp->GetColour(), 0x0000FFu);
}

TEST_F(BitmapControls, WithoutImageTheControlDrawsItsPlaceholderAndIsNotInteractive)
{
    auto* control = place(new CMyBmpCtrl3(), u"no such image");
    EXPECT_EQ(messages.count(), 1u) << "the missing image is reported once";
    EXPECT_EQ(control->GetRect(), CRect(0, 0, 20, 20));
    EXPECT_FALSE(control->IsInteractive());
    setPosition(control, 0.7f);
    EXPECT_EQ(control->GetValue(), 0.0f) << "position updates are ignored";
    PixelCanvas canvas(20, 20, kPaper);
    control->OnPaint(canvas.dc);
    // Points on the right and bottom edges, corners included, where the outline shows its plain
    // colour. The top left area holds the marker, which is only checked for being drawn.
    for (CPoint p : {CPoint(19, 0), CPoint(19, 19), CPoint(0, 19), CPoint(19, 10), CPoint(10, 19)})
        EXPECT_EQ(canvas.at(p.x, p.y), 0x7D7D7Du) << p.x << "," << p.y;
    EXPECT_EQ(canvas.at(17, 17), kPaper) << "inside the outline";
    EXPECT_NE(canvas.at(3, 3), kPaper) << "the marker";

    // The percent control stays closed.
    auto* percent = panel->add(new CMyBmpCtrl(u"no such image", nullptr), CRect(0, 0, 0, 0));
    // The missing image makes Open give up, so the null mapper passed here goes with a control
    // that never becomes open. Its preferred size is the placeholder's 20 x 20.
    percent->Open();
    EXPECT_FALSE(percent->TestFlags(CVisualOb::kOpen));
    EXPECT_EQ(percent->GetPreferredSize(), CSize(20, 20));
}

TEST_F(BitmapControls, HitsFollowThePictureShown)
{
    // Frame 0 opaque on the left half only, frame 1 opaque everywhere.
    image(u"knob",
          colourImage(10, 20, [](int x, int y) { return y >= 10 || x < 5 ? 0x00FFFFFFu : 0xFF000000u; }),
          describe(AnimDescription::kKnob, AnimDescription::kVertical, 10, 10, 2));
    // At position 0 frame 0 is shown. A pixel with a high byte of 0xFF counts as see-through and
    // is missed at x 7, while one with a high byte of 0 is hit at x 2. Moving to frame 1 makes the
    // same point at x 7 a hit.
    auto* knob = place(new CMyBmpCtrl3(), u"knob");
    EXPECT_TRUE(knob->HitTest(CPoint(2, 2)));
    EXPECT_FALSE(knob->HitTest(CPoint(7, 2)));
    setPosition(knob, 1.0f);
    EXPECT_TRUE(knob->HitTest(CPoint(7, 2)));
    EXPECT_FALSE(knob->HitTest(CPoint(12, 2))) << "outside the control";
}

// Descriptions that reach beyond their image's pixels draw only what lies inside and hit nothing
// outside; the sanitizer build would see any read past the pixels.
TEST_F(BitmapControls, SourcesBeyondTheImageDrawAndHitOnlyWhatLiesInside)
{
    // The unlit part of a bar graph comes from frame 1, which this image lacks. At 0.3 the bottom
    // 12 rows are lit and the rows above must be left as paper.
    image(u"one frame bar", barImage(1), barDescription(1));
    AnimDescription high = barDescription();
    high.rangeSecond = 8; // lights 80 rows of 40 at 1
    image(u"high bar", barImage(), high);
    // Three frames stored and 64 described: position 1 asks for the frame at row 630 of a 30-row
    // image, so nothing at all may be drawn.
    image(u"short strip", colourImage(10, 30, [](int, int y) { return frameColour(y / 10); }),
          describe(AnimDescription::kKnob, AnimDescription::kVertical, 10, 10, 64));
    AnimDescription wide = sliderDescription(0, 100);
    wide.handleRect = CRect(0, 120, 500, 130);
    wide.frameWidth = 300;
    image(u"wide slider", sliderImage(), wide);

    struct Row
    {
        const char* name;
        const char16_t* file;
        float value;
        CPoint painted;  // a pixel that shows the image
        uint32_t colour; // its colour
        CPoint blank;    // a pixel the image does not reach
    };
    // A painted point of (-1, -1) means that no pixel of the image is expected, and the check for
    // it is skipped.
    const Row rows[] = {
        {"frame 1 of a one-frame bar graph", u"one frame bar", 0.3f, CPoint(3, 39), kLit, CPoint(3, 0)},
        {"a lit height above the frame", u"high bar", 1.0f, CPoint(3, 0), kLit, CPoint(3, 45)},
        {"a last frame beyond the image", u"short strip", 1.0f, CPoint(-1, -1), 0, CPoint(5, 5)},
        {"a frame and handle wider than the image", u"wide slider", 1.0f, CPoint(0, 0), 0xFF0000,
         CPoint(45, 5)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* control = place(new CMyBmpCtrl3(), row.file);
        setPosition(control, row.value);
        // Larger than the described 300 x 120 frame, so that drawing past a control's bounds would
        // land on the canvas and show at the blank point.
        PixelCanvas canvas(400, 150, kPaper);
        control->OnPaint(canvas.dc);
        if (row.painted.x >= 0)
        {
            EXPECT_EQ(canvas.at(row.painted.x, row.painted.y), row.colour);
        }
        EXPECT_EQ(canvas.at(row.blank.x, row.blank.y), kPaper);
        // The results are ignored: the calls are made for the reads they cause. The sweep runs to
        // column 308 and row 129, past the widest and the tallest frame described here.
        for (int y = 0; y < 130; y += 3)
            for (int x = 0; x < 310; x += 7)
                control->HitTest(CPoint(x, y));
    }
}

TEST_F(BitmapControls, TheCatalogueMakesEachImageModuleWithThePinsItDescribes)
{
    ModuleRegistry registry;
    ks::registerDocumentModules(registry);
    struct Row
    {
        const char16_t* id;
        const char* made;
    };
    for (const Row& row : {Row{u"Image2", "CMyBmpCtrl3"}, Row{u"ImageJoystick", "CMyBmpCtrl3Joystick"},
                           Row{u"ImageTinted", "CMyBmpCtrl3Tinted"}, Row{u"Panel Group2", "CPanelBoxWnd"}})
    {
        SCOPED_TRACE(row.made);
        Module_Info* info = registry.FindById(row.id);
        ASSERT_NE(info, nullptr);
        std::unique_ptr<CVisualOb> object(info->CreateGuiObject());
        auto* pins = dynamic_cast<HasGuiPins*>(object.get());
        ASSERT_NE(pins, nullptr);
        // Equal counts, together with the lookup of each described pin below, mean that the object
        // has no pin the catalogue leaves out.
        EXPECT_EQ(size_t(pins->GetPinCount()), info->GetGuiPins().size());
        for (const auto& [id, description] : info->GetGuiPins())
        {
            IGuiPin* pin = pins->GetPin(id);
            ASSERT_NE(pin, nullptr) << "pin " << id;
            EXPECT_EQ(pin->IsOutput(), description->GetDirection()) << "pin " << id;
            EXPECT_EQ(pin->GetDatatype(), description->GetDatatype()) << "pin " << id;
        }
    }
    std::unique_ptr<CVisualOb> joystick(registry.FindById(u"ImageJoystick")->CreateGuiObject());
    EXPECT_NE(dynamic_cast<CMyBmpCtrl3Joystick*>(joystick.get()), nullptr);
    // The joystick keeps the base control's starting flags and adds its own; it does not replace
    // them.
    EXPECT_EQ(joystick->GetFlags(), CMyBmpCtrl3::kInitialFlags | CMyBmpCtrl3Joystick::kAddedFlags);
}

namespace
{
// A mapper whose value refuses every change (a parameter that is not editable).
class DeafMapper : public control_mapper_bmc
{
public:
    // Counts the attempts and tells the control nothing, so the control's offset never follows.
    void SetPosition(float) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST_F(BitmapControls, APercentStepShowsTheNextFrameAndEndsWhenTheMapperDoesNotFollow)
{
    image(u"stepper", colourImage(10, 40, [](int, int) { return 0x808080u; }),
          describe(AnimDescription::kKnob, AnimDescription::kStep, 10, 10, 4));
    auto* stepper = panel->add(new CMyBmpCtrl(u"stepper", new EchoMapper()), CRect(0, 0, 10, 10));
    stepper->Open();
    std::vector<float> steps;
    for (int i = 0; i < 4; ++i)
    {
        stepper->DoLButtonDown(0, 5, 5);
        stepper->DoLButtonUp(0, 5, 5);
        steps.push_back(stepper->GetValue());
    }
    // Steps are whole percents, k x 100 / 3 cut down: 33, 66, 100. Rounded to a frame, (3 x 33 +
    // 50) / 100 gives 1 and (3 x 66 + 50) / 100 gives 2, so the cut values still show the right
    // frames.
    EXPECT_EQ(steps, (std::vector<float>{33.0f, 66.0f, 100.0f, 0.0f}));

    // The value moves but the offset never follows: one round of the frames, then the press ends.
    auto* deaf = new DeafMapper();
    auto* stuck = panel->add(new CMyBmpCtrl(u"stepper", deaf), CRect(0, 0, 10, 10));
    stuck->Open();
    stuck->SetValue(37.0f);
    // Cleared after SetValue, so that only calls made by the press are counted.
    deaf->calls = 0;
    stuck->DoLButtonDown(0, 5, 5);
    stuck->DoLButtonUp(0, 5, 5);
    // One attempt for each of the four frames. A press that went on until the offset changed would
    // never return with this mapper.
    EXPECT_EQ(deaf->calls, 4);
    EXPECT_EQ(stuck->GetOffset(), 0);
}

TEST_F(BitmapControls, AStoredImageClaimingMoreFramesThanItHoldsStepsThroughWhatItHolds)
{
    // A design's "stepper" (four frames of 10 x 10) whose description claims 2 x 10^9 frames.
    DesignBuilder b(112700);
    DesignBuilder::Node* info = b.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* root = b.container(info, u"Main", {}, {});
    SkinImageRecord stepper;
    stepper.name = u"stepper";
    stepper.image = colourImage(10, 40, [](int, int y) { return frameColour(y / 10); });
    stepper.description = describe(AnimDescription::kKnob, AnimDescription::kStep, 10, 10, 4);
    // Set past the helper, which would have derived the last frame from a frame count of 4. The
    // pixels stay at 40 rows, so the claim and the image disagree.
    stepper.description.lastFrame = 2000000000;
    DesignHeaderSpec header;
    header.skinList = skinListWriter(b, {SkinRecord{u"stored", {stepper}, {}}});
    const std::vector<uint8_t> bytes = b.writeDesign(root, {info}, header);
    ModuleRegistry registry;
    ks::registerDocumentModules(registry);
    ks::Design design;
    // The file reads from the byte vector, which is declared before it and so outlives both the
    // file and the archive.
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::DesignLoadOptions options;
    options.registry = &registry;
    // The loaded skins go into the fixture's manager, which is why the stored skin can be looked
    // up there by name after the load.
    options.skins = ks::gui::designSkinReader(manager);
    const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, design, options);
    ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
    // Controls look their images up in the panel's skin, so the change has to come before any
    // control is placed; the fixture's own skin has no image called stepper.
    panel->skin = manager.FindExact(u"stored");
    ASSERT_NE(panel->skin, nullptr);
    CountedRef<CAnimBitmap> image = panel->skin->GetBitmap(u"stepper", 0);
    ASSERT_TRUE(image);
    // Forty rows of pixels hold four frames of 10, so the last index is 3.
    EXPECT_EQ(image->GetDescription().lastFrame, 3) << "clamped to the image's frames";

    // A click steps to the next of the four frames.
    auto* control = place(new CMyBmpCtrl3(), u"stepper");
    control->DoLButtonDown(0, 5, 5);
    control->DoLButtonUp(0, 5, 5);
    // Had the claimed count been kept, one step would be about 1 / 2000000000 and the click would
    // hardly move the value.
    EXPECT_FLOAT_EQ(control->GetValue(), 1.0f / 3);
    // A value that never follows: one round of the four frames at most.
    auto* deaf = new DeafMapper();
    auto* stuck = panel->add(new CMyBmpCtrl(u"stepper", deaf), CRect(0, 0, 10, 10));
    stuck->Open();
    deaf->calls = 0;
    stuck->DoLButtonDown(0, 5, 5);
    stuck->DoLButtonUp(0, 5, 5);
    EXPECT_GE(deaf->calls, 1);
    // The upper bound is the point of the check: the number of attempts is limited by the frames
    // the image holds, not by the two billion its description claimed.
    EXPECT_LE(deaf->calls, 4);
}
