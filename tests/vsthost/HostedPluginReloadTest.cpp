// End to end: an exported design hosting the hosting test plug-in, played by the command-line host in
// real time while the plug-in's library is rebuilt the way a build does it (written under another
// name, then renamed over the library). The run-time notices on its own, reloads the plug-in with its
// values, tells the host to read its display again, and the sound goes on.

#include "VsthostTestKit.h"

#include "../shell/KshostPluginKit.h"
#include "platform/sys/WavFile.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
/// True once some process maps the library `path` (the host has loaded it); false after `seconds`.
bool reloadTestWaitUntilMapped(const std::string& path, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored))
        {
            std::ifstream maps(entry.path() / "maps");
            std::string line;
            while (std::getline(maps, line))
                if (line.size() >= path.size() &&
                    line.compare(line.size() - path.size(), path.size(), path) == 0)
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(KshostHostedReload, ALibraryRenamedOverTheHostedOneIsReloadedWhileTheDesignPlays)
{
    ks::test::TempFolder folder;
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Rebuilt.so");
    std::filesystem::copy_file(kPlugin, hosted);

    // Every program of the stored plug-in adds 0.25 to its gain of 2 (parameter 0).
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"Rebuilt.so";
    plan.record.parameterCount = 4;
    plan.record.programCount = 3;
    plan.record.currentProgram = 1;
    plan.record.programNames = {u"One", u"Two", u"Three"};
    plan.record.values.assign(3, {0.25f, 0.0f, 0.0f, 0.0f});
    const std::string library =
        shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
    ASSERT_FALSE(HasFailure());

    constexpr int64_t kFrames = 44100 * 5;
    const std::string out = folder.file("out.wav");
    ks::test::ToolRun run;
    std::thread host(
        [&]
        {
            run = ks::test::runPluginTool("VST_PATH=" + ks::test::quoted(folder.file("vst")) + " " +
                                          KS_KSHOST_PATH + " run " + ks::test::quoted(library) +
                                          " --real-time --in ramp --frames " + std::to_string(kFrames) +
                                          " --block 512 --out " + ks::test::quoted(out));
        });
    const bool playing = reloadTestWaitUntilMapped(hosted, 20);
    std::this_thread::sleep_for(std::chrono::seconds(1)); // well into the run
    std::filesystem::copy_file(kPlugin, hosted + ".new");
    std::filesystem::rename(hosted + ".new", hosted);
    host.join();
    ASSERT_TRUE(playing) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;

    // The reload in the transcript: the host asked to read the display again, once, while it played.
    const std::vector<std::string> lines = ks::test::linesOf(run.output);
    const auto at = [&](const std::string& text)
    { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    const auto isStart = [](const std::string& l) { return l.rfind("host start", 0) == 0; };
    const auto start = std::find_if(lines.begin(), lines.end(), isStart) - lines.begin();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "updateDisplay other"), 1) << run.output;
    EXPECT_LT(start, at("updateDisplay other")) << run.output;
    EXPECT_LT(at("updateDisplay other"), at("host end")) << run.output;
    EXPECT_TRUE(ks::test::linesStarting(run.output, {"Hosting.so:"}).empty())
        << "the plug-in says nothing: " << run.output;

    // The sound before the change and after the reload: the plug-in's gain of 2 and its stored 0.25.
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.channels, 2u);
    ASSERT_EQ(audio.frames(), size_t(kFrames));
    size_t wrongBefore = 0, wrongAfter = 0;
    for (int64_t t = 0; t < 22050; ++t)
        wrongBefore += audio.samples[size_t(2 * t)] != ks::test::hostRamp(t, 0) * 2.0f + 0.25f;
    for (int64_t t = kFrames - 22050; t < kFrames; ++t)
        wrongAfter += audio.samples[size_t(2 * t)] != ks::test::hostRamp(t, 0) * 2.0f + 0.25f;
    EXPECT_EQ(wrongBefore, 0u);
    EXPECT_EQ(wrongAfter, 0u) << "the reloaded plug-in plays with its stored values";
}
} // namespace
