// End to end: a design whose "Wave Recorder" records the host's two inputs, exported into the
// plug-in library and run by the command-line host on its ramp input. The file appears beside the
// library and holds the ramp by the 16-bit rule, however the host ends the run.

#include "RecorderDesign.h"
#include "RecorderKit.h"

#include "support/StubPrograms.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
/// The host's ramp as the recorder stores it: clamped to +-0.999 of full scale (its values are
/// whole steps of 1/32768 already).
float storedRamp(int64_t frame, int32_t channel)
{
    return std::clamp(hostRamp(frame, channel), -32735.0f / 32768, 32735.0f / 32768);
}

TEST(WaveRecorderPlugin, RecordsTheHostInputBesideTheLibraryHoweverTheRunEnds)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(), "recorder");
    ASSERT_FALSE(HasFailure());
    struct Case
    {
        const char* name;
        const char* options;
    } cases[] = {
        {"suspended, then closed", ""},
        {"closed without suspend", " --no-suspend"},
        {"rendered offline", " --offline"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.file("take.wav"));
        // 70,000 frames: the ramp passes both ends of the 16-bit range on each channel.
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                          " --frames 70000 --block 512 --in ramp" + c.options);
        ASSERT_EQ(run.status, 0) << run.output;
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(folder.file("take.wav"), audio)) << run.output;
        ASSERT_EQ(audio.channels, 2u);
        ASSERT_EQ(audio.frames(), 70000u);
        size_t wrong = 0;
        for (int64_t t = 0; t < 70000; ++t)
            wrong += audio.samples[size_t(2 * t)] != storedRamp(t, 0) ||
                     audio.samples[size_t(2 * t + 1)] != storedRamp(t, 1);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << "no error message: " << run.output;
    }
}
// "Play Wavefile" set: the finished file goes to the first sound player found in PATH, once, as one
// argument; without any player one line says so and nothing starts.
TEST(WaveRecorderPlugin, PlayWavefileHandsTheFinishedFileToTheSoundPlayer)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(true), "recorder");
    ASSERT_FALSE(HasFailure());
    for (const bool installed : {true, false})
    {
        SCOPED_TRACE(installed ? "a player installed" : "no player");
        std::filesystem::remove(folder.file("take.wav"));
        StubPrograms stubs({"paplay", "aplay", "xdg-open"});
        TempFolder empty;
        const ToolRun run =
            runPluginTool("PATH=" + quoted(installed ? stubs.folder() : empty.path()) + " " + KS_KSHOST_PATH +
                          " run " + quoted(library) + " --frames 20000 --block 512 --in ramp");
        ASSERT_EQ(run.status, 0) << run.output;
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(folder.file("take.wav"), audio)) << run.output;
        EXPECT_EQ(audio.frames(), 20000u);
        // What the plug-in says starts with its file's name.
        const std::vector<std::string> said = linesStarting(run.output, {"recorder.so: "});
        if (installed)
        {
            EXPECT_TRUE(said.empty()) << run.output;
            using Calls = std::vector<std::vector<std::string>>;
            // Once: every player the host's run started has ended.
            EXPECT_EQ(stubs.callsOnceNoneRuns(), (Calls{{"paplay", folder.file("take.wav")}}));
        }
        else
        {
            ASSERT_EQ(said.size(), 1u) << run.output;
            EXPECT_NE(said[0].find("no sound player"), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(folder.file("take.wav")), std::string::npos) << said[0];
            EXPECT_TRUE(stubs.calls().empty()) << "no player is on the path";
        }
    }
}

// A recording is replaced only by another that has frames: switching the plug-in off and on 30 times
// after the take, and two scans by a host (instantiate and close), keep the take's bytes and hand no
// player an empty file. The player is the one found in an absolute PATH entry: a "." entry means the
// host's working folder, which is not the player's, and is skipped.
TEST(WaveRecorderPlugin, ScansAndSwitchingOffAndOnKeepTheTakeAndStartOnePlayer)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(true), "recorder");
    ASSERT_FALSE(HasFailure());
    StubPrograms players({"paplay"});
    // Another "paplay" in the host's working folder, found through "." were it searched.
    StubPrograms elsewhere({"paplay"});
    const std::string environment =
        "env -C " + quoted(elsewhere.folder()) + " PATH=" + quoted(".:" + players.folder()) + " ";
    const ToolRun take = runPluginTool(environment + KS_KSHOST_PATH + " run " + quoted(library) +
                                       " --frames 20000 --block 512 --in ramp --suspend-cycles 30");
    ASSERT_EQ(take.status, 0) << take.output;
    const std::vector<uint8_t> bytes = readBytes(folder.file("take.wav"));
    WavAudio audio;
    ASSERT_TRUE(readsBackWhole(folder.file("take.wav"), audio)) << take.output;
    EXPECT_EQ(audio.frames(), 20000u);
    using Calls = std::vector<std::vector<std::string>>;
    EXPECT_EQ(players.callsOnceNoneRuns(), (Calls{{"paplay", folder.file("take.wav")}}));

    for (int scan = 0; scan < 2; ++scan)
    {
        const ToolRun info = runPluginTool(environment + KS_KSHOST_PATH + " info " + quoted(library));
        EXPECT_EQ(info.status, 0) << info.output;
    }
    EXPECT_EQ(readBytes(folder.file("take.wav")), bytes) << "the take keeps its bytes";
    EXPECT_EQ(players.callsOnceNoneRuns().size(), 1u) << "one player, for the take";
    EXPECT_TRUE(elsewhere.calls().empty());
    // Nothing is left of the recordings that had no frames.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.path().filename().string().find("take") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 1u);
}
} // namespace
} // namespace ks::test
