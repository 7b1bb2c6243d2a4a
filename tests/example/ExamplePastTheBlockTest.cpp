// Events a host hands past the end of the call they come with: the example exported into the
// plug-in and played by the command-line host, which lays out each of its blocks' events before it
// cuts the block into calls (--block-events), so that the first call is handed the whole block's.
// Those events play in a later block, and whether the block brought more than the plug-in keeps or
// not, no note sounds ten seconds later.

#include "ExampleExport.h"
#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace ks::test
{
namespace
{
constexpr int kPastEndRate = 44100;
/// The host's block that brings the events starts here.
constexpr int kPastEndBlock = 4096;
/// The run goes on ten seconds after that block, and a tenth of a second more: that tenth is heard.
constexpr int kPastEndHeard = kPastEndBlock + 10 * kPastEndRate;
constexpr int kPastEndFrames = kPastEndHeard + kPastEndRate / 10;

/// A chord (60, 64, 67) struck at `frame` of the run, or let go.
std::string pastEndChord(int frame, bool on)
{
    std::string text;
    for (const char* key : {"3C", "40", "43"})
        text += std::to_string(frame) + (on ? " 90 " : " 80 ") + key + (on ? " 64\n" : " 40\n");
    return text;
}

/// A flood of the host's block beyond a room of `room` events, spread from frame `first` to `last`
/// of the block: more notes than the room leaves open, then note offs of a key never struck beyond
/// what is kept for what ends something. The chord's note offs come last, at `last`, and find no
/// room.
std::string pastEndFlood(int room, int first, int last)
{
    const int notes = room - room / 8 + 1000, offs = room;
    const int count = notes + offs;
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i)
    {
        const int frame = kPastEndBlock + first + int(int64_t(i) * (last - first) / count);
        if (i < notes)
            std::snprintf(line, sizeof line, "%d 90 %02X 64\n", frame, 36 + i % 48);
        else
            std::snprintf(line, sizeof line, "%d 80 0A 00\n", frame);
        text += line;
    }
    return text + pastEndChord(kPastEndBlock + last, false);
}

/// The largest magnitude of the interleaved `samples` from frame `from` to frame `to`.
float pastEndPeak(const WavAudio& audio, int from, int to)
{
    float peak = 0.0f;
    for (size_t i = size_t(from) * audio.channels;
         i < size_t(to) * audio.channels && i < audio.samples.size(); ++i)
        peak = std::max(peak, std::fabs(audio.samples[i]));
    return peak;
}
} // namespace

class ExamplePastTheBlock : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempFolder>();
        plugin_ = exportExampleInto(*folder_, exportOutput_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override { ASSERT_FALSE(plugin_.empty()) << exportOutput_; }

    static std::unique_ptr<TempFolder> folder_;
    static std::string plugin_;
    static std::string exportOutput_;
};

std::unique_ptr<TempFolder> ExamplePastTheBlock::folder_;
std::string ExamplePastTheBlock::plugin_;
std::string ExamplePastTheBlock::exportOutput_;

TEST_F(ExamplePastTheBlock, NoNoteSoundsTenSecondsAfterEventsHandedPastTheEndOfACall)
{
    // A chord held from the first frame, the host's blocks 1,024 frames long. At 4096 the host
    // suspends the plug-in from its main thread and gives it blocks of 512 (or 256); the block of
    // 1,024 that follows brings all its events in one list to its first call. The room for a
    // block's events is 32,768 at 512 frames, 16,384 at 256.
    struct Row
    {
        const char* name;
        int block;          // the plug-in's from the suspend on
        std::string events; // after the chord
        bool lost;          // the plug-in says MIDI was lost
    } rows[] = {
        {"flooded beyond the room of 512 frames, its events from frame 512 to 621 handed to a call of 512",
         512, pastEndFlood(32768, 512, 621), true},
        {"flooded beyond the room of 256 frames, its events from frame 256 to 621 handed to a call of 256",
         256, pastEndFlood(16384, 256, 621), true},
        {"the same flood within the call of 512", 512, pastEndFlood(32768, 0, 511), true},
        {"a chord struck and let go past the call's end, no flood", 512,
         pastEndChord(kPastEndBlock + 600, true) + pastEndChord(kPastEndBlock + 621, false), false},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "past" + std::to_string(++number);
        const std::string events = folder_->file(name + ".events"),
                          changes = folder_->file(name + ".changes"), wav = folder_->file(name + ".wav");
        ASSERT_TRUE(writeText(events, pastEndChord(0, true) + row.events) &&
                    writeText(changes, std::to_string(kPastEndBlock) + " suspend block " +
                                           std::to_string(row.block) + "\n"));
        const ToolRun played = runPluginTool(
            std::string(KS_KSHOST_PATH) + " run --verbose --block-events --block 1024 --rate " +
            std::to_string(kPastEndRate) + " --frames " + std::to_string(kPastEndFrames) + " --events " +
            ks::test::quoted(events) + " --changes " + ks::test::quoted(changes) + " --out " +
            ks::test::quoted(wav) + " " + ks::test::quoted(plugin_));
        ASSERT_EQ(played.status, 0) << played.output;
        EXPECT_EQ(played.output.find("MIDI from the host was lost") != std::string::npos, row.lost);
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(readWavFile(wav, audio, error)) << error;
        ASSERT_EQ(audio.frames(), uint32_t(kPastEndFrames));
        EXPECT_GT(pastEndPeak(audio, 0, kPastEndBlock), 0.1f) << "the chord sounds";
        // Silence: below -80 dBFS.
        EXPECT_LT(pastEndPeak(audio, kPastEndHeard, kPastEndFrames), 1e-4f) << "ten seconds after the block";
    }
}
} // namespace ks::test
