/*
 * Draws the example synthesizer's panel in memory: a background with a block-letter title and one
 * well per control, and a rotary knob as a strip of frames. The same pictures leave by two routes,
 * either as PNG and text files in a skin folder or as skin records for a design to carry. Both
 * routes use one text for the knob's description, but the text styles are held twice, as text and
 * as records, and have to be changed together. Panel size and control rectangles come from the
 * example design, so the wells follow its layout.
 */
#include "support/ExampleSkin.h"

#include "gui/CAnimBitmap.h"
#include "gui/SkinFiles.h"
#include "platform/sys/FileImage.h"
#include "support/ExampleDesign.h"
#include "support/SkinBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <span>

namespace ks::test
{
namespace
{
constexpr uint32_t kExampleKnobBody = 0x5A6470;
constexpr uint32_t kExampleKnobRim = 0x8A94A0;
constexpr uint32_t kExampleKnobPointer = 0xF0C040;
// The top byte is set here and clear in the other colours; a knob frame starts filled with this
// value, and pixels outside the disc keep it.
constexpr uint32_t kExampleTransparent = 0xFF000000;

/// The lettering: 5 x 7 blocks a letter, rows from the top, bit 4 the leftmost block.
const std::map<char, std::array<uint8_t, 7>>& exampleLetters()
{
    // Built once, on the first call. It holds just the letters of the title, so new wording needs
    // its missing letters added here first.
    static const std::map<char, std::array<uint8_t, 7>> letters{
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    return letters;
}

// Right and bottom are exclusive. The rectangle is clipped to the image, so one that is partly or
// wholly outside, or empty, writes no pixel out of range.
void fill(ks::gui::SkinPixels& image, int left, int top, int right, int bottom, uint32_t colour)
{
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width); ++x)
            image.colour[size_t(y) * size_t(image.width) + size_t(x)] = colour;
}
} // namespace

ks::gui::SkinPixels exampleBackground()
{
    ks::gui::SkinPixels image;
    image.width = kExamplePanelWidth;
    image.height = kExamplePanelHeight;
    image.colour.assign(size_t(image.width) * size_t(image.height), kExampleSkinBackground);
    int x = kExampleTitleLeft;
    for (char c : std::string("EXAMPLE SYNTH"))
    {
        // at() throws std::out_of_range for a character that has no entry in the table.
        const auto& rows = exampleLetters().at(c);
        // Column 0 tests bit 4 and column 4 tests bit 0: a row of 0x04, the stem of the T, lights
        // column 2 only. Each lit block becomes a square of kExampleTitleScale pixels.
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (rows[size_t(row)] & (0x10 >> column))
                    fill(image, x + column * kExampleTitleScale, kExampleTitleTop + row * kExampleTitleScale,
                         x + (column + 1) * kExampleTitleScale,
                         kExampleTitleTop + (row + 1) * kExampleTitleScale, kExampleSkinTitle);
        // Five blocks of letter and one of gap; the space advances by the same amount.
        x += 6 * kExampleTitleScale;
    }
    for (size_t i = 0; i < exampleControls().size(); ++i)
    {
        const CRect r = exampleControlRect(i);
        fill(image, r.left, r.top, r.right, r.bottom, kExampleSkinWell);
    }
    return image;
}

// Frames run from 0 to kExampleKnobFrames - 1, and the two ends give -135 and +135 degrees from
// straight up.
ks::gui::SkinPixels exampleKnobFrame(int frame)
{
    ks::gui::SkinPixels image;
    image.width = image.height = kExampleKnobSize;
    image.colour.assign(size_t(kExampleKnobSize) * kExampleKnobSize, kExampleTransparent);
    // The pointer turns 270 degrees, from down-left (frame 0) through up to down-right.
    const double turn = (-135.0 + 270.0 * frame / (kExampleKnobFrames - 1)) * M_PI / 180.0;
    // The centre in pixel indices, halfway between the first and last: 19.5 for a size of 40,
    // which keeps the disc symmetric.
    const double c = (kExampleKnobSize - 1) / 2.0;
    // A unit vector along the pointer. Image rows grow downwards, hence the minus: a turn of 0
    // gives (0, -1), which is up.
    const double px = std::sin(turn), py = -std::cos(turn);
    for (int y = 0; y < kExampleKnobSize; ++y)
        for (int x = 0; x < kExampleKnobSize; ++x)
        {
            const double dx = x - c, dy = y - c;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 18.5) continue;
            uint32_t colour = r > 16.5 ? kExampleKnobRim : kExampleKnobBody;
            // Along the pointer (ahead of the centre) and within 1.6 pixels of its line.
            const double along = dx * px + dy * py;
            // As the pointer vector has length 1, these are true pixel distances. With the pointer
            // straight up, a pixel at dx 0.5, dy -9.5 has along 9.5 and across 0.5, so it is
            // painted. The limit of 15.5 on along keeps the pointer inside the rim, which begins
            // beyond radius 16.5.
            const double across = std::fabs(dx * py - dy * px);
            if (along > 2.0 && along < 15.5 && across < 1.6) colour = kExampleKnobPointer;
            image.colour[size_t(y) * kExampleKnobSize + size_t(x)] = colour;
        }
    return image;
}

namespace
{
/// The knob's frames one under the other.
ks::gui::SkinPixels exampleKnobStrip()
{
    ks::gui::SkinPixels knob;
    knob.width = kExampleKnobSize;
    knob.height = kExampleKnobSize * kExampleKnobFrames;
    for (int f = 0; f < kExampleKnobFrames; ++f)
    {
        const ks::gui::SkinPixels frame = exampleKnobFrame(f);
        // Pixels are stored row by row and every frame has the strip's width, so appending a frame
        // places it directly below the one before.
        knob.colour.insert(knob.colour.end(), frame.colour.begin(), frame.colour.end());
    }
    return knob;
}

// The frame size is written out as digits and has to agree with kExampleKnobSize.
const char* const kExampleKnobText = "type knob\nframe_size 40 40\norientation rotary\n";

/// The text styles: as "global.txt" says them, and as a design stores them.
const char* const kExampleStylesText = "FONT_CATEGORY control_label\nfont-size 12\nfont-color #E0E0E8\n"
                                       "FONT_CATEGORY control_edit\nfont-size 11\nfont-color #000000\n";
// Sizes and colours repeat those of kExampleStylesText, with #E0E0E8 there being 0xE0E0E8 here;
// the font name and the last two values appear only in these records.
const SkinStyleRecord kExampleStyles[] = {
    {u"control_label", u"Arial", 12, 0xE0E0E8, -1, 1},
    {u"control_edit", u"Arial", 11, 0x000000, -1, 1},
};
} // namespace

bool writeExampleSkin(const std::string& skinsFolder, std::string& error)
{
    const std::string folder = skinsFolder + "/default";
    // The error code keeps create_directories from throwing. It is not examined, so a failure here
    // can be reported only through the writes below.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // All four writes run while this array is initialised, so one failure does not stop the later
    // ones.
    const struct
    {
        const char* name;
        bool written;
    } files[] = {
        {"background.png", WritePngFile(folder + "/background.png", exampleBackground(), false)},
        {"knob_med.png", WritePngFile(folder + "/knob_med.png", exampleKnobStrip(), false)},
        {"knob_med.txt", ks::writeWholeFile(folder + "/knob_med.txt", text(kExampleKnobText))},
        {"global.txt", ks::writeWholeFile(folder + "/global.txt", text(kExampleStylesText))},
    };
    // The first failure in list order is the one reported; files already written stay in place,
    // and error is left untouched on success.
    for (const auto& f : files)
        if (!f.written)
        {
            error = "cannot write " + folder + "/" + f.name;
            return false;
        }
    return true;
}

std::function<void(CArchive&)> exampleSkinListWriter(DesignBuilder& builder)
{
    SkinRecord skin{u"default", {}, {}};
    SkinImageRecord background;
    background.name = u"background";
    background.image = exampleBackground();
    // The background is a single frame covering the whole image, so its last frame index is 0.
    background.description.frameWidth = background.image.width;
    background.description.frameHeight = background.image.height;
    background.description.lastFrame = 0;
    SkinImageRecord knob;
    knob.name = u"knob_med";
    knob.image = exampleKnobStrip();
    const std::string knobText = kExampleKnobText;
    ks::gui::DescriptionExtras extras;
    ks::gui::applyDescriptionLines(
        ks::gui::skinTextLines(std::span(reinterpret_cast<const uint8_t*>(knobText.data()), knobText.size())),
        knob.description, extras);
    // The index counts from zero, and the text gives no frame count, so it is set from the
    // constant that sized the strip.
    knob.description.lastFrame = kExampleKnobFrames - 1;
    skin.images = {background, knob};
    skin.styles.assign(std::begin(kExampleStyles), std::end(kExampleStyles));
    return skinListWriter(builder, {skin});
}
} // namespace ks::test
