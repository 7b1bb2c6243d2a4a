// Using the editor never takes the host down: the editor of a design with every kind of panel control
// opened and closed again and again before the plug-in closes; a key on a popup menu or on the about box
// whose window has the keyboard focus (as on desktops where the focus follows the mouse) closes it, and
// the host goes on; a dialog never holds the host's calls: the knob's controller dialog runs while the
// host idles the editor, and its answer applies.

#include "X11Kit.h"

#include "../shell/ShellTestSupport.h"
#include "EditorUserKit.h"
#include "document/CContainer.h"
#include "document/IPlug.h"
#include "gui/SkinPng.h"
#include "patch/Variable.h"
#include "support/ExampleDesign.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace ks;
using namespace ks::test;

namespace
{
/// The editor of `plugin` with the script `script`, a short run.
ToolRun editorClosingRun(const TempFolder& folder, const EditorUserPlugin& plugin, const std::string& script)
{
    writeText(folder.file("gui.txt"), script);
    return runPluginTool("env " + plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                         " editor --frames 4410 --gui " + quoted(folder.file("gui.txt")) + " " +
                         quoted(plugin.library));
}

size_t editorClosingCount(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

gui::SkinPixels editorClosingShot(const TempFolder& folder, const std::string& name)
{
    gui::SkinPixels shot;
    EXPECT_TRUE(ReadPngFile(folder.file(name), shot, false)) << name;
    return shot;
}

/// How many pixels of `a` and `b` (of one size) differ within `area`.
int editorClosingDifferences(const gui::SkinPixels& a, const gui::SkinPixels& b, const CRect& area)
{
    int n = 0;
    for (int y = std::max(0, int(area.top)); y < std::min(a.height, int(area.bottom)); ++y)
        for (int x = std::max(0, int(area.left)); x < std::min(a.width, int(area.right)); ++x)
        {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            n += (a.colour[i] & 0xFFFFFFu) != (b.colour[i] & 0xFFFFFFu) ? 1 : 0;
        }
    return n;
}

/// What listens to the document objects of `container` (at any depth): for each module its listeners
/// and the controls bound to the values of its plugs, by the module's title.
void editorClosingListeners(const CContainer& container, std::map<std::string, int>& counts)
{
    for (POSITION at = container.GetChildren().GetHeadPosition(); at;)
    {
        CDocOb* child = container.GetChildren().GetNext(at);
        const std::string name = child->GetTitle().ToUtf8() + " " + std::to_string(uintptr_t(child));
        counts[name] = child->AttachedCount();
        if (auto* module = dynamic_cast<CUG*>(child))
            for (IPlug* plug : module->GetPlugs())
                if (generic_feature* value = plug ? plug->GetValueHolder() : nullptr)
                    counts[name + " " + plug->GetName().ToUtf8()] = value->ControlCount();
        if (auto* inner = dynamic_cast<CContainer*>(child)) editorClosingListeners(*inner, counts);
    }
}

// A point of the example's panel outside its controls, where a right click offers the panel's menu,
// and the editor's middle, which the about box (centred on the editor) covers.
constexpr int kEditorClosingPanelX = 8, kEditorClosingPanelY = 40;
constexpr int kEditorClosingMiddleX = kExamplePanelWidth / 2, kEditorClosingMiddleY = kExamplePanelHeight / 2;
/// The first knob's controller dialog opened through its menu (the host idles the editor: the dialog runs
/// on the plug-in's own tick).
const std::string kControllerDialog = "click 45 97 3\nawait new\nclick 85 152\nawait new\n";
} // namespace

class EditorClosing : public X11Test
{
};

TEST_F(EditorClosing, EveryPanelControlKindLeavesNoListenerOnItsModuleWhenTheEditorCloses)
{
    setenv("VST_PATH", everyPanelControlPluginPath().c_str(), 1);
    shelltest::TempFolder folder;
    shelltest::Instance instance(folder, "controls", everyPanelControlDesign());
    unsetenv("VST_PATH");
    ASSERT_NE(instance.plugin(), nullptr);
    CContainer* main = instance.plugin()->GetMainContainer();
    ASSERT_NE(main, nullptr);
    std::map<std::string, int> closed;
    editorClosingListeners(*main, closed);
    ASSERT_GT(closed.size(), 20u);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(host))), 1);
        instance.dispatch(effEditIdle);
        settle();
        std::map<std::string, int> open;
        editorClosingListeners(*main, open);
        int listening = 0;
        for (const auto& [module, count] : open)
            listening += count > closed[module] ? 1 : 0;
        EXPECT_GT(listening, 10) << "the panel's visuals listen to their modules";
        instance.dispatch(effEditClose);
        settle();
        std::map<std::string, int> after;
        editorClosingListeners(*main, after);
        for (const auto& [module, count] : after)
            EXPECT_EQ(count, closed[module]) << module;
    }
}

TEST_F(EditorClosing, EveryPanelControlKindOpensAndClosesThreeTimesThenThePluginCloses)
{
    TempFolder folder;
    const EditorUserPlugin plugin = everyPanelControlPlugin(folder);
    const ToolRun run = editorClosingRun(folder, plugin, "wait 300\nreopen\nwait 300\nreopen\nwait 300\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(editorClosingCount(run.output, "host editor open "), 3u) << run.output;
    EXPECT_EQ(editorClosingCount(run.output, "host editor close\n"), 3u) << run.output;
    EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
}

TEST_F(EditorClosing, MenuWithTheKeyboardFocusClosesOnEscapeAndReturn)
{
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::string click =
        "click " + std::to_string(kEditorClosingPanelX) + " " + std::to_string(kEditorClosingPanelY) + " 3\n";
    // The pointer onto the menu's first entry (it lights up) and the keyboard focus with it.
    const std::string onMenu = "move " + std::to_string(kEditorClosingPanelX + 30) + " " +
                               std::to_string(kEditorClosingPanelY + 10) + "\nfocus\nwait 100\n";
    for (const char* key : {"Escape", "Return"})
    {
        SCOPED_TRACE(key);
        const ToolRun run =
            editorClosingRun(folder, plugin,
                             "wait 200\npng " + folder.file("before.png") + "\n" + click + "wait 100\n" +
                                 onMenu + "png " + folder.file("menu.png") + "\nkey " + key +
                                 "\nwait 200\npng " + folder.file("after.png") + "\n");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
        const gui::SkinPixels before = editorClosingShot(folder, "before.png"),
                              menu = editorClosingShot(folder, "menu.png"),
                              after = editorClosingShot(folder, "after.png");
        const CRect menuArea(kEditorClosingPanelX, kEditorClosingPanelY, kEditorClosingPanelX + 60,
                             kEditorClosingPanelY + 16);
        EXPECT_GT(editorClosingDifferences(before, menu, menuArea), 100) << "the menu showed";
        if (std::string(key) == "Escape")
            EXPECT_EQ(editorClosingDifferences(before, after, CRect(0, 0, before.width, before.height)), 0)
                << "the menu closed and nothing else opened";
        else
            EXPECT_EQ(editorClosingDifferences(before, after, menuArea), 0) << "the menu closed";
    }
}

TEST_F(EditorClosing, AboutBoxWithTheKeyboardFocusClosesOnEscapeAndReturn)
{
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    // "About..." is the only entry of the panel's menu: the pointer over it, a click, then the pointer
    // over the box and the keyboard focus with it. The host idles the editor while the box shows.
    const std::string open = "click " + std::to_string(kEditorClosingPanelX) + " " +
                             std::to_string(kEditorClosingPanelY) + " 3\nawait new\nclick " +
                             std::to_string(kEditorClosingPanelX + 30) + " " +
                             std::to_string(kEditorClosingPanelY + 10) + "\nawait new\nwait 200\nmove " +
                             std::to_string(kEditorClosingMiddleX) + " " +
                             std::to_string(kEditorClosingMiddleY) + "\nfocus\nwait 100\n";
    for (const char* key : {"Escape", "Return"})
    {
        SCOPED_TRACE(key);
        const ToolRun run = editorClosingRun(
            folder, plugin,
            "wait 200\npng " + folder.file("before.png") + "\n" + open + "png " + folder.file("box.png") +
                "\nkey " + key + "\nawait none\nwait 200\npng " + folder.file("after.png") + "\n");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
        const gui::SkinPixels before = editorClosingShot(folder, "before.png"),
                              box = editorClosingShot(folder, "box.png"),
                              after = editorClosingShot(folder, "after.png");
        const CRect all(0, 0, before.width, before.height);
        EXPECT_GT(editorClosingDifferences(before, box, all), 1000) << "the about box showed";
        EXPECT_EQ(editorClosingDifferences(before, after, all), 0) << "the about box closed";
    }
}

TEST_F(EditorClosing, KnobsControllerDialogOpenWhenTheHostClosesTheEditor)
{
    // The first knob's menu, "Edit..." (its third entry): the controller dialog runs its own loop on
    // the tick's thread while the host idles the editor. The script ends with it open: the host closes
    // the editor, then the plug-in.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const ToolRun run = editorClosingRun(folder, plugin, kControllerDialog);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
}

TEST_F(EditorClosing, EditorReopenedWhileAKnobsControllerDialogIsOpenShowsThePanelAgain)
{
    // The same dialog, and the host closes and opens the editor again while it shows: the dialog goes
    // as cancelled and the new editor shows the panel as it was.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const ToolRun run =
        editorClosingRun(folder, plugin,
                         "wait 200\npng " + folder.file("before.png") + "\n" + kControllerDialog +
                             "wait 300\npng " + folder.file("dialog.png") +
                             "\nreopen\nawait none\nwait 300\npng " + folder.file("after.png") + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("host end\n"), std::string::npos) << run.output;
    EXPECT_EQ(editorClosingCount(run.output, "host editor open "), 2u) << run.output;
    const gui::SkinPixels before = editorClosingShot(folder, "before.png"),
                          dialog = editorClosingShot(folder, "dialog.png"),
                          after = editorClosingShot(folder, "after.png");
    const CRect all(0, 0, before.width, before.height);
    EXPECT_GT(editorClosingDifferences(before, dialog, all), 1000) << "the dialog showed";
    EXPECT_EQ(editorClosingDifferences(before, after, all), 0) << "the dialog went, the panel shows again";
}

TEST_F(EditorClosing, KnobsControllerDialogWaitsOnThePluginsTickWhileTheHostIdlesTheEditorAndItsAnswerApplies)
{
    // The host idles the editor from its thread, also right after each input, as hosts do every few
    // milliseconds. The first knob's menu, "Edit...": the controller dialog runs its loop on the
    // plug-in's own tick, and the host's idle calls return while it shows. The user picks "CC" and
    // "1 - Mod Wheel" in it: OK keeps that controller in the chunk, Cancel puts back none.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::string modWheel = {1, 0, 0, 2}; // the code of controller 1 (kind 2, CC), as a chunk stores it
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const std::string chunk = folder.file("dialog.chunk");
        writeText(folder.file("gui.txt"),
                  "wait 200\nclick 45 97 3\nawait new\nclick 85 152\nawait new\n"
                  "await idles 5\nclick 155 79\nclick 360 134\nawait idles 5\nclick 483 " +
                      std::string(ok ? "46" : "68") + "\nawait none\nstop\n");
        // A host that hangs ends long after any machine would have played the script.
        const ToolRun run =
            runPluginTool("timeout -k 10 " + std::to_string(kEventDeadline.count()) + " env " +
                          plugin.environment + " " + std::string(KS_KSHOST_PATH) + " editor --frames " +
                          std::to_string(44100 * 60) + " --save-chunk " + quoted(chunk) + " --gui " +
                          quoted(folder.file("gui.txt")) + " " + quoted(plugin.library));
        ASSERT_EQ(run.status, 0) << "the host hangs while the dialog shows (124: ended by the time limit)\n"
                                 << run.output;
        EXPECT_EQ(editorClosingCount(run.output,
                                     "host idled the editor 5 times while a window of the plug-in "
                                     "showed\n"),
                  2u)
            << run.output;
        const std::string saved = readText(chunk);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.find(modWheel) != std::string::npos, ok) << "the dialog's answer is in the chunk";
    }
}
