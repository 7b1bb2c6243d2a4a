// A hosted plug-in asks its host from a thread of its own, as plug-ins with editor or worker threads
// do (sample rate, block size, time info, automation, idle), while the command-line host plays the
// exported design on its audio thread, switches the plug-in off and on, replaces the hosted library
// (a build renamed over it) and opens and closes a second instance of the plug-in in the same
// process. Every answer comes from state that thread may read: under the thread sanitizer the host's
// run reports nothing, and in every build each hosted instance's thread got only sane answers.

#include "VsthostTestKit.h"

#include "../shell/KshostPluginKit.h"
#include "support/Eventually.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
using namespace vsthosttest;

/// Generous: a reload under a sanitizer on a busy two-core machine takes seconds.
constexpr std::chrono::seconds kRequestsTestDeadline{300};

size_t requestsTestCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(KshostHostedRequestsThreads, APluginsOwnThreadAsksWhileTheHostSuspendsReloadsAndOpensAnotherInstance)
{
    ks::test::TempFolder folder;
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Asking.so");
    std::filesystem::copy_file(kPlugin, hosted);
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"Asking.so";
    plan.record.parameterCount = 4;
    const std::string library =
        shelltest::exportDesignTo(folder, "Player", ks::test::writeHostedPluginDesign(plan));
    ASSERT_FALSE(HasFailure());

    // Each round, some blocks apart: the host switches the plug-in off and on, opens and closes a
    // second instance, then holds its run while the test renames a build over the hosted library,
    // until the plug-in has reloaded it (and asked the host to read its display again).
    constexpr int kRounds = 8;
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerRound = 6;
    const std::string signal = folder.file("reached");
    std::string script;
    for (int k = 1; k <= kRounds; ++k)
    {
        const std::string at = std::to_string(int64_t(k) * kBlocksPerRound * kBlock) + " ";
        script += at + "suspend\n" + at + "instance\n";
        script += at + "signal " + signal + "-" + std::to_string(k) + "\n";
        script += at + "wait updateDisplay " + std::to_string(k) + "\n";
    }
    ks::test::writeText(folder.file("rounds.txt"), script);

    ks::test::ToolRun run;
    std::atomic<bool> ended{false};
    std::thread host(
        [&]
        {
            run = ks::test::runPluginTool(
                "VST_PATH=" + ks::test::quoted(folder.file("vst")) + " KS_HOSTING_TEST_ASKER=1 " +
                KS_KSHOST_PATH + " run " + ks::test::quoted(library) + " --in ramp --frames " +
                std::to_string(int64_t(kRounds + 1) * kBlocksPerRound * kBlock) + " --block " +
                std::to_string(kBlock) + " --changes " + ks::test::quoted(folder.file("rounds.txt")));
            ended = true;
        });
    const std::vector<uint8_t> build = ks::test::readBytes(kPlugin);
    for (int k = 1; k <= kRounds; ++k)
    {
        const std::string reached = signal + "-" + std::to_string(k);
        ks::test::eventually([&] { return ended || std::filesystem::exists(reached); }, kRequestsTestDeadline,
                             std::chrono::milliseconds(10));
        // A host that ended early has failed already: its output tells why.
        if (ended || !std::filesystem::exists(reached)) break;
        ASSERT_TRUE(ks::test::writeBytes(hosted + ".new", build));
        std::filesystem::rename(hosted + ".new", hosted);
    }
    host.join();

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "ThreadSanitizer"), 0u) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "timed out"), 0u) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "updateDisplay other"), size_t(kRounds)) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "host suspend "), size_t(kRounds)) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "host instance "), size_t(kRounds)) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, "failed"), 0u) << run.output;
    // Every hosted instance the host's process made (the first, one more per reload, one in each
    // second instance) asked from its thread until it was closed, and got only sane answers.
    const size_t instances = size_t(kRounds + 1 + kRounds);
    EXPECT_EQ(requestsTestCount(run.output, "hosting-test asker: "), instances) << run.output;
    EXPECT_EQ(requestsTestCount(run.output, " rounds, 0 odd answers"), instances) << run.output;
}
} // namespace
