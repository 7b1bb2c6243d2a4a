// The command-line host's change scripts as it reads them: a line may name the thread that makes its
// change, a suspend may give the plug-in a new block size or rate, and a line that says neither
// rightly is refused with its number.

#include "tools/kshost/HostScripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Change = kshost::ScriptedChange;

// Tests the script parser by itself: text goes into kshost::parseChangeScript, and the changes or
// the error text come back, with no plug-in loaded. ChangeLineRow pairs one script line with the
// fields it must yield, where an unnamed thread is Thread::run and an absent block size or rate is
// 0. The later tests cover the order of the changes returned and the wording of refusals.
struct ChangeLineRow
{
    const char* line;
    Change::Kind kind;
    Change::Thread thread;
    // The program or parameter number; a suspend has none and leaves it 0.
    int32_t index;
    // 0 means that the line named no block size. It cannot be confused with a request, since
    // "block 0" is refused.
    int32_t block;
    // 0 means that no rate was named; "rate 0" is refused likewise.
    float rate;
};

TEST(HostChangeScript, ALineNamesItsThreadAndASuspendItsNewBlockSizeAndRate)
{
    // The thread word is optional and stands between the sample and the change. A suspend takes
    // block and rate in either order, or just one of them. The value of a "param" line, 0.5 here,
    // has no column and is not compared.
    const ChangeLineRow rows[] = {
        {"0 program 2", Change::Kind::program, Change::Thread::run, 2, 0, 0},
        {"0 audio program 2", Change::Kind::program, Change::Thread::audio, 2, 0, 0},
        {"1000 control program 1", Change::Kind::program, Change::Thread::control, 1, 0, 0},
        {"5 audio param 3 0.5", Change::Kind::parameter, Change::Thread::audio, 3, 0, 0},
        {"5 control read param 4", Change::Kind::readParameter, Change::Thread::control, 4, 0, 0},
        {"6 copy 3", Change::Kind::copyProgram, Change::Thread::run, 3, 0, 0},
        {"6 audio copy 127", Change::Kind::copyProgram, Change::Thread::audio, 127, 0, 0},
        {"7 audio suspend", Change::Kind::suspend, Change::Thread::audio, 0, 0, 0},
        {"7 suspend block 1024", Change::Kind::suspend, Change::Thread::run, 0, 1024, 0},
        {"7 suspend rate 48000", Change::Kind::suspend, Change::Thread::run, 0, 0, 48000},
        {"7 control suspend rate 96000 block 64", Change::Kind::suspend, Change::Thread::control, 0, 64,
         96000},
        {"7 suspend block 1 rate 22050.5", Change::Kind::suspend, Change::Thread::run, 0, 1, 22050.5f},
    };
    for (const ChangeLineRow& row : rows)
    {
        SCOPED_TRACE(row.line);
        std::vector<Change> changes;
        std::string error;
        ASSERT_TRUE(kshost::parseChangeScript(row.line, changes, error)) << error;
        // One line must give one change, and the checks below read changes[0], so the test stops
        // if there is none.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, row.kind);
        EXPECT_EQ(changes[0].thread, row.thread);
        EXPECT_EQ(changes[0].index, row.index);
        EXPECT_EQ(changes[0].block, row.block);
        // Exact comparison works because 48000, 96000 and 22050.5 can all be held in a float
        // without rounding.
        EXPECT_EQ(changes[0].rate, row.rate);
    }

    // Lines naming a file keep the rest of the line, the thread word left out; a chunk's kind may come
    // before its file (a file of that one word is a file).
    std::vector<Change> changes;
    std::string error;
    // The last line has no line break after it and must still be read, which the count of five
    // confirms.
    ASSERT_TRUE(kshost::parseChangeScript("9 audio chunk my bank.fxb\n9 control signal a b\n"
                                          "9 chunk bank my bank.fxb\n9 control chunk program a b\n9 chunk bank",
                                          changes, error))
        << error;
    ASSERT_EQ(changes.size(), 5u);
    // "bank" is not the first word after "chunk" here, so it stays part of the file name.
    EXPECT_EQ(changes[0].file, "my bank.fxb");
    EXPECT_EQ(changes[0].thread, Change::Thread::audio);
    // ChunkKind::run stands for a line that names no kind, as Thread::run does for one that names
    // no thread.
    EXPECT_EQ(changes[0].chunkKind, Change::ChunkKind::run);
    EXPECT_EQ(changes[1].file, "a b");
    // The first "bank" is taken as the kind and removed; the second belongs to the name.
    EXPECT_EQ(changes[2].file, "my bank.fxb");
    EXPECT_EQ(changes[2].chunkKind, Change::ChunkKind::bank);
    EXPECT_EQ(changes[3].file, "a b");
    EXPECT_EQ(changes[3].chunkKind, Change::ChunkKind::program);
    EXPECT_EQ(changes[3].thread, Change::Thread::control);
    // With nothing after it, "bank" has to be the file, or the line would name none.
    EXPECT_EQ(changes[4].file, "bank");
    EXPECT_EQ(changes[4].chunkKind, Change::ChunkKind::run);
}

TEST(HostChangeScript, ChangesOfOneSampleKeepTheScriptsOrderWhateverTheirThreads)
{
    std::vector<Change> changes;
    std::string error;
    // The change at sample 1000 is written first and must come out last, while the three at sample
    // 0 keep the order they were written in. The parser therefore has to order by sample without
    // reordering equals.
    ASSERT_TRUE(kshost::parseChangeScript("1000 control program 1\n0 audio program 2\n0 control program 1\n"
                                          "0 param 1 0.25\n",
                                          changes, error))
        << error;
    ASSERT_EQ(changes.size(), 4u);
    const Change::Thread threads[] = {Change::Thread::audio, Change::Thread::control, Change::Thread::run,
                                      Change::Thread::control};
    const int64_t samples[] = {0, 0, 0, 1000};
    for (size_t i = 0; i < changes.size(); ++i)
    {
        EXPECT_EQ(changes[i].thread, threads[i]) << i;
        EXPECT_EQ(changes[i].sample, samples[i]) << i;
    }
}

TEST(HostChangeScript, AThreadOrSuspendLineThatSaysNothingRightIsRefusedWithItsNumber)
{
    // A thread word must be known, come once, stand before the change and have a change after it.
    // A block size is a whole number from 1 up and a rate is finite and above 0; each may be given
    // once and needs its value. A copy takes exactly one index, not negative.
    for (const char* line :
         {"0 audio", "0 audio audio program 1", "0 gui program 1", "0 program audio 1", "0 suspend block",
          "0 suspend block 0", "0 suspend block -4", "0 suspend block 1.5", "0 suspend rate 0",
          "0 suspend rate nan", "0 suspend rate inf", "0 suspend block 64 block 32",
          "0 suspend rate 48000 rate 44100", "0 suspend tempo 120", "0 suspend block 64 rate", "0 copy",
          "0 copy -1", "0 copy 2 3"})
    {
        SCOPED_TRACE(line);
        std::vector<Change> changes;
        std::string error;
        EXPECT_FALSE(kshost::parseChangeScript(std::string("0 program 1\n") + line, changes, error));
        EXPECT_EQ(error.rfind("2: expected \"SAMPLE param INDEX VALUE\"", 0), 0u) << error;
        // The message lists the accepted forms whatever the mistake was, so the suspend form is
        // expected even for a bad copy line.
        EXPECT_NE(error.find("\"SAMPLE suspend [block N] [rate HZ]\""), std::string::npos) << error;
    }
}
} // namespace
