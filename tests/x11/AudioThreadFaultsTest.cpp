// The audio thread pays no first-touch page faults after its first block: what it writes (module
// buffers, parameters' room, the event store's resident blocks, the queues to and from the editor's
// side) is touched where it is made. Large exported designs played in real time (chords struck and let
// go) by the command-line host, which counts the minor page faults its audio thread takes inside the plug-in's calls of each
// block (--report-faults), with the editor shown (and shown again while the design plays) and without.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"
#include "support/PluginDesign.h"
#include "support/SliderPluginDesign.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace ks;
using namespace ks::test;

namespace
{
/// More faults than this in one block are a fault of the run-time's (the host's own stack and the
/// system's bookkeeping aside).
constexpr long kFaultsHandful = 4;

/// Sliders whose knobs fill the panel, each the host's parameter, in 128 programs.
std::vector<uint8_t> faultsKnobRow(int knobs)
{
    std::vector<SliderRowEntry> row;
    for (int i = 0; i < knobs; ++i)
        row.push_back({CString::FromUtf8("Knob " + std::to_string(i + 1)), float(i % 10), 3001 + i, -1});
    return writeSliderRowDesign(row, true, {}, true, true);
}

/// kshost's line "host audio faults: first block N, most after it M ...": {N, M}, {-1, -1} without it.
std::pair<long, long> faultsCounted(const std::string& output)
{
    std::smatch m;
    static const std::regex line("host audio faults: first block (\\d+), most after it (\\d+)");
    if (!std::regex_search(output, m, line)) return {-1, -1};
    return {std::stol(m[1]), std::stol(m[2])};
}
} // namespace

class AudioThreadFaults : public X11Test
{
};

TEST_F(AudioThreadFaults, ALargeDesignPlayedWithOrWithoutItsEditorPaysNoPageFaultsAfterItsFirstBlock)
{
    if (server.display().empty()) GTEST_SKIP() << server.failure();
    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>()> design;
    };
    const std::vector<Case> cases = {
        {"600 knobs in 128 programs", [] { return faultsKnobRow(600); }},
        {"every panel control kind, eight times", [] { return everyPanelControlDesign(8, false); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string library = shelltest::exportDesignTo(folder, "Large", c.design());
        // Chords struck and let go while it plays: voices wake after the first block.
        std::string notes;
        for (int chord = 0; chord < 4; ++chord)
            for (const char* key : {"3C", "40", "43"})
            {
                notes += std::to_string(11025 + chord * 22050) + " 90 " + key + " 64\n";
                notes += std::to_string(22050 + chord * 22050) + " 80 " + key + " 00\n";
            }
        writeText(folder.file("notes.txt"), notes);
        const std::string played = " --report-faults --events " + quoted(folder.file("notes.txt"));
        // The editor shows from the start, then the user closes it and opens it again while it plays.
        const ToolRun shown = kshostEditorScript(folder, library, "--verbose" + played,
                                                 "wait 1500\nreopen\nwait 1500\nstop\n", "faults.txt");
        const ToolRun hidden = runPluginTool(std::string(KS_KSHOST_PATH) + " run --real-time --frames 132300" +
                                             played + " " + quoted(library));
        for (const ToolRun* run : {&shown, &hidden})
        {
            SCOPED_TRACE(run == &shown ? "with its editor" : "without an editor");
            ASSERT_EQ(run->status, 0) << run->output;
            const auto [first, later] = faultsCounted(run->output);
            ASSERT_GE(later, 0) << run->output;
            EXPECT_LE(later, kFaultsHandful)
                << "the first block took " << first << " page faults, a later one " << later << "\n"
                << linesStarting(run->output, {"host audio faults", "host start"}).front();
        }
    }
}
