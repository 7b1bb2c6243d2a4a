/*
 * Turns named text styles into fonts and device context settings. Styles are filled from the lines
 * of a "global.txt" or from a design's archive, and get their font through the skin manager's
 * cache, whose entries create and measure the font when they are constructed. SkinTextScope
 * resolves a style, saves the context's settings and applies the style's own until Restore. A
 * scope has room for one set of saved settings, so a second selection before Restore would
 * overwrite the first.
 */
#include "gui/SkinFontInfo.h"

#include "document/DocumentVersion.h"
#include "gui/SkinFiles.h"
#include "gui/SkinInfo.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"

IMPLEMENT_SERIAL(SkinFontInfo, CObject, 1)

SkinFontInfo::SkinFontInfo(const CString& name_, const CString& family_, int32_t size_, int32_t colour_)
    : name(name_), family(family_), size(size_), colour(colour_)
{
}

void SkinFontInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << name << family << size << colour << background << flags;
        return;
    }
    ar >> name >> family >> size >> colour;
    // Both fields must be skipped for older designs, since reading them would consume the bytes of
    // whatever follows. The values set by the default constructor then stand.
    if (GetDocumentVersion() > 95129) ar >> background >> flags;
}

CFont SkinFontInfo::GetFont() const
{
    // The entry is only borrowed: a later request for another font can push it out of the cache.
    // Hence the font is returned by value and the pointer is not kept.
    const FontCache* cache = GetSkinManager().GetFontCache(*this);
    return cache ? cache->font : CFont();
}

CSize SkinFontInfo::GetAverageCharSize() const
{
    const FontCache* cache = GetSkinManager().GetFontCache(*this);
    return cache ? CSize(cache->averageWidth, cache->averageHeight) : CSize();
}

// `family` keeps the name the style asked for, not the face put in its place below, because the
// cache compares it with the family of later styles: "serif" has to match "serif" again.
FontCache::FontCache(const SkinFontInfo& style) : family(style.family), size(style.size)
{
    // The generic family names of style sheets stand for the Windows fonts designs were made with.
    struct Generic
    {
        const char16_t* name;
        const char16_t* face;
        BYTE pitchAndFamily;
    };
    static const Generic generics[] = {
        {u"serif", u"Times New Roman", FF_ROMAN},  {u"sans-serif", u"Arial", FF_SWISS},
        {u"cursive", u"Zapf-Chancery", FF_SCRIPT}, {u"fantasy", u"Western", FF_DECORATIVE},
        {u"monospace", u"Courier New", FF_MODERN},
    };
    LOGFONT description;
    // Sizes from designs may be anything; the negation must not overflow.
    description.lfHeight = style.size == INT32_MIN ? INT32_MAX : -style.size;
    description.lfFaceName = style.family;
    for (const Generic& g : generics)
        if (style.family == g.name)
        {
            // The family bits help the font mapper to pick a similar font when the face is not
            // installed.
            description.lfFaceName = g.face;
            description.lfPitchAndFamily = g.pitchAndFamily;
        }
    if (style.flags & SkinFontInfo::kUnderline) description.lfUnderline = 1;
    if (style.flags & SkinFontInfo::kBold) description.lfWeight = FW_BOLD;
    // A style can carry both weight bits, for instance after two font-weight lines. Light is
    // assigned last and wins.
    if (style.flags & SkinFontInfo::kLight) description.lfWeight = FW_LIGHT;
    if (style.flags & SkinFontInfo::kItalic) description.lfItalic = 1;
    font.CreateFontIndirect(&description);

    CDC screen;
    // The font must be selected before measuring, as text extents depend on it. Widths of 7 and 10
    // give an average of 8, the half being cut off.
    screen.SelectObject(font);
    const CSize eight = screen.GetTextExtentPoint32(CString(u"8"));
    const CSize em = screen.GetTextExtentPoint32(CString(u"M"));
    averageWidth = (eight.cx + em.cx) / 2;
    averageHeight = (eight.cy + em.cy) / 2;
}

// ---- Selecting a style into a context --------------------------------------------------------------

void SkinTextScope::remember(CDC& dc, const SkinFontInfo& style)
{
    // SelectObject and SetTextColor hand back the old values while setting the new ones.
    // Background and alignment are only read here, so this has to run before the caller changes
    // them.
    font_ = dc.SelectObject(style.GetFont());
    textColour_ = dc.SetTextColor(COLORREF(style.colour));
    bkColour_ = dc.GetBkColor();
    bkMode_ = dc.GetBkMode();
    align_ = dc.GetTextAlign();
}

void SkinTextScope::Select(SkinInfo* skin, CDC& dc, const CString& styleName, int align)
{
    const SkinFontInfo& style = skin ? *skin->GetStyle(styleName) : DefaultSkinStyle();
    remember(dc, style);
    // The style's own alignment bits are not consulted here, unlike in SelectByIndex.
    dc.SetTextAlign(align == -1 ? TA_LEFT | TA_TOP : UINT(align));
    dc.SetBkMode(TRANSPARENT);
}

void SkinTextScope::SelectByIndex(SkinInfo* skin, CDC& dc, int index, int align)
{
    const SkinFontInfo& style = skin ? *skin->GetStyleByIndex(index) : DefaultSkinStyle();
    remember(dc, style);
    // Centred is tested first and wins over right when a style has both bits. An explicit `align`
    // overrides the style.
    if (align == -1)
        align = (style.flags & SkinFontInfo::kCentred)        ? TA_CENTER
                : (style.flags & SkinFontInfo::kRightAligned) ? TA_RIGHT
                                                              : TA_LEFT;
    dc.SetTextAlign(UINT(align));
    // The value -1 alone decides; the kTransparent bit is not looked at. The white set for a style
    // without background is not painted behind text, because the mode is then transparent.
    const bool hasBackground = style.background != -1;
    dc.SetBkColor(hasBackground ? COLORREF(style.background) : RGB(255, 255, 255));
    dc.SetBkMode(hasBackground ? OPAQUE : TRANSPARENT);
}

// Needs an earlier selection on this scope; without one it would write the initial zeros and an
// empty font into the context.
void SkinTextScope::Restore(CDC& dc)
{
    dc.SetBkMode(bkMode_);
    dc.SetTextColor(textColour_);
    dc.SetBkColor(bkColour_);
    dc.SetTextAlign(align_);
    dc.SelectObject(font_);
}

const SkinFontInfo& DefaultSkinStyle()
{
    // A static object, because SkinInfo::GetStyle returns its address and callers may hold it for
    // long.
    static const SkinFontInfo style(CString(), u"Arial", 12, 0);
    return style;
}

CString GetSkinStyleNames()
{
    // The order must match the array in SkinInfo::GetStyleByIndex: position 4 is "User 1" here and
    // "user 1" there.
    return u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3";
}

// ---- "global.txt" ----------------------------------------------------------------------------------

namespace ks::gui
{
namespace
{
int32_t colourValue(const CString& token)
{
    // The hex digits are read as one number without swapping bytes, so "#0000FF" is 255, which as
    // a colour reference is pure red.
    if (!token.IsEmpty() && token[0] == u'#') return parseInt32(token.view().substr(1), 16);
    return parseInt32(token.view());
}

char16_t firstLetter(const CString& token)
{
    // The zero returned for an empty token, such as a quoted "", equals no letter, so the callers'
    // comparisons fail without a special case.
    return token.IsEmpty() ? u'\0' : token[0];
}
} // namespace

void applyStyleLines(const std::vector<CString>& lines, const std::vector<CString>& families,
                     std::vector<std::unique_ptr<SkinFontInfo>>& styles)
{
    // Key lines before the first category change a style that is thrown away.
    SkinFontInfo scratch;
    SkinFontInfo* current = &scratch;
    for (const CString& line : lines)
    {
        const std::vector<CString> t = styleFileTokens(line);
        if (t.size() < 2) continue; // every key needs a value
        const CString& key = t[0];
        const CString& value = t[1];
        if (key == u"FONT_CATEGORY")
        {
            CString name = value;
            // The name is lower-cased because GetStyle compares exactly and GetStyleByIndex asks
            // in lower case.
            styles.push_back(std::make_unique<SkinFontInfo>(name.MakeLower(), u"Arial", 12, 0xFFFFFF));
            // Points at the style itself, not at its slot in the vector, so it stays valid when
            // `styles` grows.
            current = styles.back().get();
        }
        else if (key == u"font-family")
        {
            // The values are alternatives in order of preference and the first installed one is
            // taken, in the system's spelling. If none is installed, the family stays as it was.
            bool found = false;
            for (size_t i = 1; i < t.size() && !found; ++i)
                for (const CString& installed : families)
                    if (installed.CompareNoCase(t[i]) == 0)
                    {
                        current->family = installed;
                        found = true;
                        break;
                    }
        }
        else if (key == u"font-size")
            current->size = parseInt32(value.view());
        else if (key == u"font-color")
            current->colour = colourValue(value);
        else if (key == u"background-color")
        {
            current->background = colourValue(value);
            current->flags &= ~SkinFontInfo::kTransparent;
        }
        else if (key == u"text-align")
        {
            const char16_t c = firstLetter(value);
            if (c == u'r' || c == u'R')
                current->flags |= SkinFontInfo::kRightAligned;
            else if (c == u'c' || c == u'C')
                current->flags |= SkinFontInfo::kCentred;
        }
        else if (key == u"text-decoration")
        {
            const char16_t c = firstLetter(value);
            if (c == u'u' || c == u'U') current->flags |= SkinFontInfo::kUnderline;
        }
        else if (key == u"font-style")
        {
            const char16_t c = firstLetter(value);
            if (c == u'i' || c == u'I') current->flags |= SkinFontInfo::kItalic;
        }
        else if (key == u"font-weight")
        {
            const char16_t c = firstLetter(value);
            if (c == u'b' || c == u'B')
                current->flags |= SkinFontInfo::kBold;
            else if (c == u'l' || c == u'L')
                current->flags |= SkinFontInfo::kLight;
            else if (const int32_t weight = parseInt32(value.view()); weight != 0)
            {
                // Numeric weights fall into three bands: 300 is light, 400 and 500 set no bit, 600
                // is bold.
                if (weight < 301)
                    current->flags |= SkinFontInfo::kLight;
                else if (weight > 550)
                    current->flags |= SkinFontInfo::kBold;
            }
        }
    }
}
} // namespace ks::gui
