// Two exported designs in one host's process, each its own copy of the plug-in library: the copies
// open, close and unload in any order, the host's X error handler keeps getting the host's errors and
// the host neither crashes nor ends; a window the host destroys before closing the editor costs no
// error line. The host is a program of its own (tests/x11/host) on the test's display.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/ExampleDesign.h"

#include "document/ClassRegistrations.h"
#include "engine/UPlug.h"

using namespace ks;
using namespace ks::test;

namespace
{
/// Exported as "Shaper.so": a "WaveShaper2" drawn on the panel, sounding on the audio output "Out".
std::string twoDesignsShaper(const TempFolder& folder)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule shaper = catalogueModule(b, "WaveShaper2", u"Shaper");
    writeAsPanelControl(b, shaper.module, "Ctl_WaveShape2", CRect(10, 10, 250, 250));
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner});
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer},
        {io, shaper.module, b.line(shaper.plug(u"Signal Out"), out.inner)}, patchManager(b, {}));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : {root, main, io, shaper.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    header.panelWidth = 260;
    header.panelHeight = 260;
    return shelltest::exportDesignTo(folder, "Shaper",
                                     b.writeDesign(root, {containerInfo, ioInfo, shaper.info}, header));
}

struct TwoDesignsCase
{
    const char* scenario;
    bool exampleFirst;
};
} // namespace

TEST_F(X11Test, TwoExportedDesignsInOneHostLeaveItsErrorHandlingToItInAnyOrder)
{
    TempFolder folder;
    const std::string example = shelltest::exportDesignTo(folder, "Example", writeExampleDesign());
    const std::string shaper = twoDesignsShaper(folder);
    for (const TwoDesignsCase& c : {TwoDesignsCase{"unload", true}, TwoDesignsCase{"unload", false},
                                    TwoDesignsCase{"unload-open", true}, TwoDesignsCase{"unload-open", false},
                                    TwoDesignsCase{"destroyed", true}, TwoDesignsCase{"destroyed", false}})
    {
        const std::string& first = c.exampleFirst ? example : shaper;
        const std::string& second = c.exampleFirst ? shaper : example;
        SCOPED_TRACE(std::string(c.scenario) +
                     (c.exampleFirst ? ", the example first" : ", the shaper first"));
        const ToolRun run = runPluginTool(std::string(KS_TWO_DESIGNS_HOST) + " " + c.scenario + " " +
                                          quoted(first) + " " + quoted(second));
        EXPECT_EQ(run.status, 0) << run.output;
        if (std::string(c.scenario) != "destroyed")
        {
            EXPECT_NE(run.output.find("host errors 1\nhost errors 2\n"), std::string::npos) << run.output;
        }
        EXPECT_EQ(run.output.find("X11:"), std::string::npos) << run.output;
    }
}

TEST_F(X11Test, AHostEndingWithBothPlugInsOpenWhileItsThreadsPlayAndIdleThemEndsCleanly)
{
    // The host ends (exit) with both plug-ins open, one's editor open and idled from its GUI thread, the
    // other's shown and closed, its audio thread playing both: the libraries' static destructors run
    // under those threads (and the plug-ins' ticks) and leave what they use where it is.
    TempFolder folder;
    const std::string example = shelltest::exportDesignTo(folder, "Example", writeExampleDesign());
    const std::string shaper = twoDesignsShaper(folder);
    for (const bool exampleFirst : {true, false})
    {
        SCOPED_TRACE(exampleFirst ? "the example's editor open" : "the shaper's editor open");
        const ToolRun run = runPluginTool(std::string(KS_TWO_DESIGNS_HOST) + " exit " +
                                          quoted(exampleFirst ? example : shaper) + " " +
                                          quoted(exampleFirst ? shaper : example));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("host exits\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("X11:"), std::string::npos) << run.output;
    }
}

TEST_F(X11Test, AHostLoadingShowingAndUnloadingTheExampleSixtyTimesKeepsItsMemoryFlat)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own bookkeeping hides the figure: the normal build measures it";
#endif
    // Loaded, its editor shown and closed, closed and unloaded 60 times in one process, as hosts do when
    // the last instance of a plug-in goes: from the 10th cycle to the 60th the process grows by a few
    // MB at most (the drawing libraries it loads stay with their caches; the plug-in leaves nothing).
    TempFolder folder;
    const std::string example = shelltest::exportDesignTo(folder, "Example", writeExampleDesign());
    const ToolRun run = runPluginTool(std::string(KS_TWO_DESIGNS_HOST) + " cycles 60 " + quoted(example));
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<long> resident;
    for (const std::string& line : linesStarting(run.output, {"cycle "}))
        resident.push_back(std::stol(line.substr(line.find(" rss ") + 5)));
    ASSERT_EQ(resident.size(), 60u) << run.output;
    EXPECT_LE(resident[59] - resident[9], 4 * 1024) << "KiB from the 10th cycle to the 60th\n" << run.output;
}

TEST_F(X11Test, AHostUnloadingThePlugInAfterItsEditorShowedFindsNothingOfItLeftOnTheHeap)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the address sanitizer's leak checker sees what an unloaded library left: its build runs this";
#endif
    // Loaded, its editor shown and closed, closed and unloaded three times, with the host's leak checker
    // on at its exit: whatever the plug-in made and did not hand back when it unloaded is a leak (once
    // unloaded, its frames have no names). The libraries that stay loaded keep what they keep, as the
    // test command's suppressions say; their frames keep their names.
    TempFolder folder;
    const std::string example = shelltest::exportDesignTo(folder, "Example", writeExampleDesign());
    const ToolRun run = runTool("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1 LSAN_OPTIONS=" +
                                quoted(std::string("suppressions=") + KS_LSAN_SUPPRESSIONS +
                                       ":fast_unwind_on_malloc=0:print_suppressions=0") +
                                " " + KS_TWO_DESIGNS_HOST + " cycles 3 " + quoted(example));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(linesStarting(run.output, {"cycle "}).size(), 3u) << run.output;
}
