// The command-line host's editor command on an exported plug-in: the editor in a top-level window of
// its size, its panel with the skin beside the library, screenshots, and a clear failure without a
// display.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"
#include "support/DesignBuilderExtras.h"

#include <filesystem>

using namespace ks;
using namespace ks::test;

namespace
{
constexpr uint32_t kKshostEditorBackground = 0x3060A0;

/// Frame f of the knob "knob_sm" (8 frames of 20 x 20): one colour, blue rising with f.
uint32_t kshostEditorKnobColour(int frame)
{
    return 0xC02000u | uint32_t(frame * 32);
}

/// A 200 x 150 panel design exported as "Knob.so", with an image knob ("Image2") at (40, 30), 20 x 20, and
/// the skin "default" beside it: a background covering the panel and the knob's frames.
std::string kshostEditorKnobPlugin(const TempFolder& folder)
{
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* imageInfo = b.moduleInfo(u"Image2", 0x180, {});
    N* knob = cug2Module(b, imageInfo, u"Knob", {}, CRect(40, 30, 60, 50));
    N* out = b.plug(b.pin(PinSpec{1, 5, u"Out", {}, {}, 0, 100}));
    N* main = b.container(containerInfo, u"Synth One", {out}, {knob});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.panelWidth = 200;
    header.panelHeight = 150;
    const std::string library =
        shelltest::exportDesignTo(folder, "Knob", b.writeDesign(root, {containerInfo, imageInfo}, header));
    std::filesystem::create_directories(folder.file("skins/default"));
    gui::SkinPixels background;
    background.width = 200;
    background.height = 150;
    background.colour.assign(size_t(200 * 150), kKshostEditorBackground);
    EXPECT_TRUE(WritePngFile(folder.file("skins/default/background.png"), background, false));
    gui::SkinPixels frames;
    frames.width = 20;
    frames.height = 160;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 20; ++x)
            frames.colour.push_back(kshostEditorKnobColour(y / 20));
    EXPECT_TRUE(WritePngFile(folder.file("skins/default/knob_sm.png"), frames, false));
    EXPECT_TRUE(writeText(folder.file("skins/default/knob_sm.txt"), "type knob\nframe_size 20 20\n"));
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
    const std::string library = kshostEditorKnobPlugin(folder);
    writeText(folder.file("gui.txt"), "wait 50\npng " + folder.file("early.png") + "\nclick 5 5\nwait 30\n");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames 2205 --gui " +
                                      quoted(folder.file("gui.txt")) + " --png " +
                                      quoted(folder.file("last.png")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* line : {"host editor open 200 x 150\n", "host editor close\n", "host end\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* name : {"early.png", "last.png"})
    {
        SCOPED_TRACE(name);
        gui::SkinPixels shot;
        ASSERT_TRUE(ReadPngFile(folder.file(name), shot, false));
        ASSERT_EQ(shot.width, 200);
        ASSERT_EQ(shot.height, 150);
        // The knob's first frame fills its rectangle (40, 30)-(60, 50); the background is everywhere else.
        for (int y = 0; y < 150; y += 2)
            for (int x = 0; x < 200; x += 2)
            {
                const bool onKnob = x >= 40 && x < 60 && y >= 30 && y < 50;
                ASSERT_EQ(kshostEditorPixel(shot, x, y),
                          onKnob ? kshostEditorKnobColour(0) : kKshostEditorBackground)
                    << x << "," << y;
            }
    }
}

TEST(KshostEditor, WithoutADisplayItSaysSoAndFails)
{
    const ToolRun run =
        runPluginTool("env -u DISPLAY " + std::string(KS_KSHOST_PATH) + " editor " + quoted(KS_PLUGIN_PATH));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("kshost: no X display"), std::string::npos) << run.output;
}
