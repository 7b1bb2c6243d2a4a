// The random player (tests/player) in the test command: a bounded number of seeded runs through every
// plug-in it plays, each judged (no crash, no sanitizer report, every output sample written and
// finite, silence once every note is let go). Longer runs: scripts/fuzz.sh random_player.

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>

namespace ks::test
{
namespace
{
TEST(RandomPlayer, SeededRunsThroughEveryPlugInFindNothing)
{
    TempFolder folder;
    const ToolRun run =
        runPluginTool(std::string(KS_RANDOM_PLAYER_PATH) + " --folder " + quoted(folder.path()) +
                      " --first 1 --runs " + std::to_string(KS_RANDOM_PLAYER_RUNS) + " --jobs 2");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" runs of "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(", 0 failed"), std::string::npos) << run.output;
}

// Seeds that once failed, played again as found: a mono part's voice taken again while it waited,
// muted, to sleep after its release (a key struck after All Notes Off; after a flood's release).
TEST(RandomPlayer, SeedsThatFailedOncePlayThrough)
{
    for (const char* seed : {"104727", "109277"})
    {
        SCOPED_TRACE(seed);
        TempFolder folder;
        const ToolRun run = runPluginTool(std::string(KS_RANDOM_PLAYER_PATH) + " --folder " +
                                          quoted(folder.path()) + " --replay " + seed);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("played through"), std::string::npos) << run.output;
    }
}
} // namespace
} // namespace ks::test
