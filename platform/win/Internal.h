#pragma once
// What the drawing objects hold, for the layer's own sources only (it includes cairo; no header
// outside platform/win includes this one).

#include "platform/win/GdiObjects.h"

#include <cairo.h>

namespace ks::win
{
/// A bitmap's surface: cairo RGB24 (words 0x00RRGGBB), owned.
struct BitmapData
{
    cairo_surface_t* surface = nullptr;
    int bitsPerPixel = 32;

    BitmapData() = default;
    BitmapData(const BitmapData&) = delete;
    BitmapData& operator=(const BitmapData&) = delete;
    ~BitmapData()
    {
        if (surface) cairo_surface_destroy(surface);
    }
    uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)); }
    int stride() const { return cairo_image_surface_get_stride(surface) / 4; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
};

/// A matched font: its cairo face and scaled font at the em size, and the metrics drawing needs.
struct FontData
{
    LOGFONT description;
    CString family;
    cairo_font_face_t* face = nullptr;
    cairo_scaled_font_t* scaled = nullptr;
    double em = 12;
    int ascent = 0;
    int descent = 0;
    int aveCharWidth = 0;

    FontData() = default;
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;
    ~FontData()
    {
        if (scaled) cairo_scaled_font_destroy(scaled);
        if (face) cairo_font_face_destroy(face);
    }
};

/// An icon's pixels: cairo ARGB32 (premultiplied), owned.
struct IconData
{
    cairo_surface_t* surface = nullptr;

    IconData() = default;
    IconData(const IconData&) = delete;
    IconData& operator=(const IconData&) = delete;
    ~IconData()
    {
        if (surface) cairo_surface_destroy(surface);
    }
};

/// The pixel memory needed for a width x height 32-bit image, or 0 when a side is out of range or
/// the image is larger than CBitmap::kMaxBytes (computed in 64 bits).
uint64_t boundedImageBytes(int64_t width, int64_t height);
} // namespace ks::win
