// The example synthesizer's editor as the main job shows it: the exported example, opened by the
// command-line host, saved as a screenshot. The picture has the panel's size, the title and the
// backdrop the skin drew, and every control's well and knob in its rectangle, the knob at the frame
// of its value: with the skin's folder beside the plug-in, and copied alone into a folder without
// one (the design carries its skin).

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"
#include "support/ExampleDesign.h"
#include "support/ExampleSkin.h"

#include <cmath>
#include <filesystem>

using namespace ks;
using namespace ks::test;

namespace
{
uint32_t exampleEditorPixel(const gui::SkinPixels& image, int x, int y)
{
    return image.colour[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
}

/// Whether every opaque pixel of the knob's frame `frame` is in `shot` with its top-left at (left, top).
bool exampleKnobAt(const gui::SkinPixels& shot, const gui::SkinPixels& frame, int left, int top)
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const uint32_t word = frame.colour[size_t(y) * size_t(frame.width) + size_t(x)];
            if ((word >> 24) != 0) continue;
            if (exampleEditorPixel(shot, left + x, top + y) != (word & 0xFFFFFFu)) return false;
        }
    return true;
}
} // namespace

namespace
{
/// The editor of the exported example in `folder`, as a picture; the picture checked as the skin draws it.
void checkExampleEditorPicture(const TempFolder& folder, const std::string& library)
{
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames 2205 --png " +
                                      quoted(folder.file("editor.png")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Error Loading Image"), std::string::npos) << run.output;
    gui::SkinPixels shot;
    ASSERT_TRUE(ReadPngFile(folder.file("editor.png"), shot, false));
    ASSERT_EQ(shot.width, kExamplePanelWidth);
    ASSERT_EQ(shot.height, kExamplePanelHeight);

    // The backdrop between and below the wells, and the title's first letter ("E": its top row whole).
    const gui::SkinPixels background = exampleBackground();
    for (const auto& [x, y] : {std::pair{2, 2},
                               {kExamplePanelWidth - 3, kExamplePanelHeight - 3},
                               {kExampleControlLeft + kExampleControlWidth + 2, kExampleControlTop + 50}})
        EXPECT_EQ(exampleEditorPixel(shot, x, y), kExampleSkinBackground) << x << "," << y;
    for (int x = kExampleTitleLeft; x < kExampleTitleLeft + 5 * kExampleTitleScale; ++x)
        EXPECT_EQ(exampleEditorPixel(shot, x, kExampleTitleTop + 1), kExampleSkinTitle) << x;
    EXPECT_EQ(
        exampleEditorPixel(shot, kExampleTitleLeft + 6 * kExampleTitleScale + 1, kExampleTitleTop + 1),
        exampleEditorPixel(background, kExampleTitleLeft + 6 * kExampleTitleScale + 1, kExampleTitleTop + 1))
        << "the second letter (\"X\") as drawn";

    // Each control: its well's lower corners, and its knob inside its rectangle at the frame of the
    // program's value (0..10 V over the frames).
    const std::vector<ExampleControl>& controls = exampleControls();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        SCOPED_TRACE(CString(controls[i].title).ToUtf8());
        const CRect r = exampleControlRect(i);
        EXPECT_EQ(exampleEditorPixel(shot, r.left + 1, r.bottom - 2), kExampleSkinWell);
        EXPECT_EQ(exampleEditorPixel(shot, r.right - 2, r.bottom - 2), kExampleSkinWell);
        EXPECT_EQ(exampleEditorPixel(shot, r.left - 1, r.bottom - 2), kExampleSkinBackground)
            << "the well's edge";
        const float value =
            (controls[i].programs[0] - controls[i].minimum) / (controls[i].maximum - controls[i].minimum);
        const int expected = int(std::lround(value * (kExampleKnobFrames - 1)));
        const gui::SkinPixels frame = exampleKnobFrame(expected);
        bool found = false;
        for (int top = r.top; top + kExampleKnobSize <= r.bottom && !found; ++top)
            for (int left = r.left; left + kExampleKnobSize <= r.right && !found; ++left)
                found = exampleKnobAt(shot, frame, left, top);
        EXPECT_TRUE(found) << "knob frame " << expected << " inside the rectangle";
    }
}
} // namespace


TEST_F(X11Test, ExampleEditorShowsItsPanelWithTheProjectSkin)
{
    TempFolder folder;
    const std::string library = shelltest::exportDesignTo(folder, "ExampleSynth", writeExampleDesign());
    std::string error;
    ASSERT_TRUE(writeExampleSkin(folder.file("skins"), error)) << error;
    checkExampleEditorPicture(folder, library);
}

TEST_F(X11Test, ExampleEditorCopiedWithoutASkinsFolderShowsTheSkinItCarries)
{
    TempFolder exported, elsewhere;
    ExampleDesignOptions options;
    options.carriesSkin = true; // as ksexample writes it
    const std::string built = shelltest::exportDesignTo(exported, "ExampleSynth", writeExampleDesign(options));
    const std::string library = elsewhere.file("ExampleSynth.so");
    std::filesystem::copy_file(built, library);
    ASSERT_FALSE(std::filesystem::exists(elsewhere.file("skins")));
    checkExampleEditorPicture(elsewhere, library);
}
