// Fonts through fontconfig and cairo's FreeType back end.

#include "platform/win/GdiObjects.h"
#include "platform/win/Internal.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace
{
// Looks at the high nibble only, so 0x22 counts as FF_SWISS and gives "sans-serif". Null means
// that the description names no generic family.
const char* genericFamily(BYTE pitchAndFamily)
{
    switch (pitchAndFamily & 0xF0)
    {
    case FF_ROMAN:
        return "serif";
    case FF_SWISS:
        return "sans-serif";
    case FF_MODERN:
        return "monospace";
    case FF_SCRIPT:
        return "cursive";
    case FF_DECORATIVE:
        return "fantasy";
    default:
        return nullptr;
    }
}

/// Hinted metrics keep advances on whole pixels, so text extents are integers and text lands on
/// the same pixels on every machine with the same fonts.
cairo_font_options_t* fontOptions()
{
    // The caller owns the result and must destroy it.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    return options;
}

// The identity device matrix makes one font unit one pixel, so em is in pixels. The caller owns
// the returned font and must check its status, since cairo reports failure through an error object
// and not through null.
cairo_scaled_font_t* makeScaledFont(cairo_font_face_t* face, double em, bool slanted)
{
    cairo_matrix_t fontMatrix, identity;
    // A font without an italic face is slanted by the layer (the skew of a typical oblique).
    cairo_matrix_init(&fontMatrix, em, 0, slanted ? -0.2 * em : 0, em, 0, 0);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = fontOptions();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &identity, options);
    // The scaled font keeps its own copy of the options.
    cairo_font_options_destroy(options);
    return scaled;
}
} // namespace

// Replaces the process-wide configuration that CreateFontIndirect and EnumFontFamilies use by
// passing a null configuration. The error text is set only on failure.
bool ks::win::useFontConfiguration(const std::string& xml, std::string& error)
{
    FcConfig* config = FcConfigCreate();
    if (!config ||
        !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue))
    {
        if (config) FcConfigDestroy(config);
        error = "the font configuration cannot be read";
        return false;
    }
    // The font list is built before the configuration becomes current, so a failed build leaves
    // the former one in use.
    if (!FcConfigBuildFonts(config) || !FcConfigSetCurrent(config))
    {
        FcConfigDestroy(config);
        error = "the fonts of the configuration cannot be listed";
        return false;
    }
    FcConfigDestroy(config); // the current configuration keeps its own reference
    return true;
}

// Builds a fontconfig pattern, takes the best match and measures it. data_ is assigned only at the
// end, so a failure keeps the previous font.
bool CFont::CreateFontIndirect(const LOGFONT* description)
{
    if (!description || !FcInit()) return false;
    const LOGFONT& lf = *description;
    FcPattern* pattern = FcPatternCreate();
    const std::string face = lf.lfFaceName.ToUtf8();
    if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    const char* generic = genericFamily(lf.lfPitchAndFamily);
    // Added after the face name, because fontconfig prefers earlier families; the generic one
    // serves as the fallback.
    if (generic || face.empty())
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(generic ? generic : "sans-serif"));
    // Zero or a negative weight means normal (400), and larger values stop at 1000.
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<int>(lf.lfWeight, 1000);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The configuration's rules, then the defaults, must be applied to the pattern before
    // FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    auto data = std::make_shared<ks::win::FontData>();
    data->description = lf;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
        data->family = CString::FromUtf8(reinterpret_cast<const char*>(family));
    int matchedSlant = FC_SLANT_ROMAN, matchedWeight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_SLANT, 0, &matchedSlant);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
    // A weight of 600 or more that only found a lighter face is emboldened artificially. This must
    // be in the pattern before the cairo face is created from it.
    if (weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD) FcPatternAddBool(match, FC_EMBOLDEN, FcTrue);
    data->face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(data->face) != CAIRO_STATUS_SUCCESS) return false;
    // The skew is applied only when italic was asked for and the match is upright, so a true
    // italic is not slanted twice.
    const bool slanted = lf.lfItalic && matchedSlant == FC_SLANT_ROMAN;

    double em = 12;
    // A negative height is the em size itself: -16 gives 16 pixels. Zero keeps the default of 12.
    if (lf.lfHeight < 0)
        em = -double(lf.lfHeight);
    else if (lf.lfHeight > 0)
    {
        // A positive height is the cell (ascent + descent): find the em size that gives it.
        cairo_scaled_font_t* unit = makeScaledFont(data->face, 100, false);
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(unit, &extents);
        cairo_scaled_font_destroy(unit);
        const double cell = extents.ascent + extents.descent;
        // If the face measures 93 + 24 = 117 at size 100, a height of 20 gives 20 * 100 / 117,
        // about 17.1. A face without a cell height uses the requested height as em.
        em = cell > 0 ? double(lf.lfHeight) * 100 / cell : double(lf.lfHeight);
    }
    data->em = em;
    data->scaled = makeScaledFont(data->face, em, slanted);
    if (cairo_scaled_font_status(data->scaled) != CAIRO_STATUS_SUCCESS) return false;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(data->scaled, &extents);
    // The small allowance stops rounding noise from adding a pixel: 15.0000001 stays 15, while
    // 15.2 becomes 16.
    data->ascent = int(std::ceil(extents.ascent - 1e-6));
    data->descent = int(std::ceil(extents.descent - 1e-6));
    cairo_text_extents_t letters;
    const char* sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    cairo_scaled_font_text_extents(data->scaled, sample, &letters);
    // The sample has 52 letters, so a total advance of 377 gives 7.25, rounded to 7.
    data->aveCharWidth = int(std::lround(letters.x_advance / 52));
    data_ = std::move(data);
    return true;
}

// Returns the description as requested; GetFamilyName tells which family was actually matched.
LOGFONT CFont::GetLogFont() const
{
    return data_ ? data_->description : LOGFONT{};
}

CString CFont::GetFamilyName() const
{
    return data_ ? data_->family : CString();
}

// The face stays owned by the font data; the caller gets no reference of its own.
cairo_font_face_t* CFont::GetCairoFontFace() const
{
    return data_ ? data_->face : nullptr;
}

double CFont::GetEmSize() const
{
    return data_ ? data_->em : 0;
}

std::vector<CString> EnumFontFamilies()
{
    std::vector<CString> families;
    if (!FcInit()) return families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // The empty pattern matches every font, and only the family names are fetched.
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!set) return families;
    for (int i = 0; i < set->nfont; ++i)
    {
        FcChar8* family = nullptr;
        // One font can carry several family names, so the index runs until there is none left.
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            families.push_back(CString::FromUtf8(reinterpret_cast<const char*>(family)));
    }
    FcFontSetDestroy(set);
    std::sort(families.begin(), families.end());
    // unique removes only neighbouring duplicates, hence the sort before it.
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}
