/*
 * Turns description lines or an archive into the values that divide a skin picture into frames,
 * and ties the last frame index to the picture's height. LoadFromFile reads the text beside the
 * picture first, because the transparent pixel it may name is an argument of the picture load, and
 * derives lastFrame afterwards. Serialize likewise needs the picture in place before it can limit
 * lastFrame. Both routes fill the same description_, from which the padded size is computed.
 */
#include "gui/CAnimBitmap.h"

#include "document/DocumentVersion.h"
#include "gui/SkinFiles.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Number.h"

#include <algorithm>
#include <cstdint>

IMPLEMENT_SERIAL(CAnimBitmap, CSkinBitmap, 1)

namespace ks::gui
{
namespace
{
int32_t number(const CString& token)
{
    return parseInt32(token.view());
}

// The mode a word's first letter gives, or the mode unchanged.
int32_t modeFromWord(const CString& word, int32_t mode)
{
    // Only the first letter counts, and an empty word takes the default branch, so it keeps the
    // mode like an unknown one.
    switch (word.IsEmpty() ? u'\0' : word[0])
    {
    case u'f':
    case u'h':
        return AnimDescription::kHorizontal;
    case u't':
    case u'v':
        return AnimDescription::kVertical;
    case u'c':
        return AnimDescription::kClick;
    case u's':
        return AnimDescription::kStep;
    case u'r':
        return AnimDescription::kRotary;
    default:
        return mode;
    }
}

int32_t typeFromWord(const CString& word, int32_t type)
{
    if (word == u"slider") return AnimDescription::kSlider;
    if (word == u"knob" || word == u"animated") return AnimDescription::kKnob;
    if (word == u"button") return AnimDescription::kButton;
    if (word == u"bargraph") return AnimDescription::kBarGraph;
    return type;
}
} // namespace

// Lines are applied in order on top of the values already in `d`, so a later line overrides an
// earlier one. Unknown keys and lines with too few values change nothing; surplus values are
// ignored.
void applyDescriptionLines(const std::vector<CString>& lines, AnimDescription& d, DescriptionExtras& extras)
{
    for (const CString& line : lines)
    {
        const std::vector<CString> t = descriptionTokens(line);
        if (t.empty()) continue;
        const CString& key = t[0];
        const size_t values = t.size() - 1;
        // Index 0 is the first value after the key. The length is not checked here, so each branch
        // has to test `values` before calling it.
        auto value = [&t](size_t i) { return number(t[i + 1]); };
        if (key == u"type")
        {
            if (values >= 1) d.type = typeFromWord(t[1], d.type);
        }
        else if (key == u"frame_size")
        {
            if (values >= 2) d.frameWidth = value(0), d.frameHeight = value(1), extras.frameSizeSet = true;
        }
        else if (key == u"padding")
        {
            // The text gives top, bottom, left, right, whereas the archive in Serialize has left,
            // right, top, bottom.
            if (values >= 4)
                d.padTop = value(0), d.padBottom = value(1), d.padLeft = value(2), d.padRight = value(3);
        }
        else if (key == u"handle_rect")
        {
            if (values >= 4) d.handleRect = CRect(value(0), value(1), value(2), value(3));
        }
        else if (key == u"handle_range" || key == u"segment")
        {
            if (values >= 2) d.rangeFirst = value(0), d.rangeSecond = value(1);
        }
        else if (key == u"orientation" || key == u"tiled" || key == u"mouse_response")
        {
            if (values >= 1) d.mode = modeFromWord(t[1], d.mode);
        }
        else if (key == u"line_end_length" || key == u"segment_count")
        {
            if (values >= 1) d.segmentCount = value(0);
        }
        else if (key == u"transparent_pixel")
        {
            if (values >= 2) extras.transparentPixel = CPoint(value(0), value(1));
        }
    }
}
} // namespace ks::gui

bool CAnimBitmap::LoadFromFile(const std::string& path)
{
    std::vector<CString> lines;
    ks::gui::DescriptionExtras extras;
    if (ks::gui::readSkinTextFile(ks::gui::withoutExtension(path) + ".txt", lines))
        ks::gui::applyDescriptionLines(lines, description_, extras);
    if (Load(path, extras.transparentPixel.x, extras.transparentPixel.y)) return true;
    // With a frame size given, a picture 640 high with frames of 64 gets lastFrame 640 / 64 - 1 =
    // 9; one lower than a single frame gets -1.
    if (!extras.frameSizeSet)
    {
        description_.frameWidth = GetWidth();
        description_.frameHeight = GetHeight();
        description_.lastFrame = 0;
    }
    else
        description_.lastFrame =
            description_.frameHeight < 1 ? 0 : GetHeight() / description_.frameHeight - 1;
    return false;
}

void CAnimBitmap::Serialize(CArchive& ar)
{
    CSkinBitmap::Serialize(ar);
    ks::gui::AnimDescription& d = description_;
    // The values carry no labels, so the read order is the format; note that rangeSecond comes
    // before rangeFirst.
    ar >> d.segmentCount >> d.mode >> d.rangeSecond >> d.rangeFirst;
    ar >> static_cast<RECT&>(d.handleRect);
    ar >> d.frameWidth >> d.frameHeight >> d.lastFrame >> d.type;
    if (GetDocumentVersion() >= 95061) ar >> d.padLeft >> d.padRight >> d.padTop >> d.padBottom;
    // A design may claim more frames than its image holds: the controls step through at most what
    // is there.
    const int32_t held = d.frameHeight < 1 ? 0 : std::max(0, GetHeight() / d.frameHeight - 1);
    // A claim of 127 with 10 frames held becomes 9. Only the upper end is limited: a negative
    // lastFrame stays as read.
    d.lastFrame = std::min(d.lastFrame, held);
}

CSize CAnimBitmap::GetPaddedFrameSize() const
{
    // Values from designs may be anything: the sums saturate.
    auto sum = [](int64_t a, int64_t b, int64_t c)
    { return int32_t(std::clamp<int64_t>(a + b + c, INT32_MIN, INT32_MAX)); };
    const ks::gui::AnimDescription& d = description_;
    return CSize(sum(d.frameWidth, d.padLeft, d.padRight), sum(d.frameHeight, d.padTop, d.padBottom));
}
