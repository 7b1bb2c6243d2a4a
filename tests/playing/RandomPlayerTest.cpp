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
} // namespace
} // namespace ks::test
