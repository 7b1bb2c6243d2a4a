// Text of the device context: output, the project's own line breaking, extents.

#include "platform/win/CDC.h"

#include "platform/win/Internal.h"

#include <algorithm>
#include <cmath>

namespace
{
// The width is the pen advance of the whole string rounded once, not the inked extent, so trailing
// spaces count. Widths of pieces need not add up to the width of the joined text.
int textWidth(const ks::win::FontData& font, const std::string& utf8)
{
    if (utf8.empty()) return 0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font.scaled, utf8.c_str(), &extents);
    return int(std::lround(extents.x_advance));
}

int textWidth(const ks::win::FontData& font, const CString& text)
{
    return textWidth(font, text.ToUtf8());
}

/// Breaks one paragraph between words so that each line fits `width`; the spaces at a break vanish,
/// those before the paragraph's first word stay.
void wrapParagraph(const ks::win::FontData& font, const std::u16string& paragraph, int width,
                   std::vector<CString>& lines)
{
    std::u16string line;
    bool broken = false;
    size_t i = 0;
    while (i < paragraph.size())
    {
        // Each piece is a word with the spaces before it. If "ab cd" fits and "ab cd ef" does not,
        // " cd" joins with its space and the result is "ab cd" and "ef".
        const size_t spaceStart = i;
        while (i < paragraph.size() && paragraph[i] == u' ')
            ++i;
        const size_t wordStart = i;
        while (i < paragraph.size() && paragraph[i] != u' ')
            ++i;
        // A paragraph of nothing but spaces ends here too and still yields one empty line from the
        // push at the end.
        if (wordStart == i) break; // trailing spaces
        const std::u16string piece = paragraph.substr(spaceStart, i - spaceStart);
        // The first piece is taken without measuring: a word wider than `width` gets an overlong
        // line of its own and is not split.
        if (line.empty())
            line = broken ? paragraph.substr(wordStart, i - wordStart) : piece;
        else if (textWidth(font, CString(line + piece)) <= width)
            line += piece;
        else
        {
            lines.push_back(CString(line));
            line = paragraph.substr(wordStart, i - wordStart);
            broken = true;
        }
    }
    lines.push_back(CString(line));
}

std::vector<CString> layoutLines(const ks::win::FontData& font, const CString& text, int width, UINT format)
{
    std::vector<CString> lines;
    // Line breaks are deleted, not turned into spaces, so "a\r\nb" becomes "ab". DT_WORDBREAK has
    // no effect here.
    if (format & DT_SINGLELINE)
    {
        CString one = text;
        one.Remove(u'\r');
        one.Remove(u'\n');
        lines.push_back(one);
        return lines;
    }
    std::u16string paragraph;
    const std::u16string& all = text.str();
    // The loop runs one step past the end so that the last paragraph is flushed as well. Empty
    // text therefore gives one empty line, and "a\n" gives "a" and an empty line.
    for (size_t i = 0; i <= all.size(); ++i)
    {
        if (i < all.size() && all[i] != u'\n' && all[i] != u'\r')
        {
            paragraph += all[i];
            continue;
        }
        // CR LF counts as one break; without this skip "a\r\nb" would gain an empty line in the
        // middle.
        if (i < all.size() && all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
        if (format & DT_WORDBREAK)
        {
            std::vector<CString> wrapped;
            wrapParagraph(font, paragraph, width, wrapped);
            lines.insert(lines.end(), wrapped.begin(), wrapped.end());
        }
        else
            lines.push_back(CString(paragraph));
        paragraph.clear();
    }
    return lines;
}
} // namespace

// `left`, `top` and `clipRect` are in the caller's coordinates; offset() takes them to pixels of
// the target, in which `visible` is held.
void CDC::drawTextAt(int left, int top, const CString& text, const CRect* clipRect)
{
    const CFont font = GetCurrentFont();
    if (target_.IsNull() || font.IsNull()) return;
    const ks::win::FontData& f = *font.data();
    const std::string utf8 = text.ToUtf8();
    const int width = textWidth(f, utf8);
    CRect visible = visibleArea();
    if (clipRect) visible &= *clipRect + offset();
    if (visible.IsRectEmpty()) return;
    if (state_.bkMode == OPAQUE)
    {
        const CRect box(left, top, left + width, top + f.ascent + f.descent);
        // These writes go straight into the pixel words, where no cairo clip applies, so the
        // intersection with `visible` is what bounds them.
        const CRect area = (box + offset()) & visible;
        if (!area.IsRectEmpty())
        {
            const BitmapPixels p = target_.GetPixels();
            const uint32_t pixel = ks::win::colorRefToPixel(state_.bkColour);
            for (int y = area.top; y < area.bottom; ++y)
                std::fill_n(p.data + size_t(y) * size_t(p.stride) + size_t(area.left), size_t(area.Width()),
                            pixel);
            target_.PixelsChanged();
        }
    }
    if (utf8.empty()) return;
    cairo_t* cr = cairo_create(target_.data()->surface);
    // The clip is set before the translation because `visible` already includes the offset; the
    // other way round it would be shifted twice.
    cairo_rectangle(cr, visible.left, visible.top, visible.Width(), visible.Height());
    cairo_clip(cr);
    cairo_translate(cr, offset().x, offset().y);
    cairo_set_scaled_font(cr, f.scaled);
    const COLORREF c = state_.textColour;
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    const int baseline = top + f.ascent;
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, utf8.c_str());
    const LOGFONT& lf = f.description;
    const double thickness = std::max(1.0, std::round(f.em / 14));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (lf.lfUnderline)
    {
        // The underline is pulled up where it would leave the cell: with ascent 11, descent 1 and
        // thickness 1, it starts at top + 11, not top + 12.
        const double y = baseline + std::max(1.0, std::round(f.em / 10));
        cairo_rectangle(cr, left, std::min<double>(y, top + f.ascent + f.descent - thickness), width,
                        thickness);
        cairo_fill(cr);
    }
    if (lf.lfStrikeOut)
    {
        cairo_rectangle(cr, left, baseline - std::round(f.ascent / 3.0), width, thickness);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // cairo may hold back drawing, so it is flushed before other code reads the pixels directly.
    cairo_surface_flush(target_.data()->surface);
}

bool CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, const CString& text)
{
    if (target_.IsNull()) return true;
    // The rectangle is filled before the font is looked at, so it appears even for empty text or
    // without a font.
    if ((options & ETO_OPAQUE) && rect)
        fillTargetRect(CRect(*rect) + offset(), ks::win::colorRefToPixel(state_.bkColour));
    const CFont font = GetCurrentFont();
    if (font.IsNull()) return false;
    const ks::win::FontData& f = *font.data();
    const int width = textWidth(f, text);
    int left = x, top = y;
    // TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so each field is
    // masked and compared whole.
    switch (state_.textAlign & TA_CENTER)
    {
    case TA_RIGHT:
        left = x - width;
        break;
    case TA_CENTER:
        left = x - width / 2;
        break;
    default:
        break;
    }
    switch (state_.textAlign & TA_BASELINE)
    {
    case TA_BOTTOM:
        top = y - (f.ascent + f.descent);
        break;
    case TA_BASELINE:
        top = y - f.ascent;
        break;
    default:
        break;
    }
    const CRect clip = rect ? CRect(*rect) : CRect();
    drawTextAt(left, top, text, (options & ETO_CLIPPED) && rect ? &clip : nullptr);
    return true;
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format)
{
    const CFont font = GetCurrentFont();
    if (!rect || font.IsNull()) return 0;
    const ks::win::FontData& f = *font.data();
    const CRect r(*rect);
    const std::vector<CString> lines = layoutLines(f, text, r.Width(), format);
    const int lineHeight = f.ascent + f.descent;
    const int total = lineHeight * int(lines.size());
    // Measuring moves only the right and bottom edges and draws nothing. With DT_WORDBREAK the
    // incoming width still decides the breaks.
    if (format & DT_CALCRECT)
    {
        int widest = 0;
        for (const CString& line : lines)
            widest = std::max(widest, textWidth(f, line));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = r.top;
    if (format & DT_SINGLELINE)
    {
        if (format & DT_VCENTER)
            y = r.top + (r.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = r.bottom - lineHeight;
    }
    const int firstLine = y;
    for (const CString& line : lines)
    {
        const int width = textWidth(f, line);
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (r.Width() - width) / 2;
        else if (format & DT_RIGHT)
            x = r.right - width;
        drawTextAt(x, y, line, (format & DT_NOCLIP) ? nullptr : &r);
        y += lineHeight;
    }
    // The answer runs from the rectangle's top to the end of the text, so the centred line above
    // gives 3 + 14 = 17.
    return firstLine - r.top + total;
}

CSize CDC::GetTextExtentPoint32(const CString& text) const
{
    const CFont font = GetCurrentFont();
    if (font.IsNull()) return CSize();
    const ks::win::FontData& f = *font.data();
    return CSize(textWidth(f, text), f.ascent + f.descent);
}

bool CDC::GetTextMetrics(TEXTMETRIC* metrics) const
{
    const CFont font = GetCurrentFont();
    if (!metrics || font.IsNull()) return false;
    const ks::win::FontData& f = *font.data();
    metrics->tmAscent = f.ascent;
    metrics->tmDescent = f.descent;
    metrics->tmHeight = f.ascent + f.descent;
    metrics->tmAveCharWidth = f.aveCharWidth;
    return true;
}

bool CDC::GrayString(const CBrush*, const CString& text, int x, int y, int width, int height)
{
    const COLORREF oldText = SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    // Transparent mode keeps drawTextAt from filling the background; the old mode and colour are
    // put back below.
    const int oldMode = SetBkMode(TRANSPARENT);
    const CRect clip(x, y, x + width, y + height);
    // A width or height that is not positive means no clipping, not an empty clip.
    drawTextAt(x, y, text, width > 0 && height > 0 ? &clip : nullptr);
    SetBkMode(oldMode);
    SetTextColor(oldText);
    return true;
}
