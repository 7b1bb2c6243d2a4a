#pragma once
// CSkinBitmap: a skin image: colour pixels with a transparency byte, or an 8-bit coverage image, read
// from .png or .bmp files (with a mask file or a transparent pixel) or from a design, and drawn
// straight into a device context's pixels (the panel painter's shared tile) by three routines, two of
// which mix in linear light through the process-wide gamma table.
//
// Pixel forms are those of gui/SkinPng.h: colour words 0xTTRRGGBB (T 0 opaque, 255 fully transparent),
// coverage bytes (255 full colour, 0 nothing). The destination is the 0x00RRGGBB pixel memory a device
// context shows through its pixel view; its top byte is written as 0.
//
// The image is filled once (Load or Serialize) and then only read. GUI side only; the gamma table is
// process-wide, built once (BuildGammaTable at start-up, or by the first drawing that needs it).

#include "gui/SkinPng.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"
#include "platform/win/GdiObjects.h"

#include <array>
#include <cstdint>
#include <string>

class CDC;

class CSkinBitmap : public CObject
{
    DECLARE_SERIAL(CSkinBitmap)

public:
    /// Pixel kind of coverage images; every other kind is a colour image (0 in practice).
    static constexpr int32_t kCoverage = 1;

    CSkinBitmap() = default;
    /// An empty image (no size, no pixels) of that name and kind.
    CSkinBitmap(const CString& name, int32_t kind);

    /// Loads the file at `path` (UTF-8), replacing what the image held. True on FAILURE: no file, a
    /// bitmap that cannot be read, or no memory for the pixels. A .png file (any letter case) is
    /// decoded as the kind asks and counts as loaded even when undecodable (no pixels then). Other
    /// files are read as bitmaps: coverage images take (R + G + B) / 3; colour images take their
    /// transparency from "<path without extension>_mask.bmp" when it loads (the mask's red value at the
    /// same place; outside the mask, opaque), else from the transparent pixel when transparentX >= 0
    /// (every pixel of exactly its colour becomes 0xFF000000; a point outside the image matches
    /// nothing), else none.
    bool Load(const std::string& path, int transparentX = -1, int transparentY = -1);

    /// Loads the stored form of a design (storing is an archive error): height, width, name, the kind
    /// from version 95163, then a PNG stream (from 94961) or the older raw pixels, whose count must be
    /// 0 or width x height.
    void Serialize(CArchive& ar) override;

    /// Drops the GDI bitmap and the pixels.
    void Unload();
    /// A colour buffer of width x height words (0), replacing the pixels. False (and no pixels) when
    /// the size is not positive, too large, or there is no memory.
    bool Allocate(int width, int height);

    int GetWidth() const { return pixels_.width; }
    int GetHeight() const { return pixels_.height; }
    int32_t GetKind() const { return kind_; }
    const CString& GetName() const { return name_; }
    bool HasPixels() const { return !pixels_.IsEmpty(); }
    const ks::gui::SkinPixels& GetPixels() const { return pixels_; }
    /// Replaces the pixels (their form gives width and height).
    void SetPixels(ks::gui::SkinPixels pixels) { pixels_ = std::move(pixels); }

    /// The word at (x, y), or 0 without colour pixels. The point must lie inside the image.
    uint32_t GetPixel(int x, int y) const;
    /// The coverage byte at (x, y), or 0 without coverage pixels.
    uint8_t GetGreyPixel(int x, int y) const;

    /// Narrows a w x h draw at (x, y) of the source part at (srcX, srcY) to the context's clip box and
    /// to the image. False when nothing is left to draw.
    bool ClipToDC(const CDC& dc, int& x, int& y, int& w, int& h, int& srcX, int& srcY) const;

    /// Draws the w x h part of a colour image at (srcX, srcY) with its top-left corner at (x, y)
    /// (logical): opaque pixels are copied, fully transparent ones leave the destination, the others
    /// mix per channel as src + (((dst - src) x T) >> 8).
    void DrawOpaqueOrKeyed(CDC& dc, int x, int y, int w, int h, int srcX, int srcY) const;
    /// As DrawOpaqueOrKeyed, mixing partly transparent pixels in linear light.
    void DrawBlended(CDC& dc, int x, int y, int w, int h, int srcX, int srcY) const;
    /// Draws part of a coverage image in `colour` (0x00BBGGRR), mixed in linear light by coverage.
    void DrawCoverage(CDC& dc, int x, int y, int w, int h, int srcX, int srcY, COLORREF colour) const;

    /// Makes the GDI bitmap once: a 24-bit copy of the image in which every pixel that is not fully
    /// opaque is black (coverage images: grey from the coverage).
    void CreateGdiBitmap();
    /// A new black bitmap of the image's size at that depth as the GDI bitmap; true when made.
    bool CreateDibSection(int bitsPerPixel);
    const CBitmap& GetGdiBitmap() const { return gdiBitmap_; }

protected:
    CString name_;
    int32_t kind_ = 0;
    ks::gui::SkinPixels pixels_;
    CBitmap gdiBitmap_;

private:
    bool loadBitmapFile(const std::string& path, int transparentX, int transparentY);
    template <class Mix>
    void drawColour(CDC& dc, int x, int y, int w, int h, int srcX, int srcY, Mix mix) const;
};

namespace ks::gui
{
/// The blending tables: G[i] = int(16384 x (i/255)^2.2 + 0.5) (single precision), and the midpoints
/// M[0] = 0, M[i] = (G[i-1] + G[i]) / 2.
struct GammaTables
{
    std::array<int32_t, 256> linear{};
    std::array<int32_t, 256> midpoints{};
    /// LinearToGamma of 0..16384, the range every mix stays in, looked up instead of searched.
    std::array<uint8_t, 16385> inverse{};
};
/// The process-wide tables (built on first use).
const GammaTables& gammaTables();
} // namespace ks::gui

/// Builds the process-wide gamma tables (once; later calls do nothing).
void BuildGammaTable();
/// G[i]: an 8-bit channel value in linear light, 0..16384.
int32_t GammaToLinear(int i);
/// The 8-bit value whose G is nearest to `v` (ties to the lower): the largest i in 1..255 with M[i] < v,
/// else 0.
int LinearToGamma(int32_t v);
