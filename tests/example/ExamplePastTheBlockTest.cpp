// Events a host hands past the end of the call they come with: the example exported into the
// plug-in and played by the command-line host, which lays out each of its blocks' events before it
// cuts the block into calls (--block-events), so that the first call is handed the whole block's.
// Those events play in a later block, and whether the block brought more than the plug-in keeps or
// not, no note sounds ten seconds later. When a block lost what ends notes, the plug-in's release
// comes at the call's end and again after the last event past it that the plug-in kept, never after
// one it lost: a note struck after the flood plays on.

#include "EventScripts.h"
#include "ExampleExport.h"
#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

/// A flood of the host's block beyond a room of `room` events, spread from frame `first` to `last`
/// of the block: more notes than the room leaves open, then note offs of a key never struck beyond
/// what is kept for what ends something. The chord's note offs come last, at `last`, and find no
/// room.
std::string pastEndFlood(int room, int first, int last)
{
    const int notes = room - room / 8 + 1000, offs = room;
    const int count = notes + offs;
    const auto frameOf = [&](int i)
    { return kPastEndBlock + first + int(int64_t(i) * (last - first) / count); };
    return noteOnsScript(notes, frameOf) + strayOffsScript(offs, [&](int i) { return frameOf(notes + i); }) +
           chordScript(kPastEndBlock + last, false);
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

class ExamplePastTheBlock : public ExportedExampleSuite<ExamplePastTheBlock>
{
protected:
    /// What a run left: the host's output and the render.
    struct Run
    {
        ToolRun played;
        WavAudio audio;
    };

    /// A run of `frames` in host blocks of 1,024 with the `events`, the host suspending the plug-in
    /// from its main thread at the flooded block and giving it blocks of `block`; each block's events
    /// go to its first call.
    static Run play(const std::string& name, const std::string& events, int block, int frames)
    {
        return playWith(name, events,
                        std::to_string(kPastEndBlock) + " suspend block " + std::to_string(block) + "\n",
                        "--block-events --block 1024", frames);
    }

    /// A run of `frames` with the `events` and `changes`, the host's options `host`.
    static Run playWith(const std::string& name, const std::string& events, const std::string& changes,
                        const std::string& host, int frames)
    {
        Run run;
        const std::string wav = folder_->file(name + ".wav");
        const std::string scripts = scriptOptions(name, events, changes);
        run.played =
            runPluginTool(std::string(KS_KSHOST_PATH) + " run --verbose " + host + " --rate " +
                          std::to_string(kPastEndRate) + " --frames " + std::to_string(frames) + " " +
                          scripts + " --out " + ks::test::quoted(wav) + " " + ks::test::quoted(plugin_));
        EXPECT_EQ(run.played.status, 0) << run.played.output;
        std::string error;
        EXPECT_TRUE(readWavFile(wav, run.audio, error)) << error;
        return run;
    }
};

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
         chordScript(kPastEndBlock + 600, true) + chordScript(kPastEndBlock + 621, false), false},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Run run = play("past" + std::to_string(++number), chordScript(0, true) + row.events, row.block,
                             kPastEndFrames);
        const WavAudio& audio = run.audio;
        EXPECT_EQ(run.played.output.find("MIDI from the host was lost") != std::string::npos, row.lost);
        ASSERT_EQ(audio.frames(), uint32_t(kPastEndFrames));
        EXPECT_GT(pastEndPeak(audio, 0, kPastEndBlock), 0.1f) << "the chord sounds";
        // Silence: below -80 dBFS.
        EXPECT_LT(pastEndPeak(audio, kPastEndHeard, kPastEndFrames), 1e-4f) << "ten seconds after the block";
    }
}

TEST_F(ExamplePastTheBlock, TheReleaseComesAtTheCallsEndAndAgainAfterTheLastEventPastIt)
{
    // The host's suspend gives the plug-in blocks of 512; the block of 1,024 that follows brings, in
    // one list to its first call, a chord at frame 100 and a flood of notes from frame 512 to 600;
    // note offs of a key never struck at 621 fill what is kept for what ends something, and the
    // chord's own note offs at 621 find no room. The plug-in lets every note go at the call's last
    // frame and again at 621: the run plays as the same block does when the musician lets every note
    // go at both frames (the pedal up and All Notes Off on every channel) and nothing is lost.
    const int room = 32768, open = room - room / 8;
    const auto flood = [&](int offs)
    {
        // The open room less the chord and the musician's messages at 511, which come before.
        const int notes = open - 35;
        return noteOnsScript(notes, [&](int i) { return kPastEndBlock + 512 + i * 88 / notes; }) +
               strayOffsScript(offs, [](int) { return kPastEndBlock + 621; });
    };
    const auto letGo = [](int frame) { return letGoScript(kPastEndBlock + frame); };
    const std::string chord = chordScript(kPastEndBlock + 100, true);
    // What the flooded call keeps is what the other brings: the chord, the notes, and as many offs of
    // the key never struck as leave room for the musician's 64 messages.
    const int frames = kPastEndBlock + kPastEndRate;
    const Run lost =
        play("release-lost", chord + flood(room - open + 32 + 100) + chordScript(kPastEndBlock + 621, false),
             512, frames);
    const Run released =
        play("release-let-go", chord + letGo(511) + flood(room - open - 32) + letGo(621), 512, frames);
    EXPECT_NE(lost.played.output.find("MIDI from the host was lost"), std::string::npos)
        << lost.played.output;
    EXPECT_EQ(released.played.output.find("MIDI from the host was lost"), std::string::npos)
        << released.played.output;
    ASSERT_EQ(lost.audio.frames(), uint32_t(frames));
    ASSERT_EQ(released.audio.frames(), uint32_t(frames));
    EXPECT_GT(pastEndPeak(lost.audio, kPastEndBlock + 100, kPastEndBlock + 512), 0.01f) << "the chord sounds";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < lost.audio.samples.size(); ++i)
        if (lost.audio.samples[i] != released.audio.samples[i] && differing++ == 0)
            first = i / lost.audio.channels;
    EXPECT_EQ(differing, 0u) << "the renders differ from frame " << first;
}

TEST_F(ExamplePastTheBlock, ANoteStruckAfterAFloodedCallPlaysOnWhateverTheCallLostPastItsEnd)
{
    // Calls of 512 frames. The call at 2048 is handed 40,000 note offs of a key never struck, more
    // than its room of 32,768 keeps, and a controller 88,200 frames past its start (2.05 s), which
    // the flood loses too; a note struck at 1.0 s, in a call of its own, is held to the end. The
    // plug-in lets every note go after the last event the flooded call kept, at its end: the note
    // sounds to the end, sample for sample as when the call is not handed the controller.
    const int frames = 3 * kPastEndRate;
    const std::string flood = strayOffsScript(40000, [](int) { return 2048; }) + "44100 90 3C 64\n";
    const Run handed =
        playWith("far-handed", flood + std::to_string(2048 + 88200) + " B0 01 40 handed 2048\n", "",
                 "--block 512", frames);
    const Run plain = playWith("far-plain", flood, "", "--block 512", frames);
    for (const Run* run : {&handed, &plain})
    {
        EXPECT_NE(run->played.output.find("MIDI from the host was lost"), std::string::npos)
            << run->played.output;
        ASSERT_EQ(run->audio.frames(), uint32_t(frames));
    }
    EXPECT_GT(pastEndPeak(handed.audio, frames - kPastEndRate / 2, frames), 0.01f)
        << "the note sounds to the end";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < handed.audio.samples.size(); ++i)
        if (handed.audio.samples[i] != plain.audio.samples[i] && differing++ == 0)
            first = i / handed.audio.channels;
    EXPECT_EQ(differing, 0u) << "the renders differ from frame " << first;
}
} // namespace ks::test
