// Hosted plug-ins on the panel of an exported plug-in shown by the command-line host: the hosting test
// plug-in's editor as a child of the panel's window, at its size, idle while open and closed before its
// window goes; a Debian reverb's editor inside the panel; a Debian effect without an editor as its
// parameter table; "LOAD ERROR" for a library that is not there.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"
#include "support/HostedPluginDesign.h"

#include <filesystem>
#include <regex>
#include <set>

using namespace ks;
using namespace ks::test;

namespace
{
constexpr int kHostedEditorWidth = 1000;
constexpr int kHostedEditorHeight = 760;

/// A design whose main panel shows the hosted plug-in `fileName` (its panel at (10, 20)), exported as
/// "Hosted.so" in `folder`; `controlsOnPanel` "0" leaves it off the panel.
std::string hostedEditorPlugin(const TempFolder& folder, const CString& fileName,
                               const char16_t* controlsOnPanel = u"1")
{
    HostedPluginDesignSpec plan;
    plan.record.fileName = fileName;
    plan.values = {{u"Controls On Panel", controlsOnPanel}};
    plan.panelWidth = kHostedEditorWidth;
    plan.panelHeight = kHostedEditorHeight;
    return shelltest::exportDesignTo(folder, "Hosted", writeHostedPluginDesign(plan));
}

/// Runs the editor for a moment, with the environment `environment` (assignments), and keeps its last
/// picture as "last.png".
ToolRun hostedEditorRun(const TempFolder& folder, const std::string& library,
                        const std::string& environment = "")
{
    writeText(folder.file("gui.txt"), "wait 300\n");
    return runPluginTool("env " + environment + " " + std::string(KS_KSHOST_PATH) +
                         " editor --frames 4410 --gui " + quoted(folder.file("gui.txt")) + " --png " +
                         quoted(folder.file("last.png")) + " " + quoted(library));
}

gui::SkinPixels hostedEditorShot(const TempFolder& folder)
{
    gui::SkinPixels shot;
    EXPECT_TRUE(ReadPngFile(folder.file("last.png"), shot, false));
    EXPECT_EQ(shot.width, kHostedEditorWidth);
    EXPECT_EQ(shot.height, kHostedEditorHeight);
    return shot;
}

template <class F> int hostedEditorCount(const gui::SkinPixels& shot, F&& wanted)
{
    int n = 0;
    for (uint32_t c : shot.colour)
        n += wanted(c & 0xFFFFFFu) ? 1 : 0;
    return n;
}

int hostedEditorDistinctColours(const gui::SkinPixels& shot)
{
    std::set<uint32_t> colours;
    for (uint32_t c : shot.colour)
        colours.insert(c & 0xFFFFFFu);
    return int(colours.size());
}

#define SKIP_UNLESS_HOSTED_EDITOR_INSTALLED(path)                                                            \
    if (!std::filesystem::exists(path))                                                                      \
    GTEST_SKIP() << path                                                                                     \
                 << " is not installed (scripts/deps.sh installs dpf-plugins-vst and dragonfly-reverb-vst)"
} // namespace

TEST_F(X11Test, HostedTestPluginEditorOpensInAChildOfThePanelsWindowAndClosesFirst)
{
    TempFolder folder;
    const std::string library = hostedEditorPlugin(folder, u"ks_hosting_testplugin.so");
    const std::string plugins = std::filesystem::path(KS_HOSTING_PLUGIN).parent_path().string();
    const ToolRun run =
        hostedEditorRun(folder, library, "VST_PATH=" + quoted(plugins) + " KS_HOSTING_TEST_EDITOR=x11");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("hosting-test editor open in 300 x 200 (a child window)\n"), std::string::npos)
        << run.output;
    std::smatch closed;
    ASSERT_TRUE(std::regex_search(run.output, closed,
                                  std::regex("hosting-test editor close after ([0-9]+) idle calls, (.*)\n")))
        << run.output;
    EXPECT_GT(std::stoi(closed[1]), 0) << run.output;
    EXPECT_EQ(closed[2], "its window there");
    EXPECT_LT(run.output.find("hosting-test editor close"), run.output.find("host editor close\n"));
    // The editor's window, in its one colour, whole.
    const gui::SkinPixels shot = hostedEditorShot(folder);
    EXPECT_EQ(hostedEditorCount(shot, [](uint32_t c) { return c == 0x20C040u; }), 300 * 200);
}

TEST_F(X11Test, HostedReverbEditorOpensAndClosesInsideThePanel)
{
    const std::string reverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    SKIP_UNLESS_HOSTED_EDITOR_INSTALLED(reverb);
#if defined(__SANITIZE_ADDRESS__)
    // Its editor draws through Mesa's software OpenGL, whose compiler registers code frames while the
    // sanitizer's full-stack unwinding (the X11 stage's leak search) walks them: the two lock each other.
    GTEST_SKIP() << "the reverb's OpenGL editor and the sanitizer's full-stack unwinding deadlock; the "
                    "normal build runs it";
#endif
    TempFolder folder;
    const ToolRun without =
        hostedEditorRun(folder, hostedEditorPlugin(folder, u"DragonflyRoomReverb-vst.so", u"0"));
    ASSERT_EQ(without.status, 0) << without.output;
    const int plainColours = hostedEditorDistinctColours(hostedEditorShot(folder));

    const ToolRun run = hostedEditorRun(folder, hostedEditorPlugin(folder, u"DragonflyRoomReverb-vst.so"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("host editor close\n"), std::string::npos) << run.output;
    // The reverb draws its own picture in its area: far more colours than the panel alone has.
    EXPECT_GT(hostedEditorDistinctColours(hostedEditorShot(folder)), plainColours + 50) << plainColours;
}

TEST_F(X11Test, HostedEffectWithoutAnEditorShowsItsTable)
{
    const std::string effect = "/usr/lib/vst/MaFreeverb-vst.so";
    SKIP_UNLESS_HOSTED_EDITOR_INSTALLED(effect);
    TempFolder folder;
    auto dark = [](uint32_t c) { return (c >> 16) < 80 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80; };
    ASSERT_EQ(hostedEditorRun(folder, hostedEditorPlugin(folder, u"MaFreeverb-vst.so", u"0")).status, 0);
    const int plainDark = hostedEditorCount(hostedEditorShot(folder), dark);
    const ToolRun run = hostedEditorRun(folder, hostedEditorPlugin(folder, u"MaFreeverb-vst.so"));
    ASSERT_EQ(run.status, 0) << run.output;
    // The table's texts are black.
    EXPECT_GT(hostedEditorCount(hostedEditorShot(folder), dark), plainDark + 100) << plainDark;
}

TEST_F(X11Test, HostedMissingLibraryShowsLoadError)
{
    TempFolder folder;
    const ToolRun run = hostedEditorRun(folder, hostedEditorPlugin(folder, u"not-installed-anywhere.so"));
    ASSERT_EQ(run.status, 0) << run.output;
    const int red =
        hostedEditorCount(hostedEditorShot(folder), [](uint32_t c)
                          { return (c >> 16) > 200 && ((c >> 8) & 0xFF) < 120 && (c & 0xFF) < 90; });
    EXPECT_GT(red, 0);
}
