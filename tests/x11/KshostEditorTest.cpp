// The command-line host's editor command on an exported plug-in: the editor in a top-level window of
// its size, its panel with the skin beside the library, screenshots, and a clear failure without a
// display.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"

#include <filesystem>

using namespace ks;
using namespace ks::test;

namespace
{
constexpr uint32_t kKshostEditorBackground = 0x3060A0;

/// A 200 x 150 panel design exported as "Panel.so", with the skin "default" beside it whose
/// background covers the panel.
std::string kshostEditorPlugin(const TempFolder& folder)
{
    shelltest::ShellDesignSpec spec;
    spec.header.panelWidth = 200;
    spec.header.panelHeight = 150;
    const std::string library = shelltest::exportDesignTo(folder, "Panel", shelltest::writeShellDesign(spec));
    std::filesystem::create_directories(folder.file("skins/default"));
    gui::SkinPixels background;
    background.width = 200;
    background.height = 150;
    background.colour.assign(size_t(200 * 150), kKshostEditorBackground);
    EXPECT_TRUE(WritePngFile(folder.file("skins/default/background.png"), background, false));
    return library;
}

uint32_t kshostEditorPixel(const gui::SkinPixels& image, int x, int y)
{
    return image.colour[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
}
} // namespace

TEST_F(X11Test, KshostShowsTheEditorAtItsSizeAndSavesWhatItShows)
{
    TempFolder folder;
    const std::string library = kshostEditorPlugin(folder);
    writeText(folder.file("gui.txt"),
              "wait 50\npng " + folder.file("early.png") + "\nclick 20 20\nwait 30\n");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames 2205 --gui " +
                                      quoted(folder.file("gui.txt")) + " --png " +
                                      quoted(folder.file("last.png")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("host editor open 200 x 150\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("host editor close\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
    for (const char* name : {"early.png", "last.png"})
    {
        SCOPED_TRACE(name);
        gui::SkinPixels shot;
        ASSERT_TRUE(ReadPngFile(folder.file(name), shot, false));
        EXPECT_EQ(shot.width, 200);
        EXPECT_EQ(shot.height, 150);
        for (const CPoint p : {CPoint(0, 0), CPoint(100, 75), CPoint(199, 149)})
            EXPECT_EQ(kshostEditorPixel(shot, p.x, p.y), kKshostEditorBackground) << p.x << "," << p.y;
    }
}

TEST(KshostEditor, WithoutADisplayItSaysSoAndFails)
{
    const ToolRun run =
        runPluginTool("env -u DISPLAY " + std::string(KS_KSHOST_PATH) + " editor " + quoted(KS_PLUGIN_PATH));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("kshost: no X display"), std::string::npos) << run.output;
}
