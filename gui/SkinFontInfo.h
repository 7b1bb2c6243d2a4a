#pragma once
// Skin text styles: SkinFontInfo (one named style: font family, pixel size, colours, style bits), the
// shared font cache entry FontCache, and SkinTextScope, which selects a style into a device context for
// one drawing step and puts the context back.
//
// Colours are Windows colour references (0x00BBGGRR: low byte red). Styles come from a skin's
// "global.txt" (see applyStyleLines) and from designs. Fonts are shared handles (CFont): the cache
// keeps one per family and size for the process, and a font handed out stays valid for whoever holds
// it, also after the cache has let go of it. GUI side only.

#include "platform/afx/CObject.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"
#include "platform/win/GdiObjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDC;
class SkinInfo;

class SkinFontInfo : public CObject
{
    DECLARE_SERIAL(SkinFontInfo)

public:
    // Style bits.
    static constexpr int32_t kTransparent = 0x1;
    static constexpr int32_t kCentred = 0x8;
    static constexpr int32_t kRightAligned = 0x10;
    static constexpr int32_t kUnderline = 0x40;
    static constexpr int32_t kBold = 0x80;
    static constexpr int32_t kLight = 0x100;
    static constexpr int32_t kItalic = 0x200;

    SkinFontInfo() = default;
    /// Background none, flags kTransparent.
    SkinFontInfo(const CString& name, const CString& family, int32_t size, int32_t colour);

    /// Loads name and family, size and colour, and from version 95130 background and flags (older
    /// designs keep -1 and kTransparent); stores all six.
    void Serialize(CArchive& ar) override;

    /// The style's font from the process-wide cache (an empty font when none can be made).
    CFont GetFont() const;
    /// The mean extents of "8" and "M" in that font.
    CSize GetAverageCharSize() const;

    CString name;
    CString family{u"Arial"};
    /// Character height in pixels (the font's em size).
    int32_t size = 12;
    int32_t colour = 0;
    /// -1: none.
    int32_t background = -1;
    int32_t flags = kTransparent;
};

/// One cached font: made from a style's family, size and style bits (see the .cpp for the generic
/// family names), with the mean extents of "8" and "M".
struct FontCache
{
    explicit FontCache(const SkinFontInfo& style);

    CString family;
    int32_t size = 0;
    CFont font;
    int averageWidth = 0;
    int averageHeight = 0;
};

/// Records what Select changes on a device context (font, text colour, background colour and mode,
/// text alignment) and puts it back with Restore, which must be called on the same context.
class SkinTextScope
{
public:
    /// The style `styleName` of `skin`: its font, alignment `align` (-1: left and top), its colour, and
    /// a transparent background mode; the background colour stays.
    void Select(SkinInfo* skin, CDC& dc, const CString& styleName, int align = -1);
    /// The style of index `index` (SkinInfo::GetStyleByIndex): its font; alignment `align`, or with -1
    /// the style's own (centred, right or left); its colour; its background (white without one), with
    /// an opaque background mode when it has one.
    void SelectByIndex(SkinInfo* skin, CDC& dc, int index, int align = -1);
    /// Background mode, text colour, background colour, alignment and font, in that order.
    void Restore(CDC& dc);

private:
    void remember(CDC& dc, const SkinFontInfo& style);

    CFont font_;
    COLORREF textColour_ = 0;
    COLORREF bkColour_ = 0;
    int bkMode_ = 0;
    UINT align_ = 0;
};

/// The style used when a skin has none of the name asked for: "Arial" 12, black, no background.
const SkinFontInfo& DefaultSkinStyle();

/// "Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3": the choices whose positions 0-6 are
/// the indexes of SkinInfo::GetStyleByIndex.
CString GetSkinStyleNames();

namespace ks::gui
{
/// Reads the lines of a "global.txt" into `styles` (appended in file order). `families` are the
/// installed font families as the system spells them.
void applyStyleLines(const std::vector<CString>& lines, const std::vector<CString>& families,
                     std::vector<std::unique_ptr<SkinFontInfo>>& styles);
} // namespace ks::gui
