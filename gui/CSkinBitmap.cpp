/*
 * Loads, stores and draws skin images held in memory either as colour words, whose top byte is a
 * transparency (0 opaque, 255 invisible), or as one coverage byte per pixel. Load fills the
 * buffers from a file and Serialize from a document; both drop the old image before filling. The
 * three Draw methods share drawColour, which clips through ClipToDC and hands each remaining pixel
 * to a mixing function. DrawBlended and DrawCoverage mix in linear light with tables built once on
 * first use. CreateGdiBitmap derives a separate GDI copy from the same pixels, and Unload discards
 * both together.
 */
#include "gui/CSkinBitmap.h"

#include "document/DesignLoad.h"
#include "document/DocumentVersion.h"
#include "gui/SkinFiles.h"
#include "platform/afx/CArchive.h"
#include "platform/win/BmpFile.h"
#include "platform/win/CDC.h"

#include <algorithm>
#include <cmath>
#include <new>

IMPLEMENT_SERIAL(CSkinBitmap, CObject, 1)

using ks::gui::SkinPixels;

namespace
{
bool equalsIgnoringAsciiCase(const std::string& a, const char* b)
{
    CString wide(a);
    return wide.CompareNoCase(CString(b)) == 0;
}

// A colour buffer of that size may be made (the sizes and limits of a bitmap).
bool sizeAllowed(int64_t width, int64_t height)
{
    // Both sides are bounded before the product is formed, so it is never taken of negative or
    // huge numbers.
    return width >= 1 && height >= 1 && width <= CBitmap::kMaxSide && height <= CBitmap::kMaxSide &&
           uint64_t(width * height) * 4 <= CBitmap::kMaxBytes;
}
} // namespace

CSkinBitmap::CSkinBitmap(const CString& name, int32_t kind) : name_(name), kind_(kind) {}

void CSkinBitmap::Unload()
{
    gdiBitmap_.DeleteObject();
    pixels_.Clear();
}

bool CSkinBitmap::Allocate(int width, int height)
{
    Unload();
    if (!sizeAllowed(width, height)) return false;
    try
    {
        pixels_.colour.assign(size_t(width) * size_t(height), 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    pixels_.width = width;
    pixels_.height = height;
    return true;
}

// The caller keeps x and y inside the image; the empty test covers only an image without colour,
// which reads as 0. In an image 10 wide, (3, 2) is word 23.
uint32_t CSkinBitmap::GetPixel(int x, int y) const
{
    return pixels_.colour.empty() ? 0 : pixels_.colour[size_t(y) * size_t(pixels_.width) + size_t(x)];
}

uint8_t CSkinBitmap::GetGreyPixel(int x, int y) const
{
    return pixels_.coverage.empty() ? 0 : pixels_.coverage[size_t(y) * size_t(pixels_.width) + size_t(x)];
}

// Returns true on failure, the reverse of Allocate: a file not found, a bitmap that cannot be read
// and a lack of memory give true.
bool CSkinBitmap::Load(const std::string& path, int transparentX, int transparentY)
{
    Unload();
    const std::string found = ks::gui::findSkinFile(path);
    if (found.empty()) return true;
    if (equalsIgnoringAsciiCase(ks::gui::extensionOf(path), "png"))
    {
        // An undecodable PNG leaves the image without pixels but counts as loaded: the look-up does
        // not try another skin for it.
        ReadPngFile(found, pixels_, kind_ == kCoverage);
        return false;
    }
    try
    {
        return loadBitmapFile(found, transparentX, transparentY);
    }
    catch (const std::bad_alloc&)
    {
        Unload();
        return true;
    }
}

// Builds the image in a local buffer and moves it into pixels_ at the end, so a failure or an
// exception on the way never leaves a half-filled image. Like Load, it answers true on failure.
bool CSkinBitmap::loadBitmapFile(const std::string& path, int transparentX, int transparentY)
{
    std::string error;
    const CBitmap bitmap = LoadImage(path, error);
    if (bitmap.IsNull()) return true;
    const BitmapPixels in = bitmap.GetPixels();
    const size_t width = size_t(in.width), height = size_t(in.height);
    auto source = [&](size_t x, size_t y) { return in.data[y * size_t(in.stride) + x] & 0xFFFFFF; };

    SkinPixels out;
    out.width = in.width;
    out.height = in.height;
    if (kind_ == kCoverage)
    {
        out.coverage.resize(width * height);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
            {
                const uint32_t p = source(x, y);
                out.coverage[y * width + x] = uint8_t(((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3);
            }
        pixels_ = std::move(out);
        return false;
    }

    out.colour.resize(width * height);
    // For knob.bmp this looks for knob_mask.bmp. A readable mask takes precedence, and the
    // transparent point is then ignored.
    const std::string maskPath = ks::gui::findSkinFile(ks::gui::withoutExtension(path) + "_mask.bmp");
    const CBitmap mask = maskPath.empty() ? CBitmap() : LoadImage(maskPath, error);
    if (!mask.IsNull())
    {
        // The mask's red channel is the transparency; a mask smaller than the image leaves the rest
        // opaque.
        const BitmapPixels m = mask.GetPixels();
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
            {
                const bool inMask = x < size_t(m.width) && y < size_t(m.height);
                const uint32_t t = inMask ? (m.data[y * size_t(m.stride) + x] >> 16 & 0xFF) : 0;
                out.colour[y * width + x] = t << 24 | source(x, y);
            }
    }
    else
    {
        // The signs are tested before the casts to size_t; a negative or outside point switches
        // keying off and leaves every pixel opaque.
        const bool keyed = transparentX >= 0 && transparentY >= 0 && size_t(transparentX) < width &&
                           size_t(transparentY) < height;
        const uint32_t key = keyed ? source(size_t(transparentX), size_t(transparentY)) : 0;
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
            {
                const uint32_t p = source(x, y);
                // Every pixel of the key colour is cleared, wherever it lies, and loses its
                // colour: only the transparency 255 remains.
                out.colour[y * width + x] = keyed && p == key ? 0xFF000000u : p;
            }
    }
    pixels_ = std::move(out);
    return false;
}

// Reads only; the fields must be taken in the stored order, with height before width. The document
// version selects the layout: from 94961 on an encoded PNG, before that raw words. Documents older
// than 95163 carry no kind_, so the present value stays.
void CSkinBitmap::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    const int32_t version = GetDocumentVersion();
    int32_t height = 0, width = 0;
    ar >> height >> width >> name_;
    if (version >= 95163) ar >> kind_;
    Unload();
    if (version >= 94961)
    {
        const uint32_t count = ks::readBoundedCount(ar, 1);
        std::vector<uint8_t> stream(count);
        if (count > 0) ar.ReadExactly(stream.data(), count);
        if (!ReadPngMemory(stream, pixels_, kind_ == kCoverage))
        {
            pixels_.width = width;
            pixels_.height = height;
        }
        return;
    }
    int32_t count = 0, skipped = 0;
    ar >> count >> skipped;
    if (count < 1)
    {
        pixels_.width = width;
        pixels_.height = height;
        return;
    }
    // Compared in 64 bits before anything is allocated, so a false count ends in an exception and
    // not in a huge buffer: 1000 pixels need 4000 bytes left.
    if (uint64_t(count) * 4 > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    // The count must describe the image it claims to be.
    if (!sizeAllowed(width, height) || int64_t(width) * height != count)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    std::vector<uint8_t> bytes(size_t(count) * 4);
    ar.ReadExactly(bytes.data(), uint32_t(bytes.size()));
    SkinPixels raw;
    raw.width = width;
    raw.height = height;
    raw.colour.resize(size_t(count));
    // Joins the bytes lowest first on any host: 11 22 33 44 (hex) becomes 0x44332211, the last
    // byte being the transparency.
    for (size_t i = 0; i < raw.colour.size(); ++i)
        raw.colour[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                        uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    pixels_ = std::move(raw);
}

// Works on copies and writes the arguments back only at the end, so a false answer (nothing to
// draw) leaves them unchanged. Destination and source must be cut by the same amount to stay
// aligned: with a clip box from 0, x = -5, w = 20 and srcX = 2 become x = 0, w = 15 and srcX = 7.
bool CSkinBitmap::ClipToDC(const CDC& dc, int& x, int& y, int& w, int& h, int& srcX, int& srcY) const
{
    CRect box;
    dc.GetClipBox(&box);
    // In 64 bits: coordinates come from widgets and designs.
    int64_t X = x, Y = y, W = w, H = h, SX = srcX, SY = srcY;
    H = std::min<int64_t>(H, box.bottom - Y);
    if (H < 0) return false;
    W = std::min<int64_t>(W, box.right - X);
    if (W < 0) return false;
    if (X < box.left)
    {
        if (X + W <= box.left) return false;
        const int64_t cut = box.left - X;
        W -= cut, SX += cut, X = box.left;
    }
    if (Y < box.top)
    {
        if (Y + H <= box.top) return false;
        const int64_t cut = box.top - Y;
        H -= cut, SY += cut, Y = box.top;
    }
    // The source part must lie inside the image.
    if (SX < 0) W += SX, X -= SX, SX = 0;
    // SY is reset last because H and Y need its old value: SY = -3, H = 10, Y = 0 give H = 7, Y =
    // 3.
    if (SY < 0) H += SY, Y -= SY, SY = 0;
    W = std::min<int64_t>(W, int64_t(pixels_.width) - SX);
    H = std::min<int64_t>(H, int64_t(pixels_.height) - SY);
    if (W <= 0 || H <= 0) return false;
    x = int(X), y = int(Y), w = int(W), h = int(H), srcX = int(SX), srcY = int(SY);
    return true;
}

// Calls mix(source index, destination word) for each pixel of the clipped draw.
template <class Mix>
void CSkinBitmap::drawColour(CDC& dc, int x, int y, int w, int h, int srcX, int srcY, Mix mix) const
{
    if (!HasPixels() || !ClipToDC(dc, x, y, w, h, srcX, srcY)) return;
    const DCPixels view = dc.GetPixelView();
    if (!view.pixels) return;
    for (int i = 0; i < h; ++i)
    {
        uint32_t* row =
            view.pixels + size_t(view.origin.y + y + i) * size_t(view.stride) + size_t(view.origin.x + x);
        const size_t first = size_t(srcY + i) * size_t(pixels_.width) + size_t(srcX);
        for (int j = 0; j < w; ++j)
            mix(first + size_t(j), row[j]);
    }
    dc.PixelsChanged();
}

namespace
{
// Per channel: red, green, blue of s and d mixed by `channel`; the top byte cleared.
template <class Channel> uint32_t mixChannels(uint32_t s, uint32_t d, Channel channel)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (channel(s >> shift & 0xFF, d >> shift & 0xFF) & 0xFF) << shift;
    return out;
}

// The index whose linear value is nearest to v (ties to the lower): bisection over the midpoints.
int searchGamma(const ks::gui::GammaTables& g, int32_t v)
{
    // midpoints[i] lies between the linear values of i - 1 and i, so exceeding it means at least
    // index i. The steps add up to at most 128 + 64 + ... + 1 = 255, which keeps the index in the
    // table, and entry 0 is not read.
    int i = v > g.midpoints[128] ? 128 : 0;
    for (int step = 64; step >= 1; step /= 2)
        if (v > g.midpoints[size_t(i + step)]) i += step;
    return i;
}

int toGamma(const ks::gui::GammaTables& g, int32_t v)
{
    return v >= 0 && v <= 16384 ? g.inverse[size_t(v)] : searchGamma(g, v);
}

// One channel mixed in linear light: from + (to - from) x weight / 16384, truncating.
uint32_t linearMix(const ks::gui::GammaTables& g, uint32_t from, uint32_t to, int32_t weight)
{
    // Weight 0 keeps a and 16384 yields b. The product stays within 16384 x 16384 = 268435456,
    // which fits in 32 bits.
    const int32_t a = g.linear[from], b = g.linear[to];
    return uint32_t(toGamma(g, a + (b - a) * weight / 16384));
}
} // namespace

// Mixes the stored gamma values directly, by t / 256: source 200 over destination 100 with t = 128
// gives 200 - 50 = 150. Both ends are handled apart, as 255 / 256 would not leave the destination
// quite unchanged.
void CSkinBitmap::DrawOpaqueOrKeyed(CDC& dc, int x, int y, int w, int h, int srcX, int srcY) const
{
    if (pixels_.colour.empty()) return;
    drawColour(dc, x, y, w, h, srcX, srcY,
               [this](size_t at, uint32_t& d)
               {
                   const uint32_t s = pixels_.colour[at];
                   const int32_t t = int32_t(s >> 24);
                   if (t == 0)
                       d = s & 0xFFFFFF;
                   else if (t != 255)
                       d = mixChannels(
                           s, d,
                           [t](uint32_t src, uint32_t dst)
                           { return uint32_t(int32_t(src) + ((int32_t(dst) - int32_t(src)) * t >> 8)); });
               });
}

void CSkinBitmap::DrawBlended(CDC& dc, int x, int y, int w, int h, int srcX, int srcY) const
{
    if (pixels_.colour.empty()) return;
    const ks::gui::GammaTables& g = ks::gui::gammaTables();
    drawColour(dc, x, y, w, h, srcX, srcY,
               [this, &g](size_t at, uint32_t& d)
               {
                   const uint32_t s = pixels_.colour[at];
                   const int32_t t = int32_t(s >> 24);
                   if (t == 0)
                       d = s & 0xFFFFFF;
                   else if (t != 255)
                   {
                       // Scales 0..255 to 0..16384 with rounding, so 255 is exactly 16384 and 128
                       // becomes 8224. The weight is the destination's share.
                       const int32_t weight = (t * 16384 + 127) / 255;
                       d = mixChannels(s, d,
                                       [&g, weight](uint32_t src, uint32_t dst)
                                       { return linearMix(g, src, dst, weight); });
                   }
               });
}

void CSkinBitmap::DrawCoverage(CDC& dc, int x, int y, int w, int h, int srcX, int srcY, COLORREF colour) const
{
    if (pixels_.coverage.empty()) return;
    // COLORREF holds red in its low byte, the pixel words hold it at bit 16, so red and blue
    // change places: RGB(255, 128, 0), 0x0080FF, becomes 0xFF8000.
    const uint32_t ink = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    const ks::gui::GammaTables& g = ks::gui::gammaTables();
    drawColour(dc, x, y, w, h, srcX, srcY,
               [this, ink, &g](size_t at, uint32_t& d)
               {
                   const int32_t v = pixels_.coverage[at];
                   if (v == 255)
                       d = ink;
                   else if (v != 0)
                   {
                       // Coverage is the ink's share and linearMix wants the destination's, hence
                       // 255 - v: v = 64 gives 12272.
                       const int32_t weight = ((255 - v) * 16384 + 127) / 255;
                       d = mixChannels(ink, d,
                                       [&g, weight](uint32_t c, uint32_t dst)
                                       { return linearMix(g, c, dst, weight); });
                   }
               });
}

bool CSkinBitmap::CreateDibSection(int bitsPerPixel)
{
    CBitmap made;
    if (!made.CreateBitmap(pixels_.width, pixels_.height, 1, UINT(bitsPerPixel))) return false;
    gdiBitmap_ = made;
    return true;
}

void CSkinBitmap::CreateGdiBitmap()
{
    // An existing copy is kept, so new pixels show in it only after Unload; Allocate, Load and
    // Serialize all call that.
    if (!gdiBitmap_.IsNull() || !HasPixels() || !CreateDibSection(24)) return;
    const BitmapPixels dib = gdiBitmap_.GetPixels();
    const size_t width = size_t(pixels_.width);
    if (!pixels_.coverage.empty())
    {
        for (size_t y = 0; y < size_t(pixels_.height); ++y)
            for (size_t x = 0; x < width; ++x)
                dib.data[y * size_t(dib.stride) + x] = uint32_t(pixels_.coverage[y * width + x]) * 0x010101u;
        gdiBitmap_.PixelsChanged();
        return;
    }
    // The colour everywhere, then the AND of a mask that is white wherever the image is not fully
    // opaque: blitted with text colour white and background black, those pixels turn black.
    CBitmap mask;
    if (!mask.CreateBitmap(pixels_.width, pixels_.height, 1, 1)) return;
    const BitmapPixels m = mask.GetPixels();
    for (size_t y = 0; y < size_t(pixels_.height); ++y)
        for (size_t x = 0; x < width; ++x)
        {
            const uint32_t s = pixels_.colour[y * width + x];
            dib.data[y * size_t(dib.stride) + x] = s & 0xFFFFFF;
            // One bit cannot hold a partial transparency, so even 1 turns the pixel black in the
            // copy.
            m.data[y * size_t(m.stride) + x] = (s >> 24) != 0 ? 0xFFFFFF : 0;
        }
    gdiBitmap_.PixelsChanged();
    mask.PixelsChanged();
    CDC dibDc, maskDc;
    dibDc.SelectObject(gdiBitmap_);
    maskDc.SelectObject(mask);
    dibDc.SetTextColor(RGB(255, 255, 255));
    dibDc.SetBkColor(RGB(0, 0, 0));
    dibDc.BitBlt(0, 0, pixels_.width, pixels_.height, &maskDc, 0, 0, SRCAND);
}

// ---- Gamma tables ---------------------------------------------------------------------------------

const ks::gui::GammaTables& ks::gui::gammaTables()
{
    // Built once, on the first call. The order matters: midpoints are averages of linear entries,
    // and the inverse is found by searching the midpoints.
    static const GammaTables tables = []
    {
        GammaTables t;
        for (int i = 0; i < 256; ++i)
        {
            const float power = std::pow(float(i) / 255.0f, 2.2f);
            t.linear[size_t(i)] = int32_t(double(16384.0f * power) + 0.5);
        }
        for (int i = 1; i < 256; ++i)
            t.midpoints[size_t(i)] = (t.linear[size_t(i - 1)] + t.linear[size_t(i)]) / 2;
        for (int32_t v = 0; v <= 16384; ++v)
            t.inverse[size_t(v)] = uint8_t(searchGamma(t, v));
        return t;
    }();
    return tables;
}

void BuildGammaTable()
{
    (void)ks::gui::gammaTables();
}

int32_t GammaToLinear(int i)
{
    return ks::gui::gammaTables().linear[size_t(std::clamp(i, 0, 255))];
}

int LinearToGamma(int32_t v)
{
    // Accepts any value: below 0 answers 0 and above 16384 answers 255.
    return toGamma(ks::gui::gammaTables(), v);
}
