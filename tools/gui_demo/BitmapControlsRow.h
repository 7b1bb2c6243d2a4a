#pragma once
// The demo panel's row of skinned bitmap controls inside a group box: two knobs, a slider, an LED bar
// graph, a joystick pad and a tinted lamp, all drawn from images (with their description files) that
// the demo writes into its skin.

#include "gui/CMyBmpCtrl3.h"
#include "gui/CPanelBoxWnd.h"
#include "gui/SkinPng.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace ks::demo
{
namespace bitmaps
{
inline bool image(const std::filesystem::path& skin, const std::string& name, const gui::SkinPixels& pixels,
                  const std::string& description, bool coverage = false)
{
    std::ofstream((skin / (name + ".txt")).string()) << description;
    return WritePngFile((skin / (name + ".png")).string(), pixels, coverage);
}

template <class Pixel> gui::SkinPixels colour(int w, int h, Pixel pixel)
{
    gui::SkinPixels p;
    p.width = w, p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.colour.push_back(pixel(x, y));
    return p;
}
} // namespace bitmaps

/// Writes the row's images into the skin folder `skin`: "demo_knob" (32 frames, a disc with a pointer),
/// "demo_slider" (a vertical track with its handle below it), "demo_leds" (a bar graph of 10
/// segments), "joystick_knob", "demo_lamp" (a coverage disc) and "lines" (the group box's pieces).
inline bool writeBitmapImages(const std::filesystem::path& skin)
{
    using bitmaps::colour;
    bool ok = true;
    // A 36 x 36 disc whose pointer turns through 270 degrees over 32 frames.
    ok &= bitmaps::image(skin, "demo_knob",
                         colour(36, 36 * 32,
                                [](int x, int y)
                                {
                                    const int frame = y / 36;
                                    const double dx = x - 17.5, dy = y % 36 - 17.5, r = std::hypot(dx, dy);
                                    if (r > 17) return 0xFF000000u;
                                    const double a = (-225.0 + 270.0 * frame / 31) * 3.14159265 / 180;
                                    const double along = dx * std::cos(a) + dy * std::sin(a);
                                    const double aside = std::fabs(-dx * std::sin(a) + dy * std::cos(a));
                                    if (along > 4 && aside < 1.6) return 0x00FFFFFFu;
                                    return r > 15.5 ? 0x00303848u : 0x00607088u;
                                }),
                         "type knob\nframe_size 36 36\nmouse_response rotary\n");
    // A 16 x 100 track; its 16 x 10 handle in rows 100..109.
    ok &= bitmaps::image(skin, "demo_slider",
                         colour(16, 110,
                                [](int x, int y)
                                {
                                    if (y >= 100) return y == 104 || y == 105 ? 0x00FFFFFFu : 0x00C03020u;
                                    return x >= 6 && x < 10 ? 0x00202020u : 0xFF000000u;
                                }),
                         "type slider\nframe_size 16 100\norientation vertical\nhandle_rect 0 100 16 110\n"
                         "handle_range 0 90\n");
    // 12 x 60: frame 0 lit (green below, red at the top), frame 1 unlit; 10 segments of 6 rows.
    ok &= bitmaps::image(skin, "demo_leds",
                         colour(12, 120,
                                [](int x, int y)
                                {
                                    const int row = y % 60;
                                    if (row % 6 == 5 || x == 0 || x == 11) return 0x00101010u;
                                    const uint32_t lit = row < 12 ? 0x00FF3020u : 0x0040E040u;
                                    return y < 60 ? lit : 0x00283028u;
                                }),
                         "type bargraph\nframe_size 12 60\nsegment_count 9\nhandle_range 1 6\n");
    ok &= bitmaps::image(skin, "joystick_knob",
                         colour(14, 14,
                                [](int x, int y)
                                {
                                    const double r = std::hypot(x - 6.5, y - 6.5);
                                    return r > 6.5 ? 0xFF000000u : r > 5 ? 0x00202020u : 0x00E0B020u;
                                }),
                         "type knob\nframe_size 14 14\n");
    gui::SkinPixels lamp;
    lamp.width = lamp.height = 24;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
        {
            const double r = std::hypot(x - 11.5, y - 11.5);
            lamp.coverage.push_back(uint8_t(r > 11.5 ? 0 : r > 10.5 ? 128 : 255));
        }
    ok &= bitmaps::image(skin, "demo_lamp", lamp, "type knob\nframe_size 24 24\n", true);
    // The group box: W = H = 21, C = 5 and 2-pixel lines.
    ok &= bitmaps::image(skin, "lines",
                         colour(23, 23,
                                [](int x, int y)
                                {
                                    const uint32_t ink = 0x00485870u;
                                    if (y >= 21) return x < 21 ? ink : 0xFF000000u;
                                    if (x >= 21) return ink;
                                    const int cx = x < 10 ? x : 20 - x, cy = y < 10 ? y : 20 - y;
                                    return (cx < 2 && cy >= 2) || (cy < 2 && cx >= 2) ? ink : 0xFF000000u;
                                }),
                         "frame_size 21 21\nline_end_length 5\n");
    return ok;
}

/// Adds the group box and its controls to `panel` with the box's top-left corner at `at` (400 x 110).
inline void addBitmapControlsRow(CVisualOb* panel, CPoint at)
{
    auto* box = new CPanelBoxWnd();
    box->GetPin(CPanelBoxWnd::kText)->SetValueFromText(u"Bitmap controls");
    box->SetRect(CRect(at, CSize(400, 110)));
    panel->AddOwnedChild(box);
    box->Open();

    auto place = [&](CMyBmpCtrl3* control, const char16_t* file, int x, int y, float value)
    {
        control->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(file);
        control->GetPin(CMyBmpCtrl3::kAnimationPosition)->SetRawValue(&value, 4, 0);
        control->SetRect(CRect(at.x + x, at.y + y, at.x + x, at.y + y));
        panel->AddOwnedChild(control);
        control->Open();
        return control;
    };
    place(new CMyBmpCtrl3(), u"demo_knob", 20, 40, 0.25f);
    place(new CMyBmpCtrl3(), u"demo_knob", 70, 40, 0.8f);
    place(new CMyBmpCtrl3(), u"demo_slider", 130, 4, 0.6f);
    place(new CMyBmpCtrl3(), u"demo_leds", 170, 40, 0.7f);

    auto* stick = new CMyBmpCtrl3Joystick();
    stick->SetRect(CRect(at.x + 210, at.y + 30, at.x + 210, at.y + 30));
    panel->AddOwnedChild(stick);
    stick->Open();
    stick->SetRect(CRect(at.x + 210, at.y + 30, at.x + 270, at.y + 90));
    const float x = 0.7f, y = 0.3f;
    stick->GetPin(CMyBmpCtrl3Joystick::kPositionX)->SetRawValue(&x, 4, 0);
    stick->GetPin(CMyBmpCtrl3Joystick::kPositionY)->SetRawValue(&y, 4, 0);

    for (int i = 0; i < 3; ++i)
    {
        auto* lamp = new CMyBmpCtrl3Tinted();
        const float hue = 0.33f * float(i);
        lamp->GetPin(CMyBmpCtrl3Tinted::kHueIn)->SetRawValue(&hue, 4, 0);
        place(lamp, u"demo_lamp", 290 + 34 * i, 50, 0.0f);
    }
}
} // namespace ks::demo
