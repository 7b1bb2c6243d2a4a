// win_demo --png FILE --script FILE: the script's input reaches the demo's windows, and the picture
// shows the result at known points.

#include "platform/win/Pictures.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>

using namespace ks::test;

namespace
{
/// The demo reads the machine's own font configuration, which leaves allocations in fontconfig that
/// a sanitized child would report as leaks; the window code is checked for leaks in process.
ToolRun runDemo(const std::string& arguments)
{
    // The shell expands `${ASAN_OPTIONS:+$ASAN_OPTIONS:}` to the caller's options and a colon when
    // they are set, and to nothing otherwise, so they are kept and detect_leaks=0 comes last,
    // where it overrides an earlier setting. `arguments` is appended as it is, so callers quote
    // their paths.
    return runTool("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + quoted(KS_WIN_DEMO_PATH) +
                   " " + arguments);
}

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // The pixel as 0xRRGGBB: bytes 28 46 D2 read as 0x2846D2. Nothing checks the range, so x and y
    // must lie inside the picture.
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool readPng(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set between the two libpng calls: the first fills in the file's own format, while
    // PNG_IMAGE_SIZE and the second call go by the one set here. In RGB the size is width * height
    // * 3.
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width), picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows packed without gaps, which at() counts on.
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}
} // namespace

TEST(WinDemo, AScriptDrivesTheWindowsAndThePictureShowsIt)
{
    // Points of the picture: the swatch, the progress bar at 49 % and 51 %, the text line's frame.
    const struct
    {
        const char* name;
        const char* script;
        uint32_t swatch, barBefore, barAfter, textFrame;
    } cases[] = {
        {"nothing done", "# nothing\n", 0x2846D2, 0xFFFFFF, 0xFFFFFF, 0x787878},
        {"timer for a second, green from the menu, the text line clicked",
         "click 190 65\nadvance 1000\nclick 350 250 right\nmenu Green\nclick 60 113\ntype Hi\n", 0x28AA3C,
         0x3CA03C, 0xFFFFFF, 0x285AC8},
    };
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Each case starts a new process, so the second begins from the demo's initial state and not
    // from what the first left.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        const std::string script = folder.file("script.txt"), png = folder.file("out.png");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the demo opens it.
        std::ofstream(script) << k.script;
        const ToolRun run = runDemo("--png " + quoted(png) + " --script " + quoted(script));
        ASSERT_EQ(run.status, 0) << run.output;
        Picture picture;
        ASSERT_TRUE(readPng(png, picture));
        ASSERT_EQ(picture.width, 480);
        EXPECT_EQ(picture.at(350, 100), k.swatch);
        // The integer divisions put these points at 20 + 107 = 127 and 20 + 112 = 132. In the
        // second case the first has the bar's colour and the other is still white, so the fill
        // must end between them.
        EXPECT_EQ(picture.at(20 + 220 * 49 / 100, 208), k.barBefore);
        EXPECT_EQ(picture.at(20 + 220 * 51 / 100, 208), k.barAfter);
        EXPECT_EQ(picture.at(20, 110), k.textFrame);
    }

    const std::string script = folder.file("bad.txt");
    std::ofstream(script) << "click 1 2\njump 3 4\n";
    const ToolRun bad = runDemo("--png " + quoted(folder.file("x.png")) + " --script " + quoted(script));
    EXPECT_EQ(bad.status, 1) << "a bad script is no wrong command line";
    EXPECT_NE(bad.output.find("line 2: unknown command \"jump\""), std::string::npos) << bad.output;
}

TEST(WinDemo, TheControlsPanelShowsEveryControlAndItsDialogTakesTheScript)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string script = folder.file("script.txt"), png = folder.file("out.png"),
                      open = folder.file("dialog.png");
    // The "png" line has to stand between the click that opens the dialog and the Escape that
    // closes it, or its picture would not show the dialog.
    std::ofstream(script) << "click 240 63\n"  // the third preset in the list box
                             "click 340 100\n" // below the track bar's thumb: a page down
                             "click 415 153\n" // "Dialog...": the next lines are the dialog's
                             "png " +
                                 open +
                                 "\n" //
                                 "key escape\n";
    const ToolRun run = runDemo("--png " + quoted(png) + " --controls --script " + quoted(script));
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture, dialog;
    ASSERT_TRUE(readPng(png, picture));
    ASSERT_TRUE(readPng(open, dialog));
    // A COLORREF keeps red in its lowest byte, at() in its highest: RGB(40, 70, 210) is 0xD24628
    // and becomes 0x2846D2.
    auto rgb = [](COLORREF c)
    { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); };
    EXPECT_EQ(picture.at(270, 63), rgb(GetSysColor(COLOR_HIGHLIGHT))) << "the chosen preset";
    EXPECT_EQ(picture.at(270, 28), rgb(GetSysColor(COLOR_WINDOW))) << "the first preset no longer";
    EXPECT_EQ(picture.at(331, 44), rgb(GetSysColor(COLOR_BTNFACE))) << "the thumb a page down";
    EXPECT_EQ(picture.at(331, 29), rgb(GetSysColor(COLOR_WINDOW))) << "the channel where it was";
    const CBitmap browse = LoadBitmap(IDB_BROWSE_BTNU);
    const BitmapPixels face = browse.GetPixels();
    // The button's face starts at (120, 23) of the picture, so (10, 10) compares the picture's
    // (130, 33) with the bitmap's own pixel. The mask drops the top byte, which at() leaves 0.
    for (const auto& [x, y] : {std::pair{0, 0}, {10, 10}, {15, 5}})
        EXPECT_EQ(picture.at(120 + x, 23 + y), face.data[y * face.stride + x] & 0xFFFFFF)
            << "the bitmap button";
    EXPECT_EQ(dialog.at(350, 100), rgb(GetSysColor(COLOR_ACTIVECAPTION)))
        << "the dialog's caption over the panel";
    EXPECT_EQ(picture.at(350, 100), rgb(GetSysColor(COLOR_BTNFACE))) << "gone after Escape: the panel again";
}
