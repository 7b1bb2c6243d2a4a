/*
 * Creates pens, brushes and bitmaps, writes bitmaps out as PNG, and answers the fixed system
 * colours and metrics. A bitmap's pixels live in a cairo image surface held by shared data, and a
 * bitmap without data reports zero sizes. Code that touches the pixels directly first calls
 * GetPixels, which finishes pending drawing, and after writing calls PixelsChanged so that cairo
 * notices. SavePng takes the same path to read them.
 */
#include "platform/win/GdiObjects.h"

#include "platform/win/Internal.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

// Any style but PS_NULL becomes solid, widths below 1 become 1, and the colour's top byte is
// dropped.
bool CPen::CreatePen(int style, int width, COLORREF colour)
{
    style_ = style == PS_NULL ? PS_NULL : PS_SOLID;
    width_ = width < 1 ? 1 : width;
    colour_ = colour & 0xFFFFFF;
    return true;
}

bool CBrush::CreateSolidBrush(COLORREF colour)
{
    solid_ = true;
    colour_ = colour & 0xFFFFFF;
    return true;
}

// Zero means that the size is refused. Both sides are checked before the multiplication, which
// keeps the product in range. Each pixel takes 4 bytes, so 800 x 600 gives 1,920,000.
uint64_t ks::win::boundedImageBytes(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > CBitmap::kMaxSide || height > CBitmap::kMaxSide) return 0;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    return bytes > CBitmap::kMaxBytes ? 0 : bytes;
}

// The surface has 32-bit words whatever depth is asked for; the depth is only remembered for
// BitsPerPixel. A failure leaves the current bitmap in place.
bool CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel)
{
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
    if (ks::win::boundedImageBytes(width, height) == 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        // Cairo returns an error surface and not null, and that is released like any other.
        cairo_surface_destroy(surface);
        return false;
    }
    auto data = std::make_shared<ks::win::BitmapData>();
    data->surface = surface;
    data->bitsPerPixel = int(bitsPerPixel);
    data_ = std::move(data);
    return true;
}

// The device context is ignored, since the bitmap is 32 bits deep in any case.
bool CBitmap::CreateCompatibleBitmap(const CDC*, int width, int height)
{
    return CreateBitmap(width, height, 1, 32);
}

int CBitmap::Width() const
{
    return data_ ? data_->width() : 0;
}

int CBitmap::Height() const
{
    return data_ ? data_->height() : 0;
}

int CBitmap::BitsPerPixel() const
{
    return data_ ? data_->bitsPerPixel : 0;
}

BitmapPixels CBitmap::GetPixels() const
{
    if (!data_) return {};
    // Without the flush, drawing that cairo still holds back could be missing from the memory.
    cairo_surface_flush(data_->surface);
    return {data_->pixels(), data_->stride(), data_->width(), data_->height()};
}

void CBitmap::PixelsChanged() const
{
    if (data_) cairo_surface_mark_dirty(data_->surface);
}

namespace
{
// Releases the encoder, then the file, on every way out of SavePng, including the returns after an
// encoder error.
struct PngWriteState
{
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};
} // namespace

bool CBitmap::SavePng(const std::string& path, std::string& error) const
{
    if (!data_)
    {
        error = "the bitmap is empty";
        return false;
    }
    const BitmapPixels pixels = GetPixels();
    // Packed RGB, 3 bytes a pixel without padding, while the source rows are stride words apart.
    std::vector<png_byte> rows(size_t(pixels.width) * 3 * size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const uint32_t p = pixels.data[size_t(y) * size_t(pixels.stride) + size_t(x)];
            // In a bitmap 3 wide, pixel x = 1, y = 2 starts at byte (2 * 3 + 1) * 3 = 21.
            png_byte* out = &rows[(size_t(y) * size_t(pixels.width) + size_t(x)) * 3];
            out[0] = png_byte(p >> 16), out[1] = png_byte(p >> 8), out[2] = png_byte(p);
        }
    std::vector<png_bytep> rowPointers(size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        rowPointers[size_t(y)] = &rows[size_t(y) * size_t(pixels.width) * 3];

    PngWriteState state;
    state.file = std::fopen(path.c_str(), "wb");
    if (!state.file)
    {
        error = "cannot create the file";
        return false;
    }
    // With null handlers libpng uses its own, which report an error by jumping to the setjmp point
    // below.
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.png || !state.info)
    {
        error = "cannot start the PNG encoder";
        return false;
    }
    // Must come before the first call that can fail. The row buffers and state are built earlier,
    // so a jump back skips no destructor.
    if (setjmp(png_jmpbuf(state.png)))
    {
        error = "cannot write the file";
        return false;
    }
    png_init_io(state.png, state.file);
    png_set_IHDR(state.png, state.info, png_uint_32(pixels.width), png_uint_32(pixels.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(state.png, state.info, rowPointers.data());
    png_write_png(state.png, state.info, PNG_TRANSFORM_IDENTITY, nullptr);
    // Forces buffered bytes out, so that a full disk is reported here and not lost when the file
    // is closed.
    if (std::fflush(state.file) != 0)
    {
        error = "cannot write the file";
        return false;
    }
    return true;
}

// Several known indices are black too, so a black answer does not reveal an unknown index.
COLORREF GetSysColor(int index)
{
    switch (index)
    {
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
        return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION:
        return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_MENU:
        return RGB(240, 240, 240);
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
        return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
        return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(67, 78, 84);
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
        return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGB(227, 227, 227);
    case COLOR_INFOTEXT:
        return RGB(0, 0, 0);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    default:
        return RGB(0, 0, 0);
    }
}

// Scroll bar thickness, arrow and thumb sizes share one value, which keeps those parts square.
int GetSystemMetrics(int index)
{
    switch (index)
    {
    case SM_CXSCREEN:
        return 1920;
    case SM_CYSCREEN:
        return 1080;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 22;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}
