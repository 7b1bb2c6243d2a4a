#include "document/WaveShapeText.h"

#include "platform/afx/Number.h"

#include <string_view>

namespace
{
constexpr size_t kNone = std::u16string_view::npos;

// The text strictly between the marks at `from` and `to`; a missing `from` counts from the start, a
// missing `to` or one not after `from` gives nothing.
std::u16string_view between(std::u16string_view text, size_t from, size_t to)
{
    const size_t first = from == kNone ? 0 : from + 1;
    if (to == kNone || to <= first) return {};
    return text.substr(first, to - first);
}
} // namespace

void ParseWaveShapePoints(ks::WaveShapePoints& points, const CString& text)
{
    std::u16string_view rest = text.view();
    size_t next = 0;
    while (!rest.empty() && next < points.size())
    {
        const size_t open = rest.find(u'(');
        const size_t comma = rest.find(u',');
        const size_t close = rest.find(u')');
        if (close == kNone || close == 0) break;
        const double x = ks::parseDouble(between(rest, open, comma));
        const double y = ks::parseDouble(between(rest, comma, close));
        points[next++] = ks::WaveShapePoint{float((x + 5.0) * 10.0), float((5.0 - y) * 10.0)};
        rest.remove_prefix(close + 1);
    }
}

namespace ks
{
CString writeWaveShapePoints(const WaveShapePoints& points)
{
    // One decimal is never shorter than three characters ("0.0"), so the width of "%3.1f" never pads.
    std::u16string text;
    for (const WaveShapePoint& p : points)
    {
        text += u'(';
        text += formatFixedWide(double(p.x) / 10.0 - 5.0, 1);
        text += u',';
        text += formatFixedWide(5.0 - double(p.y) / 10.0, 1);
        text += u')';
    }
    return CString(std::move(text));
}
} // namespace ks
