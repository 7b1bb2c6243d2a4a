/*
 * Draws the icons and bitmaps with cairo calls rather than loading image data. LoadIcon picks a
 * painter by id and runs it through paint() on a new ARGB surface, scaled from the 16-unit grid.
 * LoadBitmap finds a fixed size and painter in a table and draws one unit per pixel, without
 * antialiasing, into a 24-bit bitmap whose greys it can then swap for system colours. The painters
 * share no state: each sets its own colours and line widths and leaves scale and antialiasing to
 * its caller.
 */
#include "platform/win/Pictures.h"

#include "platform/win/Internal.h"

#include <cmath>

namespace
{
// Channels run from 0 to 255 and are divided down to cairo's 0 to 1. The colour stays the
// context's source until the next call, so it has to be set before the fill or stroke it is meant
// for.
void rgb(cairo_t* cr, int r, int g, int b, double a = 1)
{
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

/// Icons are drawn on a 16-unit grid and scaled to the size asked for.
void drawContainerIcon(cairo_t* cr)
{
    // A line one unit wide centred on 1.5 covers 1 to 2, so at 16 x 16 the half-unit coordinates
    // put the outline on whole pixels.
    cairo_rectangle(cr, 1.5, 2.5, 13, 11);
    rgb(cr, 230, 238, 250);
    // Keeps the path, so the stroke below outlines the same rectangle; a plain fill would clear
    // it.
    cairo_fill_preserve(cr);
    rgb(cr, 40, 70, 130);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 3.5, 5.5, 3, 3);
    cairo_rectangle(cr, 9.5, 8.5, 3, 3);
    cairo_stroke(cr);
    cairo_move_to(cr, 6.5, 7);
    cairo_line_to(cr, 9.5, 10);
    cairo_stroke(cr);
}

void drawExcludedIcon(cairo_t* cr)
{
    cairo_arc(cr, 8, 8, 6, 0, 2 * M_PI);
    rgb(cr, 255, 255, 255);
    cairo_fill_preserve(cr);
    rgb(cr, 200, 30, 30);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_move_to(cr, 4, 12);
    cairo_line_to(cr, 12, 4);
    cairo_stroke(cr);
}

// `left` shifts the whole glass. The handle's centre line ends at left + 10.5, which lets drawZoom
// place two of them 12 units apart.
void drawMagnifier(cairo_t* cr, double left, bool plus)
{
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, left + 4.5, 4.5, 3.5, 0, 2 * M_PI);
    rgb(cr, 255, 255, 255);
    cairo_fill_preserve(cr);
    rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    cairo_move_to(cr, left + 2.5, 4.5);
    cairo_line_to(cr, left + 7, 4.5);
    if (plus)
    {
        cairo_move_to(cr, left + 4.5, 2.5);
        cairo_line_to(cr, left + 4.5, 7);
    }
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, left + 7, 7);
    cairo_line_to(cr, left + 10.5, 10.5);
    cairo_stroke(cr);
}

void drawZoom(cairo_t* cr)
{
    rgb(cr, 192, 192, 192);
    cairo_paint(cr);
    drawMagnifier(cr, 0, true);
    drawMagnifier(cr, 12, false);
}

void drawNoImage(cairo_t* cr)
{
    rgb(cr, 255, 255, 255);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 1.5, 13, 13);
    rgb(cr, 160, 200, 240);
    cairo_fill_preserve(cr);
    rgb(cr, 90, 90, 90);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_arc(cr, 9.5, 5.5, 1.5, 0, 2 * M_PI);
    rgb(cr, 250, 210, 40);
    cairo_fill(cr);
    cairo_move_to(cr, 1, 14);
    cairo_line_to(cr, 5, 8);
    cairo_line_to(cr, 8, 11);
    cairo_line_to(cr, 10, 9);
    cairo_line_to(cr, 13, 14);
    cairo_close_path(cr);
    rgb(cr, 60, 140, 60);
    cairo_fill(cr);
}

void drawBrowseButton(cairo_t* cr)
{
    // This grey and the 128 grey below are exact values that LR_LOADMAP3DCOLORS replaces; a
    // slightly different shade would no longer follow the system colours.
    rgb(cr, 192, 192, 192);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    rgb(cr, 255, 255, 255);
    cairo_move_to(cr, 0.5, 19);
    cairo_line_to(cr, 0.5, 0.5);
    cairo_line_to(cr, 19, 0.5);
    cairo_stroke(cr);
    rgb(cr, 128, 128, 128);
    cairo_move_to(cr, 1, 18.5);
    cairo_line_to(cr, 18.5, 18.5);
    cairo_line_to(cr, 18.5, 1);
    cairo_stroke(cr);
    rgb(cr, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        cairo_rectangle(cr, 5 + 4 * i, 12, 2, 2);
    cairo_fill(cr);
}

typedef void (*Painter)(cairo_t*);

// The returned surface belongs to the caller: destroying the context drops only the context's own
// reference to it.
cairo_surface_t* paint(cairo_format_t format, int width, int height, double scaleX, double scaleY,
                       Painter painter, bool antialias)
{
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scaleX, scaleY);
    if (!antialias) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    painter(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}
} // namespace

HICON LoadIcon(UINT id, int cx, int cy)
{
    Painter painter = id == IDI_CONTAINER  ? drawContainerIcon
                      : id == IDI_EXCLUDED ? drawExcludedIcon
                                           : nullptr;
    if (!painter) return nullptr;
    if (cx <= 0) cx = GetSystemMetrics(SM_CXSMICON);
    if (cy <= 0) cy = GetSystemMetrics(SM_CYSMICON);
    // Sizes for which the bound yields zero bytes are refused before a surface is created.
    if (ks::win::boundedImageBytes(cx, cy) == 0) return nullptr;
    auto icon = std::make_shared<ks::win::IconData>();
    // Each axis has its own scale: 32 x 16 gives factors 2 and 1, so an icon that is not square is
    // stretched.
    icon->surface = paint(CAIRO_FORMAT_ARGB32, cx, cy, cx / 16.0, cy / 16.0, painter, true);
    return icon;
}

CBitmap LoadBitmap(UINT id, UINT flags)
{
    struct Resource
    {
        UINT id;
        int width, height;
        Painter painter;
    };
    static const Resource resources[] = {{IDB_ZOOM, 24, 11, drawZoom},
                                         {IDB_NO_IMAGE, 14, 16, drawNoImage},
                                         {IDB_BROWSE_BTNU, 20, 20, drawBrowseButton}};
    for (const Resource& r : resources)
    {
        if (r.id != id) continue;
        CBitmap bitmap;
        if (!bitmap.CreateBitmap(r.width, r.height, 1, 24)) return CBitmap();
        cairo_t* cr = cairo_create(bitmap.data()->surface);
        // Without antialiasing no edge pixel is a blend, so the exact colour comparisons below
        // catch the whole of each grey area.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        r.painter(cr);
        cairo_destroy(cr);
        if (flags & LR_LOADMAP3DCOLORS)
        {
            const BitmapPixels p = bitmap.GetPixels();
            const uint32_t shadow = ks::win::colorRefToPixel(GetSysColor(COLOR_BTNSHADOW));
            const uint32_t face = ks::win::colorRefToPixel(GetSysColor(COLOR_BTNFACE));
            const uint32_t light = ks::win::colorRefToPixel(GetSysColor(COLOR_3DLIGHT));
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                {
                    // The stride counts 32-bit words here, not bytes.
                    uint32_t& word = p.data[size_t(y) * size_t(p.stride) + size_t(x)];
                    const uint32_t c = word & 0xFFFFFF;
                    // The choice rests on the colour read before the write, so a pixel just mapped
                    // to a system colour is not mapped a second time.
                    word = c == 0x808080 ? shadow : c == 0xC0C0C0 ? face : c == 0xDFDFDF ? light : c;
                }
        }
        bitmap.PixelsChanged();
        return bitmap;
    }
    return CBitmap();
}
