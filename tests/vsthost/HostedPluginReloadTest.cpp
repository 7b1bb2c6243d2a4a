// The hosted plug-in's library replaced while the design plays, the way builds, installers and
// downloads put a file in place (written under another name, then renamed over the library).
//
// End to end, an exported design hosting the hosting test plug-in is played by the command-line host.
// Every step happens at a known sample: the host's change script creates a file when the run reaches
// that sample ("signal") and holds the run there until the plug-in has asked it to read its display
// again as often as it has reloaded ("wait updateDisplay"). The test replaces the library when the
// file appears; so the sound before and after each step is known exactly, however fast the machine.
//
// In one process: two instances hosting one library both follow a replacement (the loader keeps one
// image per path, so all of them let it go before any loads the new file), and so do two plug-ins of
// this system (two exported designs) hosting it; an image something else in the process still holds
// plays on, and the user is told that the new build waits for a restart. A block of the hosted
// plug-in that outlasts the engine's stop keeps the library loaded until it has ended, and a new build
// with fewer or more inputs than are wired is reloaded with its plugs reshaped; the host stays up. A
// new build put in place while its folder is out of reach plays once the folder is back, the build in
// memory playing meanwhile.

#include "HostedPluginKit.h"
#include "VsthostTestKit.h"

#include "../shell/KshostPluginKit.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/LibraryFile.h"
#include "platform/sys/WavFile.h"
#include "support/Eventually.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

namespace
{
using namespace vsthosttest;

/// Generous: a reload under a sanitizer on a busy two-core machine takes seconds.
constexpr std::chrono::seconds kReloadTestDeadline{180};

/// The hosting test plug-in's build steered by files beside it (its channels, level, a stall).
const std::string kPluginSteered = KS_HOSTING_PLUGIN_STEERED;
/// Its build that links a library beside it through its run path ($ORIGIN), and two builds of that
/// library, giving it a gain of 3 and of 4.
const std::string kPluginOrigin = KS_HOSTING_PLUGIN_ORIGIN;
const std::string kOriginGain = KS_HOSTING_ORIGIN_GAIN;
const std::string kOriginGainLoud = KS_HOSTING_ORIGIN_GAIN_LOUD;

/// True once `ready` answers true; false when the deadline passes first.
template <typename Ready> bool reloadTestWaitFor(const Ready& ready)
{
    return ks::test::eventually(ready, kReloadTestDeadline, std::chrono::milliseconds(10));
}

/// The first `size` bytes of the file `path`.
std::vector<uint8_t> reloadTestHead(const std::string& path, size_t size)
{
    std::vector<uint8_t> bytes = ks::test::readBytes(path);
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

/// `bytes` written under a temporary name and renamed over `path`, as a build or download finishes.
void reloadTestRenameOver(const std::string& path, const std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(ks::test::writeBytes(path + ".new", bytes));
    std::filesystem::rename(path + ".new", path);
}

/// The hosted library "Rebuilt.so" in the folder "vst" (which VST_PATH names), a copy of `build`
/// (none when `build` is empty); its path.
std::string reloadTestPlace(const ks::test::TempFolder& folder, const std::string& build)
{
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Rebuilt.so");
    if (!build.empty()) std::filesystem::copy_file(build, hosted);
    return hosted;
}

size_t reloadTestCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/// What each block of `frames` of channel 0 played, against the host's ramp on its input: '0'
/// silence, 'A' the plug-in's build of gain 2, 'B' its build of gain 5, 'C' a build without inputs
/// playing its level of 3, '?' anything else. `bias` is what parameter 0 adds.
std::string reloadTestBuildsHeard(const ks::WavAudio& audio, int64_t frames, float bias = 0.0f)
{
    std::string heard;
    for (int64_t start = 0; start + frames <= int64_t(audio.frames()); start += frames)
    {
        bool silent = true, a = true, b = true, c = true;
        for (int64_t t = start; t < start + frames; ++t)
        {
            const float in = ks::test::hostRamp(t, 0);
            const float out = audio.samples[size_t(t) * audio.channels];
            silent = silent && out == 0.0f;
            a = a && out == in * 2.0f + bias;
            b = b && out == in * 5.0f + bias;
            c = c && out == 3.0f + bias;
        }
        heard += silent ? '0' : a ? 'A' : b ? 'B' : c ? 'C' : '?';
    }
    return heard;
}

/// One letter per block: `steps[k]` repeated for the blocks from step k's sample to the next's.
std::string reloadTestExpected(const std::string& steps, int32_t blocksPerStep)
{
    std::string expected;
    for (char c : steps)
        expected += std::string(size_t(blocksPerStep), c);
    return expected;
}

/// A change script that stops the run at the start of block `blocksPerStep` * k for each step k
/// from 1 to the number of `holds`: it creates the file `signal`-k there and then waits for each of
/// `holds[k - 1]` in turn (a wait's words, e.g. "updateDisplay 2" or "file PATH").
std::string reloadTestHeldSteps(const std::vector<std::vector<std::string>>& holds, int32_t blocksPerStep,
                                int32_t block, const std::string& signal)
{
    std::string script;
    for (size_t k = 1; k <= holds.size(); ++k)
    {
        const std::string at = std::to_string(int64_t(k) * blocksPerStep * block);
        script += at + " signal " + signal + "-" + std::to_string(k) + "\n";
        for (const std::string& hold : holds[k - 1])
            script += at + " wait " + hold + "\n";
    }
    return script;
}

/// The same for `steps` steps, each waiting until the plug-in has asked for k display updates (one
/// per reload).
std::string reloadTestSteps(int steps, int32_t blocksPerStep, int32_t block, const std::string& signal)
{
    std::vector<std::vector<std::string>> holds;
    for (int k = 1; k <= steps; ++k)
        holds.push_back({"updateDisplay " + std::to_string(k)});
    return reloadTestHeldSteps(holds, blocksPerStep, block, signal);
}

/// The design hosting "Rebuilt.so" (found in VST_PATH), exported into a copy of the plug-in in `folder`
/// named `name`.so.
std::string reloadTestExport(const ks::test::TempFolder& folder, ks::test::HostedPluginDesignSpec plan,
                             const std::string& name = "Hosting")
{
    plan.record.fileName = u"Rebuilt.so";
    plan.record.parameterCount = 4;
    return shelltest::exportDesignTo(folder, name, ks::test::writeHostedPluginDesign(plan));
}

/// Three programs, the second current, each adding 0.25 to the hosted plug-in's gain of 2.
ks::test::HostedPluginDesignSpec reloadTestThreePrograms()
{
    ks::test::HostedPluginDesignSpec plan;
    plan.record.programCount = 3;
    plan.record.currentProgram = 1;
    plan.record.programNames = {u"One", u"Two", u"Three"};
    plan.record.values.assign(3, {0.25f, 0.0f, 0.0f, 0.0f});
    return plan;
}

/// More of a run of the command-line host.
struct ReloadTestRun
{
    /// After its arguments.
    std::string extra;
    /// Where its standard error goes, as it is written (else into the run's output).
    std::string errors;
    /// What the test does while the host plays, before the first step; `ended` turns true when the
    /// host has ended.
    std::function<void(const std::atomic<bool>& ended)> meanwhile;
    /// The change script, when not the steps' own (its steps signal the file "reached"-k).
    std::string script;
    /// The command the host is started through (with a blank after it), e.g. one that gives up root.
    std::string through;
    /// Variables set for the host (each with a blank after it), e.g. "KS_HOSTING_TEST_HOLDS=/x ".
    std::string environment;
};

/// The folder "holds" made, where the hosted test plug-in looks for the moments it is held at
/// (KS_HOSTING_TEST_HOLDS, given to the host of `more`); its path.
std::string reloadTestHolds(const ks::test::TempFolder& folder, ReloadTestRun& more)
{
    const std::string holds = folder.file("holds");
    std::filesystem::create_directory(holds);
    more.environment = "KS_HOSTING_TEST_HOLDS=" + ks::test::quoted(holds) + " ";
    return holds;
}

/// Plays `library` with the command-line host on its ramp, the steps of `script` made by `step`
/// (called with k when the run reaches step k); the host's run.
ks::test::ToolRun reloadTestPlay(const ks::test::TempFolder& folder, const std::string& library, int steps,
                                 int32_t blocksPerStep, int32_t block, const std::function<void(int)>& step,
                                 const ReloadTestRun& more = {})
{
    const std::string signal = folder.file("reached");
    ks::test::writeText(folder.file("steps.txt"), more.script.empty()
                                                      ? reloadTestSteps(steps, blocksPerStep, block, signal)
                                                      : more.script);
    const int64_t frames = int64_t(steps + 1) * blocksPerStep * block;
    ks::test::ToolRun run;
    std::atomic<bool> ended{false};
    std::thread host(
        [&]
        {
            std::string command = "VST_PATH=" + ks::test::quoted(folder.file("vst")) + " " +
                                  more.environment + more.through + KS_KSHOST_PATH + " run " +
                                  ks::test::quoted(library) + " --verbose --in ramp --frames " +
                                  std::to_string(frames) + " --block " + std::to_string(block) +
                                  " --changes " + ks::test::quoted(folder.file("steps.txt")) + " --out " +
                                  ks::test::quoted(folder.file("out.wav")) + more.extra;
            // In a shell of its own: what the run's output takes of that shell's standard error is
            // then none of the host's.
            if (!more.errors.empty())
                command = "sh -c " + ks::test::quoted(command + " 2> " + ks::test::quoted(more.errors));
            run = ks::test::runPluginTool(command);
            ended = true;
        });
    if (more.meanwhile) more.meanwhile(ended);
    for (int k = 1; k <= steps; ++k)
    {
        const std::string reached = signal + "-" + std::to_string(k);
        // A host that ended early has failed already: its output tells why.
        if (!reloadTestWaitFor([&] { return ended || std::filesystem::exists(reached); }) || ended) break;
        step(k);
    }
    host.join();
    return run;
}

/// The host's output (`name` in the folder).
ks::WavAudio reloadTestOutput(const ks::test::TempFolder& folder, const std::string& name = "out.wav")
{
    ks::WavAudio audio;
    std::string error;
    EXPECT_TRUE(ks::readWavFile(folder.file(name), audio, error)) << error;
    return audio;
}

// The library renamed over with another build while the design plays: the plug-in is reloaded with
// its stored values (every program adds 0.25 to its gain of 2), the host is told to read the display
// again, once, and every block before and after the reload is the plug-in's: the reload happens while
// the host holds its run, so nothing of it is heard.
TEST(KshostHostedReload, ALibraryRenamedOverTheHostedOneIsReloadedWhileTheDesignPlays)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPlugin);
    const std::string library = reloadTestExport(folder, reloadTestThreePrograms());
    ASSERT_FALSE(HasFailure());

    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 40;
    const ks::test::ToolRun run =
        reloadTestPlay(folder, library, 1, kBlocksPerStep, kBlock,
                       [&](int) { reloadTestRenameOver(hosted, ks::test::readBytes(kPlugin)); });
    ASSERT_EQ(run.status, 0) << run.output;

    // The reload in the transcript: one request to read the display, while the host held its run.
    const std::vector<std::string> lines = ks::test::linesOf(run.output);
    const auto at = [&](const std::string& text)
    { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    const std::string held = std::to_string(kBlocksPerStep * kBlock);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "updateDisplay other"), 1) << run.output;
    EXPECT_LT(at("host signal " + held + " control"), at("updateDisplay other")) << run.output;
    EXPECT_LT(at("updateDisplay other"), at("host wait " + held + " updateDisplay 1 control")) << run.output;
    EXPECT_TRUE(ks::test::linesStarting(run.output, {"Hosting.so:"}).empty())
        << "the plug-in says nothing: " << run.output;

    const ks::WavAudio audio = reloadTestOutput(folder);
    ASSERT_EQ(audio.frames(), size_t(2 * kBlocksPerStep * kBlock));
    EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock, 0.25f), reloadTestExpected("AA", kBlocksPerStep))
        << "the plug-in plays with its stored values from the first block, and again after the reload";
}

// A new build renamed over the hosted library while its folder is out of reach (a share gone for a
// moment: the folder moved away, something in its place that cannot be opened, or the folder closed
// to the host's user, who is not root then: root reads any folder), then reachable again. The build
// in memory plays on while the folder is away, the user is told once, and the new build loads with
// the stored values once the folder is back. Step 1 reloads the same build, so the folder is watched
// before it goes; the host is held at step 2 until the message is out, and at step 3 (the folder
// back) until the reload: the blocks between are played while the library cannot be read.
TEST(KshostHostedReload, ALibraryOutOfReachPlaysOnAndItsNewBuildLoadsWhenItIsBack)
{
    enum class OutOfReach
    {
        movedAway,
        linkLoop, // a link to itself in the folder's place, which nothing (root neither) gets through
        closed,   // no rights on the folder
    };
    const struct
    {
        const char* name;
        OutOfReach how;
        const char* why;
    } cases[] = {
        {"the folder moved away", OutOfReach::movedAway, "(No such file or directory)"},
        {"a link loop in the folder's place", OutOfReach::linkLoop, "(Too many levels of symbolic links)"},
        {"the folder closed to the user", OutOfReach::closed, "(Permission denied)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::test::TempFolder folder;
        const std::string hosted = reloadTestPlace(folder, kPlugin);
        const std::string library = reloadTestExport(folder, reloadTestThreePrograms());
        ASSERT_TRUE(std::filesystem::exists(library));

        constexpr int32_t kBlock = 512;
        constexpr int32_t kBlocksPerStep = 40;
        const std::string away = folder.file("vst-away");
        const std::string told = folder.file("told");
        ReloadTestRun more;
        more.errors = folder.file("errors.txt");
        if (c.how == OutOfReach::closed)
        {
            // The host gives up root for the user "nobody", who may write into the run's folder; the
            // test, root, writes the new build into the closed folder. A user other than root cannot.
            if (::geteuid() != 0) continue;
            more.through = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
            std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        }
        // Held at each step until: the first reload, the message, the second reload.
        more.script = reloadTestHeldSteps({{"updateDisplay 1"}, {"file " + told}, {"updateDisplay 2"}},
                                          kBlocksPerStep, kBlock, folder.file("reached"));
        const auto step = [&](int k)
        {
            if (k == 1)
            {
                reloadTestRenameOver(hosted, ks::test::readBytes(kPlugin));
            }
            else if (k == 2)
            {
                if (c.how == OutOfReach::closed)
                {
                    std::filesystem::permissions(folder.file("vst"), std::filesystem::perms::none);
                    reloadTestRenameOver(hosted, ks::test::readBytes(kPluginLoud));
                }
                else if (c.how == OutOfReach::linkLoop)
                {
                    // The loop takes the folder's place in one step, so the plug-in never finds the
                    // folder missing in between.
                    const std::string loop = folder.file("vst-loop");
                    std::filesystem::create_directory_symlink("vst", loop);
                    EXPECT_EQ(::renameat2(AT_FDCWD, folder.file("vst").c_str(), AT_FDCWD, loop.c_str(),
                                          RENAME_EXCHANGE),
                              0)
                        << std::strerror(errno);
                    std::filesystem::rename(loop, away);
                    reloadTestRenameOver(away + "/Rebuilt.so", ks::test::readBytes(kPluginLoud));
                }
                else
                {
                    std::filesystem::rename(folder.file("vst"), away);
                    reloadTestRenameOver(away + "/Rebuilt.so", ks::test::readBytes(kPluginLoud));
                }
                reloadTestWaitFor(
                    [&]
                    {
                        const std::string said = ks::test::readText(more.errors);
                        return said.find("cannot be read now") != std::string::npos ||
                               said.find("is not loaded") != std::string::npos;
                    });
                ks::test::writeText(told, "");
            }
            else if (c.how == OutOfReach::closed)
            {
                std::filesystem::permissions(folder.file("vst"), std::filesystem::perms(0755));
            }
            else
            {
                std::filesystem::remove(folder.file("vst"));
                std::filesystem::rename(away, folder.file("vst"));
            }
        };
        const ks::test::ToolRun run = reloadTestPlay(folder, library, 3, kBlocksPerStep, kBlock, step, more);
        const std::string said = ks::test::readText(more.errors);
        ASSERT_EQ(run.status, 0) << run.output << said;
        EXPECT_EQ(reloadTestCount(said, "Hosting.so: VST Plugin \"Rebuilt.so\": its library " + hosted +
                                            " cannot be read now " + c.why +
                                            ": the build loaded before plays on, and a new build there is "
                                            "loaded once it can be read."),
                  1u)
            << said;
        EXPECT_EQ(ks::test::linesOf(said).size(), 1u) << "nothing else is said: " << said;
        EXPECT_EQ(reloadTestCount(run.output, "updateDisplay other"), 2u) << run.output;
        EXPECT_EQ(reloadTestCount(run.output, "timed out"), 0u) << run.output;

        const ks::WavAudio audio = reloadTestOutput(folder);
        ASSERT_EQ(audio.frames(), size_t(4 * kBlocksPerStep * kBlock));
        EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock, 0.25f), reloadTestExpected("AAAB", kBlocksPerStep))
            << "the build in memory while the folder is away, the new one with the stored values after";
    }
}

// The ways a library file changes under a playing host: cut short when the design loads, then a
// good build, a cut-short file, random bytes, a louder build and the first build again, each renamed
// over it. Each damaged file is refused with a message and plays silence, each good build is heard
// from the block after the step, and the host plays on through all of them.
TEST(KshostHostedReload, EveryGoodBuildIsHeardWhateverTheFileWentThrough)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, {});
    const std::vector<uint8_t> quiet = ks::test::readBytes(kPlugin);
    const std::vector<uint8_t> loud = ks::test::readBytes(kPluginLoud);
    ASSERT_TRUE(ks::test::writeBytes(hosted, reloadTestHead(kPlugin, 6000)));
    const std::string library = reloadTestExport(folder, {});
    ASSERT_FALSE(HasFailure());

    std::vector<uint8_t> garbage(20000);
    uint32_t x = 12345;
    for (uint8_t& byte : garbage)
        byte = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const std::vector<std::vector<uint8_t>> builds = {quiet, reloadTestHead(kPluginLoud, loud.size() / 2),
                                                      garbage, loud, quiet};
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 12;
    const ks::test::ToolRun run =
        reloadTestPlay(folder, library, int(builds.size()), kBlocksPerStep, kBlock,
                       [&](int k) { reloadTestRenameOver(hosted, builds[size_t(k - 1)]); });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "timed out"), 0u) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "updateDisplay other"), builds.size()) << run.output;

    // Each refusal is said once, the library named once, after the reason.
    EXPECT_EQ(reloadTestCount(run.output, "(it is not a library for this system: it is cut short"), 2u)
        << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "(it is not a library for this system: it is not an ELF file"), 1u)
        << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "). (" + hosted + ")."), 3u) << run.output;
    const std::vector<std::string> lines = ks::test::linesOf(run.output);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "host end"), 1) << run.output;

    const ks::WavAudio audio = reloadTestOutput(folder);
    ASSERT_EQ(audio.frames(), size_t((builds.size() + 1) * kBlocksPerStep * kBlock));
    EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock), reloadTestExpected("0A00BA", kBlocksPerStep));
    // Loaded from where it is: no copy is made anywhere.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("vst")),
                            std::filesystem::directory_iterator()),
              1);
}

// Two instances of a design in one host; a block of the hosted plug-in in one of them outlasts the
// engine's stop (as a plug-in loading its data in its first block does) while a new build is renamed
// over its library: the stop gives up on that engine ("Sound Engine not responding"), and the
// library its block runs stays loaded until the block has ended, the other instance silent meanwhile;
// then that engine stops between two blocks, the new build loads in both and each host, held at the
// next step until its plug-in asks it to read its display again, hears the new build from there on.
TEST(KshostHostedReload, ABlockThatOutlastsTheEnginesStopKeepsItsLibraryUntilItHasEnded)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPluginSteered);
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 40;
    constexpr int32_t kStalledBlock = 20;
    ASSERT_TRUE(ks::test::writeText(folder.file("vst/hosting-steer.txt"),
                                    "stallAt " + std::to_string(kStalledBlock * kBlock) + "\n"));
    ASSERT_TRUE(ks::test::writeText(folder.file("vst/hosting-stall"), ""));
    const std::string library = reloadTestExport(folder, {});
    ASSERT_FALSE(HasFailure());

    const std::string errors = folder.file("errors.txt");
    ReloadTestRun more;
    more.extra = " --also " + ks::test::quoted(library);
    more.errors = errors;
    more.meanwhile = [&](const std::atomic<bool>& ended)
    {
        if (!reloadTestWaitFor(
                [&] { return ended || std::filesystem::exists(folder.file("vst/hosting-stalled")); }) ||
            ended)
            return;
        reloadTestRenameOver(hosted, ks::test::readBytes(kPluginLoud));
        reloadTestWaitFor(
            [&] {
                return ended ||
                       ks::test::readText(errors).find("Sound Engine not responding") != std::string::npos;
            });
        std::filesystem::remove(folder.file("vst/hosting-stall"));
    };
    const ks::test::ToolRun run = reloadTestPlay(folder, library, 1, kBlocksPerStep, kBlock, [](int) {}, more);
    const std::string said = ks::test::readText(errors);
    ASSERT_EQ(run.status, 0) << "the host stays up: " << run.output << said;
    EXPECT_EQ(reloadTestCount(said, "Hosting.so: Sound Engine not responding. Please Save and Exit"), 1u)
        << said;
    EXPECT_EQ(reloadTestCount(said, "is not loaded"), 0u) << said;
    EXPECT_EQ(reloadTestCount(run.output, "A updateDisplay other"), 1u) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "B updateDisplay other"), 1u) << run.output;

    for (const char* output : {"out.wav", "out-2.wav"})
    {
        SCOPED_TRACE(output);
        const ks::WavAudio audio = reloadTestOutput(folder, output);
        ASSERT_EQ(audio.frames(), size_t(2 * kBlocksPerStep * kBlock));
        const std::string heard = reloadTestBuildsHeard(audio, kBlock);
        EXPECT_EQ(heard.substr(0, kStalledBlock + 1), std::string(kStalledBlock + 1, 'A'))
            << "the stalled block ends in the build that began it: " << heard;
        const std::string between = heard.substr(kStalledBlock + 1, kBlocksPerStep - kStalledBlock - 1);
        const std::string order = "A0B";
        EXPECT_TRUE(between.find_first_not_of(order) == std::string::npos &&
                    std::is_sorted(between.begin(), between.end(),
                                   [&](char a, char b) { return order.find(a) < order.find(b); }))
            << "the old build, then silence while the engine is stopped, then the new build: " << heard;
        EXPECT_EQ(heard.substr(kBlocksPerStep), std::string(kBlocksPerStep, 'B')) << heard;
    }
}

// Two plug-ins of this system (two exported designs, two libraries with their own globals) in one
// host, each hosting the same library: one rename of a new build reaches both. Each lets the old
// image go and waits for the other to let it go too (and for a look the other takes at the old image
// meanwhile, which keeps it loaded that long) before it loads the file; each tells its host to read
// its display again, and neither says the new build is not loaded. Each plays on a thread of the host
// of its own and is held at the step (its signal "-2" for the second) until its plug-in has asked to
// read its display again: the file is replaced once both are held there, and the reload has reached
// both when the run goes on, however long it took.
TEST(KshostHostedReload, TwoPluginsOfThisSystemInOneHostBothFollowOneReplacement)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPlugin);
    const std::string first = reloadTestExport(folder, {});
    const std::string second = reloadTestExport(folder, {}, "Second");
    ASSERT_FALSE(HasFailure());

    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 40;
    ReloadTestRun more;
    more.extra = " --also " + ks::test::quoted(second);
    std::atomic<bool> bothHeld{false};
    const ks::test::ToolRun run = reloadTestPlay(
        folder, first, 1, kBlocksPerStep, kBlock,
        [&](int)
        {
            bothHeld = reloadTestWaitFor([&] { return std::filesystem::exists(folder.file("reached-1-2")); });
            reloadTestRenameOver(hosted, ks::test::readBytes(kPluginLoud));
        },
        more);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(bothHeld) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "timed out"), 0u) << "the reload reached both\n" << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "A updateDisplay other"), 1u) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "B updateDisplay other"), 1u) << run.output;
    EXPECT_EQ(reloadTestCount(run.output, "is not loaded"), 0u) << run.output;
    for (const char* output : {"out.wav", "out-2.wav"})
    {
        SCOPED_TRACE(output);
        const ks::WavAudio audio = reloadTestOutput(folder, output);
        ASSERT_EQ(audio.frames(), size_t(2 * kBlocksPerStep * kBlock));
        EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock), reloadTestExpected("AB", kBlocksPerStep));
    }
}

/// How a folder goes out of reach for a moment.
enum class ReloadTestAway
{
    moved,  // moved away
    closed, // closed to the host's user (who is not root then)
};

/// One replay of a new build renamed over the hosted library while the design plays, its folder then
/// going out of reach `how` for a moment: at once after the rename (`moment` null: before the reload
/// looks at the library, or as it begins, as it happens), or while the reload is held at one of the
/// hosted builds' moments (KS_HOSTING_TEST_HOLDS: "load" the new build's image, "suspend" the engine
/// stops the old build, "close" the old build is let go, "make" the new build's instance, "resume"
/// it starts). With `twoPlugins`, two plug-ins of this system in one host host the library, and the
/// rename reaches both at once. The host is held at step 1 until the reload has decided, for each
/// plug-in, whether its new build started or it could not be read (then the folder comes back, and
/// the host is held until it is loaded); at step 2 the folder is back. No block is silent or of
/// another build: the old build up to the rename, the new one after; nothing is said but that the
/// library cannot be read now, at most once for each plug-in.
void reloadTestFolderGoesDuringReload(const char* moment, ReloadTestAway how, bool twoPlugins)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPlugin);
    const std::vector<std::string> names =
        twoPlugins ? std::vector<std::string>{"Hosting", "Second"} : std::vector<std::string>{"Hosting"};
    std::vector<std::string> libraries;
    for (const std::string& name : names)
        libraries.push_back(reloadTestExport(folder, {}, name));
    for (const std::string& library : libraries)
        ASSERT_TRUE(std::filesystem::exists(library));

    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 40;
    const std::string vst = folder.file("vst");
    const std::string away = folder.file("vst-away");
    const std::string errors = folder.file("errors.txt");
    ReloadTestRun more;
    more.errors = errors;
    const std::string holds = reloadTestHolds(folder, more);
    if (twoPlugins) more.extra = " --also " + ks::test::quoted(libraries[1]);
    if (how == ReloadTestAway::closed && ::geteuid() == 0)
    {
        // Root reads any folder: the host gives up root for the user "nobody", who may write into the
        // run's folder.
        more.through = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        std::filesystem::permissions(holds, std::filesystem::perms::all);
    }
    // Held at each step until the test lets it go, and the reload (one for each plug-in) asked for
    // the display to be read again.
    more.script = reloadTestHeldSteps({{"file " + folder.file("go-1"), "updateDisplay 1"},
                                       {"file " + folder.file("go-2"), "updateDisplay 1"}},
                                      kBlocksPerStep, kBlock, folder.file("reached"));
    bool isAway = false;
    const auto goAway = [&]
    {
        if (how == ReloadTestAway::moved)
            std::filesystem::rename(vst, away);
        else
            std::filesystem::permissions(vst, std::filesystem::perms::none);
        isAway = true;
    };
    const auto comeBack = [&]
    {
        if (!std::exchange(isAway, false)) return;
        if (how == ReloadTestAway::moved)
            std::filesystem::rename(away, vst);
        else
            std::filesystem::permissions(vst, std::filesystem::perms(0755));
    };
    const auto step = [&](int k)
    {
        if (k == 1)
        {
            if (twoPlugins)
            {
                EXPECT_TRUE(
                    reloadTestWaitFor([&] { return std::filesystem::exists(folder.file("reached-1-2")); }));
            }
            const std::string hold = moment ? holds + "/" + moment : std::string();
            if (moment)
            {
                ASSERT_TRUE(ks::test::writeText(hold, ""));
            }
            reloadTestRenameOver(hosted, ks::test::readBytes(kPluginLoud));
            if (moment)
            {
                EXPECT_TRUE(reloadTestWaitFor([&] { return std::filesystem::exists(hold + "-reached"); }));
            }
            goAway();
            if (moment) std::filesystem::remove(hold);
            // Each plug-in has decided: its new build (gain 5) started, or it said why it did not.
            const auto decided = [&]
            {
                return reloadTestCount(ks::test::readText(holds + "/events"), "resume 5") +
                           ks::test::linesOf(ks::test::readText(errors)).size() >=
                       names.size();
            };
            EXPECT_TRUE(reloadTestWaitFor(decided));
            // One that could not read it loads it once the folder is back; the host waits for that.
            if (!ks::test::readText(errors).empty()) comeBack();
        }
        else
        {
            comeBack();
        }
        ks::test::writeText(folder.file("go-" + std::to_string(k)), "");
    };
    const ks::test::ToolRun run = reloadTestPlay(folder, libraries[0], 2, kBlocksPerStep, kBlock, step, more);
    comeBack();
    const std::string said = ks::test::readText(errors);
    // What the builds went through, in order, for a failure to tell.
    const std::string story =
        "\nthe builds' moments:\n" + ks::test::readText(holds + "/events") + "the host:\n" + run.output;
    ASSERT_EQ(run.status, 0) << run.output << said;
    EXPECT_EQ(reloadTestCount(run.output, "timed out"), 0u) << run.output << said;

    // Said at most once by each plug-in, and nothing else: the library cannot be read now.
    const std::string why =
        how == ReloadTestAway::moved ? "(No such file or directory)" : "(Permission denied)";
    size_t told = 0;
    for (const std::string& name : names)
    {
        const size_t n = reloadTestCount(said, name + ".so: VST Plugin \"Rebuilt.so\": its library " +
                                                   hosted + " cannot be read now " + why +
                                                   ": the build loaded before plays on, and a new build "
                                                   "there is loaded once it can be read.");
        EXPECT_LE(n, 1u) << said;
        told += n;
    }
    EXPECT_EQ(ks::test::linesOf(said).size(), told) << "nothing else is said: " << said << story;
    EXPECT_EQ(reloadTestCount(run.output, "updateDisplay other"), names.size()) << story;
    for (const char* tag : {"A updateDisplay other", "B updateDisplay other"})
    {
        if (twoPlugins)
        {
            EXPECT_EQ(reloadTestCount(run.output, tag), 1u) << story;
        }
    }

    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::string output = i == 0 ? "out.wav" : "out-2.wav";
        SCOPED_TRACE(output);
        const ks::WavAudio audio = reloadTestOutput(folder, output);
        ASSERT_EQ(audio.frames(), size_t(3 * kBlocksPerStep * kBlock));
        EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock), reloadTestExpected("ABB", kBlocksPerStep))
            << "the old build up to the rename, the new one after it, with its folder away and back; said: "
            << said << story;
    }
}

/// The moments of the reload at which the folder goes: none (at once after the rename), then in the
/// order a reload meets them.
constexpr const char* kReloadTestMoments[] = {nullptr, "load", "suspend", "close", "make", "resume"};

// A new build renamed over the hosted library, then its folder moved away for a moment (or closed to
// the host's user) at once or at each moment of the reload: no block is silent, the new build plays
// from the rename on, with its folder away and after it is back; when the folder went before the
// reload could read the new build, the plug-in says so once and loads it once the folder is back.
TEST(KshostHostedReload, ANewBuildWhoseFolderGoesAwayWhileItIsReloadedPlaysWithoutASilentBlock)
{
    for (const char* moment : kReloadTestMoments)
    {
        SCOPED_TRACE(moment ? moment : "at once");
        reloadTestFolderGoesDuringReload(moment, ReloadTestAway::moved, false);
    }
    for (const char* moment : {"suspend", "close"})
    {
        SCOPED_TRACE(std::string("closed, ") + moment);
        reloadTestFolderGoesDuringReload(moment, ReloadTestAway::closed, false);
    }
}

// The same with two plug-ins of this system in one host, each hosting the library: the rename
// reaches both at once, and the folder goes at each moment of the reload of the first to reach it.
TEST(KshostHostedReload, TwoPluginsOfThisSystemPlayWithoutASilentBlockWhileTheFolderGoesAsTheyReload)
{
    for (const char* moment : kReloadTestMoments)
    {
        SCOPED_TRACE(moment ? moment : "at once");
        reloadTestFolderGoesDuringReload(moment, ReloadTestAway::moved, true);
    }
}

/// What each block of `frames` of channel 0 played against the host's ramp on its input: '0' silence,
/// the digit of the gain it played at (1 to 9), '?' anything else.
std::string reloadTestGainsHeard(const ks::WavAudio& audio, int64_t frames)
{
    std::string heard;
    for (int64_t start = 0; start + frames <= int64_t(audio.frames()); start += frames)
    {
        char block = '?';
        for (int gain = 0; gain <= 9 && block == '?'; ++gain)
        {
            bool all = true;
            for (int64_t t = start; t < start + frames && all; ++t)
                all = audio.samples[size_t(t) * audio.channels] == ks::test::hostRamp(t, 0) * float(gain);
            if (all) block = char('0' + gain);
        }
        heard += block;
    }
    return heard;
}

// A plug-in that links a library beside it ($ORIGIN), both replaced by new builds (the library first,
// then the plug-in, which is renamed over as it stands), the folder moved away while the old build is
// let go. The new build is not loaded beside the old one, which would bind it to the old library
// still in memory: it is loaded the usual way, once the old one is let go, and so cannot be while the
// folder is away. The module is silent then, says once that its library cannot be read now, and loads
// the new build, with the new library, once the folder is back.
TEST(KshostHostedReload, ANewBuildOfAPluginAndTheLibraryBesideItLoadsTogetherOnceTheirFolderIsBack)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPluginOrigin);
    const std::string gain = folder.file("vst/libks_hosting_origin_gain.so");
    std::filesystem::copy_file(kOriginGain, gain);
    const std::string library = reloadTestExport(folder, {});
    ASSERT_TRUE(std::filesystem::exists(library));

    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerStep = 40;
    const std::string errors = folder.file("errors.txt");
    ReloadTestRun more;
    more.errors = errors;
    const std::string holds = reloadTestHolds(folder, more);
    // Held at each step until the test lets it go and the plug-in asked for the display to be read
    // again as often.
    more.script = reloadTestHeldSteps({{"file " + folder.file("go-1"), "updateDisplay 1"},
                                       {"file " + folder.file("go-2"), "updateDisplay 2"}},
                                      kBlocksPerStep, kBlock, folder.file("reached"));
    const std::string told =
        "Hosting.so: VST Plugin \"Rebuilt.so\": its library " + hosted +
        " cannot be read now (No such file or directory): it is loaded once it can be read.";
    const auto step = [&](int k)
    {
        if (k == 1)
        {
            ASSERT_TRUE(ks::test::writeText(holds + "/close", ""));
            reloadTestRenameOver(gain, ks::test::readBytes(kOriginGainLoud));
            reloadTestRenameOver(hosted, ks::test::readBytes(kPluginOrigin));
            EXPECT_TRUE(reloadTestWaitFor([&] { return std::filesystem::exists(holds + "/close-reached"); }));
            std::filesystem::rename(folder.file("vst"), folder.file("vst-away"));
            std::filesystem::remove(holds + "/close");
            EXPECT_TRUE(reloadTestWaitFor([&] { return !ks::test::readText(errors).empty(); }));
        }
        else
        {
            std::filesystem::rename(folder.file("vst-away"), folder.file("vst"));
        }
        ks::test::writeText(folder.file("go-" + std::to_string(k)), "");
    };
    const ks::test::ToolRun run = reloadTestPlay(folder, library, 2, kBlocksPerStep, kBlock, step, more);
    if (std::filesystem::exists(folder.file("vst-away")))
        std::filesystem::rename(folder.file("vst-away"), folder.file("vst"));
    const std::string said = ks::test::readText(errors);
    ASSERT_EQ(run.status, 0) << run.output << said;
    EXPECT_EQ(reloadTestCount(run.output, "timed out"), 0u) << run.output << said;
    EXPECT_EQ(said, told + "\n") << "said once, and nothing else";
    EXPECT_EQ(reloadTestCount(run.output, "updateDisplay other"), 2u) << run.output;

    const ks::WavAudio audio = reloadTestOutput(folder);
    ASSERT_EQ(audio.frames(), size_t(3 * kBlocksPerStep * kBlock));
    EXPECT_EQ(reloadTestGainsHeard(audio, kBlock), std::string(kBlocksPerStep, '3') +
                                                       std::string(kBlocksPerStep, '0') +
                                                       std::string(kBlocksPerStep, '4'))
        << "the old build with the old library, silence while the folder is away, the new build with the new "
           "library";
}

// A design whose hosted plug-in has both its inputs wired, playing; a new build with no inputs, or
// with three, renamed over the library: the host stays up, the module's inputs are reshaped to the
// new build's (the wires of inputs that went are dropped; a new input is left unwired), and the new
// build plays from the block after the step.
TEST(KshostHostedReload, ANewBuildWithOtherInputsIsReloadedWhereItsInputsAreWired)
{
    const struct
    {
        const char* name;
        const char* steer;
        char heard;
    } rows[] = {
        {"no inputs: its level alone", "inputs 0 level 3\n", 'C'},
        {"three inputs", "inputs 3 level 5\n", 'B'},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::test::TempFolder folder;
        const std::string hosted = reloadTestPlace(folder, kPluginSteered);
        ASSERT_TRUE(ks::test::writeText(folder.file("vst/hosting-steer.txt"), "inputs 2\n"));
        ks::test::HostedPluginDesignSpec plan;
        plan.inputs = 2;
        plan.wireSecondInput = true;
        const std::string library = reloadTestExport(folder, plan);
        ASSERT_FALSE(HasFailure());

        constexpr int32_t kBlock = 512;
        constexpr int32_t kBlocksPerStep = 40;
        const ks::test::ToolRun run =
            reloadTestPlay(folder, library, 1, kBlocksPerStep, kBlock,
                           [&](int)
                           {
                               ks::test::writeText(folder.file("vst/hosting-steer.txt"), row.steer);
                               reloadTestRenameOver(hosted, ks::test::readBytes(kPluginSteered));
                           });
        ASSERT_EQ(run.status, 0) << "the host stays up: " << run.output;
        EXPECT_EQ(reloadTestCount(run.output, "updateDisplay other"), 1u) << run.output;
        const ks::WavAudio audio = reloadTestOutput(folder);
        ASSERT_EQ(audio.frames(), size_t(2 * kBlocksPerStep * kBlock));
        EXPECT_EQ(reloadTestBuildsHeard(audio, kBlock),
                  std::string(kBlocksPerStep, 'A') + std::string(kBlocksPerStep, row.heard));
    }
}

/// Counts each instance's requests to read its display again.
class ReloadTestHandler : public ks::Vst2HostHandler
{
public:
    intptr_t hostCallback(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt) override
    {
        if (opcode == audioMasterUpdateDisplay && plugin)
            for (size_t i = 0; i < 2; ++i)
                if (plugin == instances[i]) ++updates[i];
        return ks::Vst2HostHandler::hostCallback(plugin, opcode, index, value, ptr, opt);
    }
    std::array<std::atomic<ks::Vst2Plugin*>, 2> instances{};
    std::array<std::atomic<int>, 2> updates{};
};

/// Sets an environment variable while it lives; the old value (or none) comes back after.
class ReloadTestEnvironment
{
public:
    ReloadTestEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ReloadTestEnvironment()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ReloadTestEnvironment(const ReloadTestEnvironment&) = delete;
    ReloadTestEnvironment& operator=(const ReloadTestEnvironment&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Two instances of the plug-in in one host, each hosting the same library, which the loader holds
// as one image: a louder build renamed over it reaches both (both let the old image go before either
// loads the new file), each tells its host to read its display again, and no block either plays
// meanwhile leaves a sample of the host's buffers unwritten or mixes the builds.
TEST(KshostHostedReload, TwoInstancesInOneProcessEachFollowTheReplacementAndWriteEverySample)
{
    ks::test::TempFolder folder;
    const std::string hosted = reloadTestPlace(folder, kPlugin);
    const std::string library = reloadTestExport(folder, {});
    ASSERT_FALSE(HasFailure());
    const ReloadTestEnvironment vstPath("VST_PATH", folder.file("vst"));

    // Kept loaded for the life of the process, as the plug-in's GUI context lock is.
    ASSERT_NE(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    ReloadTestHandler handler;
    std::string error;
    std::unique_ptr<ks::Vst2Plugin> instances[2];
    for (size_t i = 0; i < 2; ++i)
    {
        instances[i] = ks::Vst2Plugin::load(library, handler, error);
        ASSERT_TRUE(instances[i]) << error;
        handler.instances[i] = instances[i].get();
        instances[i]->start();
    }
    ASSERT_EQ(instances[0]->effect()->numOutputs, 2);
    constexpr int32_t kBlock = 512;
    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    int64_t clock = 0;
    size_t unwritten = 0;
    // One block of each instance; what each played: the gain of its first output, 0 for silence,
    // -1 for anything else.
    auto block = [&]
    {
        std::array<float, 2> gains{};
        for (size_t i = 0; i < 2; ++i)
        {
            for (int32_t t = 0; t < kBlock; ++t)
                in[size_t(t)] = ks::test::hostRamp(clock + t, 0);
            std::fill(left.begin(), left.end(), std::numeric_limits<float>::quiet_NaN());
            std::fill(right.begin(), right.end(), std::numeric_limits<float>::quiet_NaN());
            instances[i]->processReplacing(inputs, outputs, kBlock);
            unwritten +=
                size_t(std::count_if(left.begin(), left.end(), [](float v) { return std::isnan(v); }));
            unwritten +=
                size_t(std::count_if(right.begin(), right.end(), [](float v) { return std::isnan(v); }));
            const float gain = left[100] / in[100];
            const bool same =
                std::all_of(left.begin(), left.end(),
                            [&, t = 0](float v) mutable { return v == in[size_t(t++)] * gain; });
            gains[i] = left[100] == 0.0f ? 0.0f : same ? gain : -1.0f;
        }
        clock += kBlock;
        return gains;
    };
    EXPECT_EQ(block(), (std::array<float, 2>{2.0f, 2.0f}));

    reloadTestRenameOver(hosted, ks::test::readBytes(kPluginLoud));
    // The blocks go on while the instances' own ticks notice the new file and reload.
    std::vector<float> heard;
    const bool told = reloadTestWaitFor(
        [&]
        {
            for (float g : block())
                if (heard.empty() || heard.back() != g) heard.push_back(g);
            return handler.updates[0] > 0 && handler.updates[1] > 0;
        });
    EXPECT_TRUE(told) << "each instance tells its host to read the display again";
    EXPECT_EQ(block(), (std::array<float, 2>{5.0f, 5.0f})) << "both instances play the new build";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), -1.0f), 0) << "every block is one build's or silence";
    EXPECT_EQ(unwritten, 0u);
    EXPECT_EQ(handler.updates[0], 1);
    EXPECT_EQ(handler.updates[1], 1);
    for (auto& instance : instances)
        instance.reset();
    EXPECT_EQ(ks::loadedLibraryImage(hosted), nullptr) << "the library goes with the last instance";
}

// Something else in the process (here the test) still holds the image when a new build is renamed
// over the library: the reload gets the image in memory, which plays on, and the user is told the
// new build loads when the host starts again. A reload of the same file (only its time changed) says
// nothing.
TEST(HostedPluginReload, AnImageSomethingElseHoldsPlaysOnAndTheUserIsTold)
{
    ks::test::TempFolder folder;
    const std::string path = folder.file("held.so");
    std::filesystem::copy_file(kPlugin, path);
    HostingPlugin held(path);
    ASSERT_TRUE(held.ok());
    ks::MessageCapture messages;
    Loaded loaded = loadModuleHosting(path);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    const int32_t before = held.control().liveInstances;

    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(61));
    ASSERT_TRUE(m->ReloadIfPluginFileChanged());
    EXPECT_EQ(messages.count(), 0u);

    reloadTestRenameOver(path, ks::test::readBytes(kPluginLoud));
    ASSERT_TRUE(m->ReloadIfPluginFileChanged());
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_EQ(m->Wrapper().LibraryImage(), ks::loadedLibraryImage(path));
    EXPECT_EQ(held.control().liveInstances, before) << "the instance is the held image's";
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(),
              "VST Plugin \"held.so\": the new build of " + path +
                  " is not loaded: the build loaded before stays in memory (something else in this process "
                  "holds it, or it cannot be unloaded) and plays until the host starts again.");
    EXPECT_FALSE(m->ReloadIfPluginFileChanged()) << "said once";
}
} // namespace
