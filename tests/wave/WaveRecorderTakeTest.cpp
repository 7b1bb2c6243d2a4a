// End to end: what becomes of a take that cannot be written whole. A design whose "Wave Recorder"
// records the host's inputs beside the exported plug-in is played by the command-line host. A take
// that fails part way (here at a file-size limit, as a full disk would stop it) never replaces the
// last complete take: it is kept beside it under a name of its own, and the message names both. A
// take a host that died left hidden is kept so when the recording starts again.

#include "RecorderDesign.h"
#include "RecorderKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
/// Plays `library` with the command-line host on `frames` of its ramp, `before` ahead of the host.
ToolRun takeTestPlay(const std::string& library, int64_t frames, const std::string& before = {})
{
    return runPluginTool(before + std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " --frames " +
                         std::to_string(frames) + " --block 512 --in ramp");
}

/// The data of a canonical WAV file's bytes (what follows its 44-byte header).
std::vector<uint8_t> takeTestData(const std::vector<uint8_t>& file)
{
    return file.size() > 44 ? std::vector<uint8_t>(file.begin() + 44, file.end()) : std::vector<uint8_t>();
}

// A good take of 13,230 stereo frames (52,964 bytes), then two longer takes stopped by a file-size
// limit of 20,480 bytes: the good take keeps its bytes, each stopped take is kept whole as far as it
// got, under a name of its own, and the message says where it went and that the file named is left
// as it was. A take that is not stopped replaces the file again.
TEST(WaveRecorderTake, ATakeThatStopsShortKeepsTheLastCompleteTake)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(), "recorder");
    ASSERT_FALSE(HasFailure());
    const std::string take = folder.file("take.wav");

    const ToolRun good = takeTestPlay(library, 13230);
    ASSERT_EQ(good.status, 0) << good.output;
    const std::vector<uint8_t> goodTake = readBytes(take);
    ASSERT_EQ(goodTake.size(), 52964u);

    for (const char* kept : {"take (incomplete).wav", "take (incomplete 2).wav"})
    {
        SCOPED_TRACE(kept);
        // Writes past the limit fail (EFBIG) instead of ending the host.
        const ToolRun stopped =
            takeTestPlay(library, 26460, "prlimit --fsize=20480 sh -c 'trap \"\" XFSZ; exec \"$0\" \"$@\"' ");
        ASSERT_EQ(stopped.status, 0) << stopped.output;
        EXPECT_EQ(readBytes(take), goodTake) << "the last complete take keeps its bytes";
        const std::vector<uint8_t> partial = readBytes(folder.file(kept));
        ASSERT_EQ(partial.size(), 20480u);
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(folder.file(kept), audio));
        EXPECT_EQ(audio.frames(), (20480u - 44u) / 4u);
        const std::vector<uint8_t> data = takeTestData(partial);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), goodTake.begin() + 44))
            << "the same ramp, as far as it got";
        const std::string said =
            "Wave Recorder : Error writing file : the take stopped short and is kept as " +
            folder.file(kept) + "; " + take + " is left as it was";
        EXPECT_EQ(linesStarting(stopped.output, {"recorder.so: Wave Recorder : Error writing file"}),
                  std::vector<std::string>{"recorder.so: " + said})
            << stopped.output;
    }

    const ToolRun again = takeTestPlay(library, 8192);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(readBytes(take).size(), 44u + 8192u * 4u) << "a whole take replaces the file";
    EXPECT_TRUE(std::filesystem::exists(folder.file("take (incomplete).wav")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("take (incomplete 2).wav")));
}

// The temporary file of a take whose host died (its process gone) is kept under a visible name when
// the same recording starts again, and the user is told where; one of a process that still runs (it
// may still be recording) is left alone, and so is the temporary file of another file.
TEST(WaveRecorderTake, ATakeAHostThatDiedLeftIsKeptWhereItCanBeSeen)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(), "recorder");
    ASSERT_FALSE(HasFailure());
    const ToolRun first = takeTestPlay(library, 13230);
    ASSERT_EQ(first.status, 0) << first.output;
    const std::vector<uint8_t> left = readBytes(folder.file("take.wav"));
    ASSERT_EQ(left.size(), 52964u);
    // No process has the id 2147483646 (ids end far below): that host is gone.
    std::filesystem::rename(folder.file("take.wav"), folder.file(".take.wav.2147483646-0.part"));
    const std::string running = ".take.wav." + std::to_string(::getpid()) + "-3.part";
    ASSERT_TRUE(writeBytes(folder.file(running), left));
    ASSERT_TRUE(writeBytes(folder.file(".other.wav.2147483646-0.part"), left));

    const ToolRun next = takeTestPlay(library, 4096);
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(readBytes(folder.file("take (incomplete).wav")), left);
    EXPECT_FALSE(std::filesystem::exists(folder.file(".take.wav.2147483646-0.part")));
    EXPECT_TRUE(std::filesystem::exists(folder.file(running))) << "a running process's take is its own";
    EXPECT_TRUE(std::filesystem::exists(folder.file(".other.wav.2147483646-0.part")));
    EXPECT_EQ(readBytes(folder.file("take.wav")).size(), 44u + 4096u * 4u) << "the new take is recorded";
    EXPECT_EQ(linesStarting(next.output, {"recorder.so: Wave Recorder : A take"}),
              std::vector<std::string>{"recorder.so: Wave Recorder : A take of " + folder.file("take.wav") +
                                       " that an earlier run left unfinished is kept as " +
                                       folder.file("take (incomplete).wav")})
        << next.output;
}
} // namespace
} // namespace ks::test
