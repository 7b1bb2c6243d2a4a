// Skin text files: their decoding, the two tokenisers, the keys of "global.txt" and of image
// descriptions.

#include "SkinKit.h"

#include "gui/SkinFiles.h"

using namespace ks::test;
using ks::gui::AnimDescription;

namespace
{
std::vector<std::string> utf8(const std::vector<CString>& texts)
{
    std::vector<std::string> out;
    for (const CString& t : texts)
        out.push_back(t.ToUtf8());
    return out;
}

// The bytes are viewed in place with their length and are not copied, so the text has to live
// until the call returns. A temporary argument does.
std::vector<CString> lines(const std::string& text)
{
    return ks::gui::skinTextLines(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
} // namespace

TEST(SkinText, FilesAreUtf8WhenValidElseWindows1252)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // The byte-order mark stands in a literal of its own because a hex escape takes in every hex
    // digit after it, and the F of FONT_CATEGORY would become part of "\xBF". In the second row
    // 0xE9 is followed by "t", which UTF-8 does not allow, so the whole file is read as
    // Windows-1252: 0xE9 becomes C3 A9, and 0x80 becomes the euro sign, E2 82 AC. A final line end
    // adds no empty line, but an empty line in between is kept.
    const Row rows[] = {
        {"byte-order mark skipped, CRLF",
         "\xEF\xBB\xBF"
         "FONT_CATEGORY \xC3\xA9t\xC3\xA9\r\nfont-size 9\r\n",
         {"FONT_CATEGORY \xC3\xA9t\xC3\xA9", "font-size 9"}},
        {"not UTF-8: Windows-1252",
         "FONT_CATEGORY \xE9t\xE9\n\x80",
         {"FONT_CATEGORY \xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}},
        {"last line without a line end", "a\n\nb", {"a", "", "b"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8(lines(row.bytes)), row.expected);
    }
}

TEST(SkinText, StyleFileTokens)
{
    struct Row
    {
        const char* line;
        std::vector<std::string> tokens;
    };
    // Blanks and commas separate, and a run of them counts as one, so "a,, b" gives two tokens.
    // Quotes of either kind keep blanks inside a token, and a semicolon ends the line. A tab does
    // not separate: "font-size\t14" stays one token and so cannot match a key.
    const Row rows[] = {
        {"font-family \"Times New Roman\", Arial", {"font-family", "Times New Roman", "Arial"}},
        {"font-family 'Courier New',Arial", {"font-family", "Courier New", "Arial"}},
        {"text-align right ;left", {"text-align", "right"}},
        {"; a comment", {}},
        {"a,, b", {"a", "b"}},
        {"font-size\t14", {"font-size\t14"}},
        {"  font-size  14  ", {"font-size", "14"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(utf8(ks::gui::styleFileTokens(CString(row.line))), row.tokens) << row.line;
}

TEST(SkinText, DescriptionTokens)
{
    struct Row
    {
        const char* line;
        std::vector<std::string> tokens;
    };
    // These rules differ from those of style files. A blank at the start makes the whole line one
    // token, which matches no key. A semicolon at the start drops the line. Later in the line,
    // ";note" survives as the last token but is dropped when more text follows it.
    const Row rows[] = {
        {"type slider", {"type", "slider"}},
        {"type slider ;note", {"type", "slider", ";note"}},
        {"type slider ;note more", {"type", "slider"}},
        {" type slider", {" type slider"}},
        {"frame_size 40,40", {"frame_size", "40", "40"}},
        {"type  slider", {"type", "slider"}},
        {";type slider", {}},
        {"padding 1 2 3 4\t", {"padding", "1", "2", "3", "4\t"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(utf8(ks::gui::descriptionTokens(CString(row.line))), row.tokens) << row.line;
}

TEST(SkinText, StyleKeys)
{
    struct Row
    {
        const char* name;
        std::string text;
        CString family;
        int32_t size, colour, background, flags;
    };
    // The installed families are passed in, so the result does not depend on the machine running
    // the test.
    const std::vector<CString> families{u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"};
    // Flag 0x1 marks a style without background: it is set at first and gone once a background is
    // given. The others add up: weight 600 adds 0x80, and the 400 after it does not take that
    // away, leaving 0x81; 200 and Bold together give 0x100 + 0x80 + 0x1 = 0x181. Keys are matched
    // by case, so "Font-Size 40" leaves the size at 12, while values such as "Bold" and "Centre"
    // are not.
    const Row rows[] = {
        {"a new style", "FONT_CATEGORY Plain", u"Arial", 12, 0xFFFFFF, -1, 0x1},
        {"first installed family, as the system spells it",
         "FONT_CATEGORY s\nfont-family Foo, \"dejavu sans mono\", Arial", u"DejaVu Sans Mono", 12, 0xFFFFFF,
         -1, 0x1},
        {"no family installed", "FONT_CATEGORY s\nfont-family Foo Bar", u"Arial", 12, 0xFFFFFF, -1, 0x1},
        {"hex colour is a colour reference", "FONT_CATEGORY s\nfont-color #FF0000", u"Arial", 12, 0xFF0000,
         -1, 0x1},
        {"decimal colour, background", "FONT_CATEGORY s\nfont-color 255\nbackground-color #00FF00", u"Arial",
         12, 255, 0x00FF00, 0},
        {"size; a size without value", "FONT_CATEGORY s\nfont-size 17\nfont-size", u"Arial", 17, 0xFFFFFF, -1,
         0x1},
        {"600 bold, 400 nothing", "FONT_CATEGORY s\nfont-weight 600\nfont-weight 400", u"Arial", 12, 0xFFFFFF,
         -1, 0x81},
        {"light", "FONT_CATEGORY s\nfont-weight light", u"Arial", 12, 0xFFFFFF, -1, 0x101},
        {"200 light and Bold", "FONT_CATEGORY s\nfont-weight 200\nfont-weight Bold", u"Arial", 12, 0xFFFFFF,
         -1, 0x181},
        {"right, then a comment", "FONT_CATEGORY s\ntext-align right ;left", u"Arial", 12, 0xFFFFFF, -1,
         0x11},
        {"centred, underline, italic",
         "FONT_CATEGORY s\ntext-align Centre\ntext-decoration underline\nfont-style italic", u"Arial", 12,
         0xFFFFFF, -1, 0x249},
        {"keys before the first category and unknown keys are ignored",
         "font-size 30\nFONT_CATEGORY s\nFont-Size 40\nfont-variant caps", u"Arial", 12, 0xFFFFFF, -1, 0x1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<SkinFontInfo>> styles;
        ks::gui::applyStyleLines(lines(row.text), families, styles);
        // One style is expected in each row, including the one whose first key comes before any
        // category; such a key must not create a style.
        ASSERT_EQ(styles.size(), 1u);
        const SkinFontInfo& s = *styles[0];
        EXPECT_EQ(s.family, row.family);
        EXPECT_EQ(s.size, row.size);
        EXPECT_EQ(s.colour, row.colour);
        EXPECT_EQ(s.background, row.background);
        EXPECT_EQ(s.flags, row.flags);
    }
}

TEST(SkinText, DescriptionKeys)
{
    struct Row
    {
        const char* name;
        std::string text;
        AnimDescription expected;
        // (-1, -1) means that no transparent pixel was named, since (0, 0) is a valid position.
        CPoint transparent{-1, -1};
        bool frameSizeSet = false;
    };
    // Builds an expected description from the defaults and the few fields a row changes, so that
    // fields a key should not touch are compared with their defaults too.
    auto with = [](auto change)
    {
        AnimDescription d;
        change(d);
        return d;
    };
    // Several keys write to the same field, and the last line wins. "segment 7 8" replaces the
    // range 5 to 60 set by "handle_range", and "mouse_response", "orientation" and "tiled" all set
    // the mode. Values are matched by case here, unlike in style files, so "Slider" and "Rotary"
    // change nothing. A number that cannot be read still counts as given: "forty" sets the width
    // to 0 and the frame size as set.
    const Row rows[] = {
        {"nothing", "", AnimDescription{}},
        {"types", "type slider", with([](auto& d) { d.type = AnimDescription::kSlider; })},
        {"bargraph", "type bargraph", with([](auto& d) { d.type = AnimDescription::kBarGraph; })},
        {"Slider in capitals", "type Slider", AnimDescription{}},
        {"a line starting with a space", " type slider", AnimDescription{}},
        {"surplus last token", "type slider ;note", with([](auto& d) { d.type = AnimDescription::kSlider; })},
        {"comment", "type button ;note more", with([](auto& d) { d.type = AnimDescription::kButton; })},
        {"frame size",
         "frame_size 40 30",
         with([](auto& d) { d.frameWidth = 40, d.frameHeight = 30; }),
         {-1, -1},
         true},
        {"padding is top bottom left right", "padding 1 2 3 4",
         with([](auto& d) { d.padTop = 1, d.padBottom = 2, d.padLeft = 3, d.padRight = 4; })},
        {"handle rectangle", "handle_rect 1 2 30 40",
         with([](auto& d) { d.handleRect = CRect(1, 2, 30, 40); })},
        {"a one-value handle range is ignored", "handle_range 5", AnimDescription{}},
        {"handle range and segment", "handle_range 5 60\nsegment 7 8",
         with([](auto& d) { d.rangeFirst = 7, d.rangeSecond = 8; })},
        {"Rotary in capitals", "mouse_response Rotary", AnimDescription{}},
        {"the last mode line wins", "mouse_response rotary\norientation horizontal",
         with([](auto& d) { d.mode = AnimDescription::kHorizontal; })},
        {"tiled true", "tiled true", with([](auto& d) { d.mode = AnimDescription::kVertical; })},
        {"tiled false", "tiled false", with([](auto& d) { d.mode = AnimDescription::kHorizontal; })},
        {"click and step", "mouse_response click\nline_end_length 9\nmouse_response step",
         with([](auto& d) { d.mode = AnimDescription::kStep, d.segmentCount = 9; })},
        {"numbers that are not numbers read 0",
         "frame_size forty 12",
         with([](auto& d) { d.frameWidth = 0, d.frameHeight = 12; }),
         {-1, -1},
         true},
        {"transparent pixel", "transparent_pixel 3 4", AnimDescription{}, {3, 4}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AnimDescription d;
        ks::gui::DescriptionExtras extras;
        ks::gui::applyDescriptionLines(lines(row.text), d, extras);
        const AnimDescription& e = row.expected;
        // Comparing the fields as two lists makes a failure print all of them at once, and a
        // difference then shows by its position in the list.
        EXPECT_EQ((std::vector<int32_t>{d.segmentCount, d.mode, d.rangeSecond, d.rangeFirst,
                                        d.handleRect.left, d.handleRect.top, d.handleRect.right,
                                        d.handleRect.bottom, d.frameWidth, d.frameHeight, d.lastFrame, d.type,
                                        d.padLeft, d.padRight, d.padTop, d.padBottom}),
                  (std::vector<int32_t>{e.segmentCount, e.mode, e.rangeSecond, e.rangeFirst,
                                        e.handleRect.left, e.handleRect.top, e.handleRect.right,
                                        e.handleRect.bottom, e.frameWidth, e.frameHeight, e.lastFrame, e.type,
                                        e.padLeft, e.padRight, e.padTop, e.padBottom}));
        EXPECT_EQ(extras.transparentPixel.x, row.transparent.x);
        EXPECT_EQ(extras.transparentPixel.y, row.transparent.y);
        EXPECT_EQ(extras.frameSizeSet, row.frameSizeSet);
    }
}

class SkinDescriptionFiles : public SkinTest
{
};

TEST_F(SkinDescriptionFiles, FramesOfALoadedImage)
{
    struct Row
    {
        const char* name;
        int width, height;
        const char* description; // null: no file
        int32_t frameWidth, frameHeight, lastFrame;
        CSize padded;
    };
    // The last frame is the image height divided by the frame height, less one: 400 / 40 - 1 = 9.
    // For 100 / 30 the division gives 3, so the last frame is 2 and the ten rows left over belong
    // to none. A frame height of 0 gives last frame 0 and must not be divided by. Padding is added
    // outside the frame: 40 + 3 + 4 = 47 wide and 40 + 1 + 2 = 43 high.
    const Row rows[] = {
        {"no description: one frame of the whole image", 40, 30, nullptr, 40, 30, 0, CSize(40, 30)},
        {"40 x 40 frames of 40 x 400", 40, 400, "frame_size 40 40", 40, 40, 9, CSize(40, 40)},
        {"40 x 30 frames of 40 x 100", 40, 100, "frame_size 40 30", 40, 30, 2, CSize(40, 30)},
        {"frame height 0", 40, 100, "frame_size 40 0", 40, 0, 0, CSize(40, 0)},
        {"padding 1 2 3 4 around 40 x 40", 40, 40, "padding 1 2 3 4", 40, 40, 0, CSize(47, 43)},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new name for each row keeps the description written for one image from being read for
        // another.
        const std::string name = "image" + std::to_string(n++);
        const std::string path = folders.png("default", name + ".png",
                                             colourImage(row.width, row.height, [](int, int) { return 0u; }));
        if (row.description) folders.text("default", name + ".txt", row.description);
        CAnimBitmap image(CString(name), 0);
        // LoadFromFile returns true on failure, so false here means that the image was loaded.
        ASSERT_FALSE(image.LoadFromFile(path));
        const AnimDescription& d = image.GetDescription();
        EXPECT_EQ(d.frameWidth, row.frameWidth);
        EXPECT_EQ(d.frameHeight, row.frameHeight);
        EXPECT_EQ(d.lastFrame, row.lastFrame);
        EXPECT_EQ(d.type, AnimDescription::kKnob);
        EXPECT_EQ(d.mode, AnimDescription::kNone);
        EXPECT_EQ(image.GetPaddedFrameSize().cx, row.padded.cx);
        EXPECT_EQ(image.GetPaddedFrameSize().cy, row.padded.cy);
    }
    // A missing image fails, keeping the description it read.
    folders.text("default", "ghost.txt", "type slider");
    CAnimBitmap ghost(u"ghost", 0);
    // The path names a PNG that does not exist. The description beside it is read all the same,
    // but without pixels no frames are counted and the last frame stays at -1.
    EXPECT_TRUE(ghost.LoadFromFile(temp.path() + "/default/ghost.png"));
    EXPECT_EQ(ghost.GetDescription().type, AnimDescription::kSlider);
    EXPECT_EQ(ghost.GetDescription().lastFrame, -1);
}

TEST_F(SkinDescriptionFiles, StylesComeFromTheSkinsGlobalFileElseTheDefaultOne)
{
    folders.text("default", "global.txt", "FONT_CATEGORY Control_Label\nfont-size 14\n");
    // Both "tty" categories are kept as separate styles, hence the count of 2 below, and a lookup
    // returns the first, of size 9.
    folders.text("Blue", "global.txt", "FONT_CATEGORY tty\nfont-size 9\nFONT_CATEGORY tty\nfont-size 30\n");
    SkinInfo* blue = skin(u"blue"); // the folder is found ignoring case
    // No folder is made for "green", so its styles come from the default skin's file.
    SkinInfo* green = skin(u"green");
    ASSERT_EQ(blue->GetStyles().size(), 2u);
    EXPECT_EQ(blue->GetStyle(u"tty")->size, 9) << "the first match";
    ASSERT_EQ(green->GetStyles().size(), 1u);
    EXPECT_EQ(green->GetStyle(u"control_label")->size, 14);
    // The file's "Control_Label" is stored in lower case, but the name asked for is not lowered.
    // The mixed-case request therefore finds nothing and gets the shared default style, not null.
    EXPECT_EQ(green->GetStyle(u"Control_Label"), &DefaultSkinStyle()) << "names are lower-cased and exact";
    EXPECT_EQ(DefaultSkinStyle().family, u"Arial");
    EXPECT_EQ(DefaultSkinStyle().size, 12);
    // The default style is black, unlike a style begun in a file, whose colour starts as 0xFFFFFF.
    EXPECT_EQ(DefaultSkinStyle().colour, 0);

    SkinManager bare; // a skins folder without any "global.txt"
    // The folder named here is never created, so neither the skin's own file nor the default one
    // can be found. The style list stays empty, and a lookup still returns a usable style.
    bare.SetSkinsFolder(temp.path() + "/nowhere");
    SkinInfo none(&bare, u"blue", 0);
    EXPECT_TRUE(none.GetStyles().empty());
    EXPECT_EQ(none.GetStyle(u"tty"), &DefaultSkinStyle());
}
