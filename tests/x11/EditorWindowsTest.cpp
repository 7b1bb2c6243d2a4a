// What a desktop user meets at the example's editor in `kshost editor --gui`: its dialogs are windows a
// window manager manages (titled, owned by the host's window, closed from the window manager as
// Cancel) while its menus stay popups; every entry of a knob's menu does what it says; a quick second
// click in a value box leaves it ready for typing; and a dialog leaves the panel drawn as it found it.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"
#include "gui/SkinPng.h"

#include <string>
#include <utility>
#include <vector>

using namespace ks;
using namespace ks::test;

namespace
{
// The example's panel: the Cutoff knob's menu opens from (45, 97) with "Learn", "UnLearn", "Edit..."
// and "About..." at x 85; the menu of the Cutoff value box opens from (40, 122) with "About..." alone.
constexpr const char* kKnobMenu = "click 45 97 3\nawait new\n";
constexpr const char* kLearn = "click 85 110\n";
constexpr const char* kUnLearn = "click 85 131\n";
constexpr const char* kEdit = "click 85 152\n";
constexpr const char* kKnobAbout = "click 85 176\n";
constexpr const char* kValueBoxMenu = "click 40 122 3\nawait new\n";
constexpr const char* kValueBoxAbout = "click 85 134\n";

/// kshost's editor on `plugin` playing `script`, its chunk saved to `chunk` when given.
ToolRun editorWindowsRun(const TempFolder& folder, const EditorUserPlugin& plugin, const std::string& script,
                         const std::string& chunk = "")
{
    writeText(folder.file("gui.txt"), script);
    return runPluginTool("env " + plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                         " editor --frames 4410 --gui " + quoted(folder.file("gui.txt")) +
                         (chunk.empty() ? "" : " --save-chunk " + quoted(chunk)) + " " +
                         quoted(plugin.library));
}

/// The chunk of a fresh instance of `plugin`.
std::vector<uint8_t> editorWindowsFreshChunk(const TempFolder& folder, const EditorUserPlugin& plugin)
{
    const std::string path = folder.file("fresh.chunk");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --save-chunk " +
                                      quoted(path) + " " + quoted(plugin.library));
    EXPECT_EQ(run.status, 0) << run.output;
    return readBytes(path);
}

/// The bytes in which `song` differs from `fresh`, each as (fresh byte, song byte); one pair of 0, 0
/// when they differ in size.
std::vector<std::pair<uint8_t, uint8_t>> editorWindowsChanges(const std::vector<uint8_t>& fresh,
                                                              const std::vector<uint8_t>& song)
{
    if (fresh.size() != song.size()) return {{0, 0}};
    std::vector<std::pair<uint8_t, uint8_t>> changes;
    for (size_t i = 0; i < song.size(); ++i)
        if (song[i] != fresh[i]) changes.push_back({fresh[i], song[i]});
    return changes;
}

/// The pixels of the example's value boxes (the row of them under the knobs) in a screenshot.
std::vector<uint32_t> editorWindowsValueBoxes(const std::string& path)
{
    gui::SkinPixels shot;
    if (!ReadPngFile(path, shot, false) || shot.width != 640 || shot.height < 135) return {};
    std::vector<uint32_t> pixels;
    for (int y = 112; y < 132; ++y)
        for (int x = 0; x < 640; ++x)
            pixels.push_back(shot.colour[size_t(y) * size_t(shot.width) + size_t(x)] & 0xFFFFFFu);
    return pixels;
}
} // namespace

class EditorWindows : public X11Test
{
};

TEST_F(EditorWindows, DialogsAreTitledWindowsOfTheHostsWindowClosedAsCancelAndMenusStayPopups)
{
    // The knob's menu; "Edit...": the "Assign Controller" dialog, where "CC" is clicked in the kind list (a
    // controller set at once), then closed from the window manager. Then the about box from the value
    // box's menu, closed the same way. On a display without a window manager, and with one that frames
    // the host's window and the dialogs.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::vector<uint8_t> fresh = editorWindowsFreshChunk(folder, plugin);
    ASSERT_FALSE(fresh.empty());
    withAndWithoutWindowManager(
        server.display(),
        [&](const TinyWindowManager*)
        {
            const std::string song = folder.file("song.chunk");
            const ToolRun run =
                editorWindowsRun(folder, plugin,
                                 std::string("wait 100\n") + kKnobMenu + "read windows\n" + kEdit +
                                     "await new\nread windows\nclick 150 80\nwait 100\nclose dialog\n"
                                     "await none\n" +
                                     kValueBoxMenu + kValueBoxAbout +
                                     "await new\nread windows\nclose dialog\nawait none\nread windows\n",
                                 song);
            ASSERT_EQ(run.status, 0) << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            std::vector<std::string> windows;
            for (const std::string& line : lines)
                if (line.rfind("host window", 0) == 0)
                    windows.push_back(line.substr(0, line.find(" focused")));
            EXPECT_EQ(windows,
                      (std::vector<std::string>{
                          "host window popup \"\" transient-for none",
                          "host windows 1",
                          "host window dialog \"Assign Controller\" transient-for host closable",
                          "host windows 1",
                          // The about box has no caption of its own: it bears its host window's title.
                          "host window dialog \"kshost: Example Synth\" transient-for host closable",
                          "host windows 1",
                          "host windows 0",
                      }))
                << run.output;
            EXPECT_TRUE(readBytes(song) == fresh)
                << "closed from the window manager, the dialog put back the controller";
        });
}

TEST_F(EditorWindows, EveryEntryOfAKnobsMenuDoesWhatItSays)
{
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::vector<uint8_t> fresh = editorWindowsFreshChunk(folder, plugin);
    ASSERT_FALSE(fresh.empty());
    struct Case
    {
        const char* name;
        std::string script;
        std::vector<std::string> windows; ///< what "read windows" reads
        /// How the chunk differs from a fresh one: the knob's controller code (little-endian), -1 when
        /// fresh, -2 while learning.
        std::vector<std::pair<uint8_t, uint8_t>> changes;
    };
    const std::string shown = "await new\nread windows\nkey Escape\nawait none\n";
    const Case cases[] = {
        {"Learn: the next controller to come is learnt",
         std::string(kKnobMenu) + kLearn + "await none\n",
         {},
         {{0xFF, 0xFE}}},
        {"UnLearn after Learn: no controller",
         std::string(kKnobMenu) + kLearn + "await none\n" + kKnobMenu + kUnLearn + "await none\n",
         {},
         {}},
        {"Edit...: the controller's dialog",
         std::string(kKnobMenu) + kEdit + shown,
         {"host window dialog \"Assign Controller\" transient-for host closable"},
         {}},
        {"About...: the about box",
         std::string(kKnobMenu) + kKnobAbout + shown,
         {"host window dialog \"kshost: Example Synth\" transient-for host closable"},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string song = folder.file("song.chunk");
        const ToolRun run = editorWindowsRun(folder, plugin, "wait 100\n" + c.script + "wait 100\n", song);
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<std::string> windows;
        for (const std::string& line : linesOf(run.output))
            if (line.rfind("host window ", 0) == 0) windows.push_back(line.substr(0, line.find(" focused")));
        EXPECT_EQ(windows, c.windows) << run.output;
        EXPECT_EQ(editorWindowsChanges(fresh, readBytes(song)), c.changes);
    }
}

TEST_F(EditorWindows, AQuickSecondClickInAValueBoxLeavesItReadyForTyping)
{
    // The Resonance value box (3.00 of 0 to 9, the host's parameter 5) clicked, left with Return and clicked
    // again at once: the second click is a double click (the three go out together, so the presses are as
    // close as a quick hand makes them). What is typed then is taken.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const ToolRun run =
        editorWindowsRun(folder, plugin,
                         "wait 100\nclick 300 30\nwait 100\nquick click 135 122\nquick key Return\n"
                         "click 135 122\nwait 100\ntype 6\nkey Return\nawait heard endEdit 5\nread param 5\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" param 5 0.6666667 \"6.00\" control\n"), std::string::npos) << run.output;
}

TEST_F(EditorWindows, AClosedDialogLeavesTheValueBoxesDrawnAsBefore)
{
    // "Edit..." on the Cutoff knob, the dialog over the value boxes, then left with OK or Escape. The
    // panel's own menu opened and closed afterwards, away from the boxes, comes after the dialog's
    // going in what the editor takes in: once it has shown, the boxes have been drawn again.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    struct Case
    {
        const char* name;
        const char* key;
    };
    for (const Case& c : {Case{"OK", "Return"}, Case{"Cancel", "Escape"}})
    {
        SCOPED_TRACE(c.name);
        const std::string before = folder.file("before.png"), after = folder.file("after.png");
        const ToolRun run = editorWindowsRun(
            folder, plugin,
            "wait 100\npng " + before + "\n" + kKnobMenu + kEdit + "await new\nkey " + c.key +
                "\nawait none\nclick 630 170 3\nawait new\nkey Escape\nawait none\npng " + after + "\n");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<uint32_t> shownBefore = editorWindowsValueBoxes(before);
        ASSERT_FALSE(shownBefore.empty());
        EXPECT_TRUE(editorWindowsValueBoxes(after) == shownBefore) << "every value box is drawn as before";
    }
}
