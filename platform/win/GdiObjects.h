#pragma once
// The drawing objects a device context selects: pens, brushes, bitmaps and fonts, shaped like the
// class library's CPen, CBrush, CBitmap and CFont.
//
// Pens and brushes are plain values. Bitmaps, fonts and icons are shared handles: copies name the
// same object, and the object lives while any copy (a device context that selected it, a window that
// was given it) holds it. A default-constructed object is empty: an empty pen or brush draws nothing
// (the null pen and hollow brush), an empty bitmap or font selects nothing.
// GUI side only (the fonts use the process-wide font configuration); no locks.

#include "platform/afx/CString.h"
#include "platform/afx/Types.h"
#include "platform/win/Gdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
class CDC;

namespace ks::win
{
struct BitmapData;
struct FontData;
struct IconData;
} // namespace ks::win

/// A pen: style (PS_SOLID or PS_NULL), width in pixels (0 and 1 both draw one-pixel lines on exact
/// pixels; wider pens are stroked with round ends and joins) and colour.
class CPen
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    bool CreatePen(int style, int width, COLORREF colour);
    bool IsNull() const { return style_ == PS_NULL; }
    int Width() const { return width_; }
    COLORREF Colour() const { return colour_; }

private:
    int style_ = PS_NULL;
    int width_ = 1;
    COLORREF colour_ = 0;
};

/// A solid brush of one colour, or the hollow brush (default-constructed) that fills nothing.
class CBrush
{
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    bool CreateSolidBrush(COLORREF colour);
    bool IsNull() const { return !solid_; }
    COLORREF Colour() const { return colour_; }

private:
    bool solid_ = false;
    COLORREF colour_ = 0;
};

/// The pixels of a bitmap: words 0x00RRGGBB (top byte unused), rows top-down, `stride` words apart.
struct BitmapPixels
{
    uint32_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

/// A bitmap: 32-, 24- or 1-bit. Every depth is held as 32-bit words (the depth is remembered); a
/// monochrome bitmap holds black and white only, and a BitBlt from it into a colour context turns
/// black into the target's text colour and white into its background colour, as GDI does.
class CBitmap
{
public:
    /// Largest side and largest pixel memory of one bitmap (the sizes are computed in 64 bits).
    static constexpr int kMaxSide = 32767;
    static constexpr uint64_t kMaxBytes = uint64_t(256) << 20;

    CBitmap() = default;

    /// A black bitmap of 1, 24 or 32 bits per pixel. False (and nothing made) for another depth, a
    /// side below 1 or above kMaxSide, more than kMaxBytes, or when memory runs out.
    bool CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel);
    /// A 32-bit bitmap (the context's kind does not matter: every surface here is 32-bit).
    bool CreateCompatibleBitmap(const CDC* dc, int width, int height);
    void DeleteObject() { data_.reset(); }

    bool IsNull() const { return !data_; }
    int Width() const;
    int Height() const;
    int BitsPerPixel() const;
    bool IsMonochrome() const { return BitsPerPixel() == 1; }

    /// Direct access to the pixels; call PixelsChanged after writing them.
    BitmapPixels GetPixels() const;
    void PixelsChanged() const;

    /// Saves the bitmap as an 8-bit RGB PNG file. False, with the reason, when it cannot.
    bool SavePng(const std::string& path, std::string& error) const;

    const std::shared_ptr<ks::win::BitmapData>& data() const { return data_; }

private:
    std::shared_ptr<ks::win::BitmapData> data_;
};

/// A Win32-shaped font description. lfHeight below 0 is minus the em size in pixels, above 0 the
/// cell height (ascent + descent); 0 takes 12 pixels. lfWeight 0 is normal. The face name is
/// matched first; the family nibble of lfPitchAndFamily is the fallback (FF_ROMAN serif, FF_SWISS
/// sans-serif, FF_MODERN monospace, FF_SCRIPT cursive, FF_DECORATIVE fantasy).
struct LOGFONT
{
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    CString lfFaceName;
};

/// A font matched through fontconfig. Shared: every copy names the same font.
class CFont
{
public:
    CFont() = default;
    /// Matches the description among the installed fonts. False only when nothing at all is
    /// installed (or fontconfig cannot start).
    bool CreateFontIndirect(const LOGFONT* description);
    void DeleteObject() { data_.reset(); }
    bool IsNull() const { return !data_; }

    /// The description it was made from.
    LOGFONT GetLogFont() const;
    /// The family of the installed font that was chosen, as fontconfig spells it.
    CString GetFamilyName() const;
    /// The font as a cairo font face, for module libraries that draw with cairo (owned by the font).
    cairo_font_face_t* GetCairoFontFace() const;
    /// Em size in pixels.
    double GetEmSize() const;

    const std::shared_ptr<const ks::win::FontData>& data() const { return data_; }

private:
    std::shared_ptr<const ks::win::FontData> data_;
};

/// An icon: 32-bit pixels with alpha, drawn by DrawIconEx. Empty when the picture does not exist.
typedef std::shared_ptr<const ks::win::IconData> HICON;

/// Font metrics of the selected font, in pixels: height = ascent + descent.
struct TEXTMETRIC
{
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmAveCharWidth = 0;
};

/// The installed font families, one entry each, sorted, spelled as fontconfig spells them.
std::vector<CString> EnumFontFamilies();

namespace ks::win
{
/// Replaces the process's font configuration with the fontconfig file given as text (for tests and
/// tools that must see the same fonts on every machine). Fonts made before keep their faces. False,
/// with the reason, when the text is not a usable configuration.
bool useFontConfiguration(const std::string& xml, std::string& error);
} // namespace ks::win
