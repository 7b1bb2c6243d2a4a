// The command-line host driving the echo plug-in as a process: audio through blocks of every size
// bit for bit, MIDI and system exclusive back at the offsets they went in, scripted changes and
// reads from the control or the audio thread, the chunk moved into a second instance, and bad
// inputs refused with their reasons.
#include "platform/sys/MidiFile.h"
#include "platform/sys/WavFile.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ks::test;

namespace
{
// The arguments reach the command line exactly as given, so a test has to wrap its paths in
// quoted() itself and put the spaces between options.
ToolRun kshost(const std::string& arguments)
{
    return runTool(std::string(KS_KSHOST_PATH) + " " + arguments);
}

// GoogleTest builds a new fixture object for each test, so a file name such as events.txt can be
// used again in another test. Runs inside one test share the folder, which is how a chunk saved by
// one process is loaded by a later one.
class KshostRun : public ::testing::Test
{
protected:
    // The path comes back already quoted and without surrounding spaces, so callers put a space
    // before and after it when they build a command.
    std::string plugin() const { return quoted(KS_ECHO_PLUGIN_PATH); }
    TempFolder folder;
};
} // namespace

// The file the host writes is read back and compared with hostRamp sample by sample. 70000 frames
// are 1093 blocks of 64 plus 48 frames, 136 blocks of 512 plus 368, or exactly 70 blocks of 1000,
// so both a partial and a full last block are played.
TEST_F(KshostRun, RampPassesBitExactThroughEveryBlockSize)
{
    // 70000 frames cross the ramp's wrap at 32768 and 65536; the last block of each size is short.
    for (int32_t block : {64, 512, 1000})
        for (const char* format : {"float", "pcm16"})
        {
            SCOPED_TRACE(std::to_string(block) + " " + format);
            const std::string out = folder.file("ramp.wav");
            const ToolRun run = kshost("run " + plugin() + " --in ramp --frames 70000 --block " + std::to_string(block) +
                                       " --out " + quoted(out) + " --out-format " + format);
            // The six runs write to the same path, so a failed run has to end the test here;
            // otherwise the checks below could read the file left by the run before it.
            ASSERT_EQ(run.status, 0) << run.output;
            ks::WavAudio audio;
            std::string error;
            ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
            // The format is a C string, so it is turned into a std::string to compare its text; ==
            // on the bare pointers would compare addresses.
            EXPECT_EQ(audio.encoding, std::string(format) == "float" ? ks::WavEncoding::float32 : ks::WavEncoding::pcm16);
            // Channel and frame counts are asserted rather than expected because the loop below
            // indexes samples up to 139999 and would read past the end of a shorter file.
            ASSERT_EQ(audio.channels, 2u);
            ASSERT_EQ(audio.frames(), 70000u);
            // The command gives no --rate, so this is the rate the host picks by itself.
            EXPECT_EQ(audio.sampleRate, 44100u);
            // Mismatches are counted, so a broken stream gives one failure with a total instead of
            // up to 140000 separate ones.
            size_t wrong = 0;
            // Samples are interleaved: frame 3, channel 1 is sample 3 * 2 + 1 = 7. The comparison
            // is exact for both formats, so the ramp may only hold values that 16-bit samples keep
            // without loss.
            for (int64_t i = 0; i < 70000; ++i)
                for (int32_t c = 0; c < 2; ++c)
                    wrong += audio.samples[size_t(i) * 2 + size_t(c)] != hostRamp(i, c);
            EXPECT_EQ(wrong, 0u);
            // Comparing the whole list, not searching for one line, also fails when the start is
            // announced twice.
            EXPECT_EQ(linesStarting(run.output, {"host start"}),
                      std::vector<std::string>{"host start rate 44100 block " + std::to_string(block) +
                                               " frames 70000 inputs 2 outputs 2"});
        }
}

// 3000 frames in blocks of 128 are 23 full blocks and 56 frames over, so a host that rounded the
// file's length to whole blocks would miss the frame count checked below.
TEST_F(KshostRun, WavInputComesOutUnchanged)
{
    struct Case
    {
        const char* name;
        uint32_t channels;
        ks::WavEncoding encoding;
    } cases[] = {{"stereo float", 2, ks::WavEncoding::float32}, {"mono 16-bit feeds both inputs", 1, ks::WavEncoding::pcm16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> samples;
        // Each value is rounded to a whole number of 1/32768 steps, so writing it as 16-bit loses
        // nothing and the output can be compared exactly. In the stereo case i counts interleaved
        // samples: frame 0 holds 0 on the left and 260/32768 on the right, so swapped channels
        // would show.
        for (int i = 0; i < 3000 * int(c.channels); ++i)
            samples.push_back(float(int(std::lround(std::sin(i * 0.013) * 20000.0))) / 32768.0f);
        const std::string in = folder.file("in.wav"), out = folder.file("out.wav");
        std::string error;
        ASSERT_TRUE(ks::writeWavFile(in, c.channels, 48000, samples, c.encoding, error)) << error;
        // The rate is passed to match the 48000 written into the input file, since a run without
        // --rate uses 44100.
        const ToolRun run = kshost("run " + plugin() + " --rate 48000 --block 128 --in " + quoted(in) + " --out " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        ks::WavAudio audio;
        ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
        ASSERT_EQ(audio.frames(), 3000u); // the run lasts as long as the file
        EXPECT_EQ(audio.sampleRate, 48000u);
        for (uint32_t i = 0; i < 3000; ++i)
        {
            // The output has two samples per frame whatever the input had. For frame 5 the left
            // output is sample 10, to be compared with input sample 10 when stereo and input
            // sample 5 when mono.
            ASSERT_EQ(audio.samples[i * 2], samples[i * c.channels]) << i;
            // Adding channels - 1 picks the right input of a stereo file and the only input of a
            // mono one: for frame 5 that is sample 11 or sample 5, so a mono file must appear on
            // both outputs.
            ASSERT_EQ(audio.samples[i * 2 + 1], samples[i * c.channels + (c.channels - 1)]) << i;
        }
    }
}

// One expected list serves the three block sizes, because the reported positions count from the
// start of the run and not from the start of a block.
TEST_F(KshostRun, ScriptedEventsComeBackAtTheirOffsetsWithSysexWhole)
{
    const std::string sysex = sysexText(300, 1);
    // 63 and 64, 511 and 512, 999 and 1000 are each the last frame of one block and the first of
    // the next for sizes 64, 512 and 1000. The line for 4999 comes first because a script need not
    // be in time order, and two events share sample 1000 to check that equal times keep their
    // script order.
    const std::string script = "# offsets on and around block edges\n"
                               "4999 80 3C 00\n"
                               "0 90 3C 64\n"
                               "63 B0 07 64\n"
                               "64 C0 05\n"
                               "511 " + sysex + "\n"
                               "512 E0 00 40   # bend\n"
                               "999 D0 30\n"
                               "1000 F0 7E 7F 09 01 F7\n"
                               "1000 90 40 64\n";
    writeText(folder.file("events.txt"), script);
    // This is the script sorted by sample, with its comments gone. The long system exclusive
    // message must return as a single line, not in pieces, and the last word is the thread on
    // which the event came back.
    const std::vector<std::string> expected = {
        "midi 0 90 3C 64 audio",      "midi 63 B0 07 64 audio", "midi 64 C0 05 audio",
        "sysex 511 " + sysex + " audio", "midi 512 E0 00 40 audio", "midi 999 D0 30 audio",
        "sysex 1000 F0 7E 7F 09 01 F7 audio", "midi 1000 90 40 64 audio", "midi 4999 80 3C 00 audio",
    };
    for (int32_t block : {64, 512, 1000})
    {
        SCOPED_TRACE(block);
        // 6000 frames reach past the latest event at 4999, so the length of the run drops none of
        // them.
        const ToolRun run = kshost("run " + plugin() + " --frames 6000 --block " + std::to_string(block) + " --events " +
                                   quoted(folder.file("events.txt")));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(linesStarting(run.output, {"midi ", "sysex "}), expected);
    }
}

// At the starting 120 bpm a tick lasts 44100 * 0.5 / 96 = 229.6875 samples, so tick 1 lands on 229
// with the fraction dropped. From tick 96, at sample 22050, a tick lasts 459.375 samples: tick 97
// gives 22509.375, hence 22509, and tick 192 gives 22050 + 44100 = 66150. The tempo change stands
// in the first track but must also move the second track's events.
TEST_F(KshostRun, MidiFileEventsArriveAtTheirSampleTimes)
{
    // Format 1 at 96 ticks per quarter note, 60 bpm from tick 96: ticks 0, 1, 96, 97 and 192 fall on
    // samples 0, 229, 22050, 22509 and 66150 at 44100 Hz; the merged tracks keep their order.
    const std::vector<std::vector<ks::MidiWriteEvent>> tracks = {
        {ks::midiTempoEvent(96, 1000000), {97, {0xB0, 0x01, 0x10}}},
        {{0, {0x90, 0x3C, 0x64}}, {1, {0x90, 0x3C, 0x00}}, {96, {0xF0, 0x01, 0x02, 0xF7}}, {192, {0x80, 0x40, 0x00}}},
    };
    const std::string file = folder.file("song.mid");
    std::string error;
    ASSERT_TRUE(ks::writeMidiFile(file, 96, tracks, true, error)) << error;
    const ToolRun run = kshost("run " + plugin() + " --block 500 --midi " + quoted(file));
    ASSERT_EQ(run.status, 0) << run.output;
    // The tempo event sets the timing only and yields no line of its own. The note-on with
    // velocity 0 must come back as 90 3C 00, not rewritten as a note-off.
    EXPECT_EQ(linesStarting(run.output, {"midi ", "sysex "}),
              (std::vector<std::string>{"midi 0 90 3C 64 audio", "midi 229 90 3C 00 audio",
                                        "sysex 22050 F0 01 02 F7 audio", "midi 22509 B0 01 10 audio",
                                        "midi 66150 80 40 00 audio"}));
    // Without --frames the run ends just after the last event.
    EXPECT_EQ(linesStarting(run.output, {"host start"}),
              std::vector<std::string>{"host start rate 44100 block 500 frames 66151 inputs 2 outputs 2"});
}

// The same script runs twice, and the two transcripts may differ only in the thread named at the
// end of the lines for changes, reads and automation.
TEST_F(KshostRun, ChangesFromTheControlOrTheAudioThread)
{
    // Only parameter 0 is set, yet parameter 1 is read at the same sample: the read follows its
    // change in the script, so it must already see the follower's new value.
    writeText(folder.file("changes.txt"), "1000 param 0 0.25\n"
                                          "1000 read param 1\n"
                                          "2000 program 2\n"
                                          "2100 read program\n");
    struct Case
    {
        const char* name;
        // The option carries its own leading space because it is appended straight after the
        // quoted file name; the empty one then adds nothing.
        const char* option;
        const char* thread;
    } cases[] = {{"control thread", "", "control"}, {"audio thread", " --changes-on-audio", "audio"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ToolRun run = kshost("run " + plugin() + " --frames 4096 --changes " + quoted(folder.file("changes.txt")) +
                                   c.option + " --transcript " + quoted(folder.file("t.txt")));
        ASSERT_EQ(run.status, 0) << run.output;
        // The transcript is read from its file, since this run has no --verbose to bring these
        // lines to the output. The second case writes over the first one's file.
        const std::string transcript = readText(folder.file("t.txt"));
        // A std::string is needed here because the literals below are joined to it with +, which
        // two C strings do not allow.
        const std::string t = c.thread;
        // The full transcript is compared, so an extra line, such as a second automation report,
        // fails as surely as a missing one.
        EXPECT_EQ(linesOf(transcript),
                  (std::vector<std::string>{
                      "host start rate 44100 block 512 frames 4096 inputs 2 outputs 2",
                      "host set 1000 param 0 0.25 " + t,
                      "automate 1 0.25 " + t, // the plug-in reports its follower
                      "read 1000 param 1 0.25 \"25\" " + t,
                      "host set 2000 program 2 " + t,
                      "read 2100 program 2 \"Dark\" " + t,
                      "host end",
                      "final param 0 0.25 \"25\"",
                      "final param 1 0.25 \"25\"",
                      "final program 2 \"Dark\"",
                  }));
    }
}

// At sample 0 the changes alternate between audio, control and audio. If the host ran one thread's
// changes as a batch, program 1 could be set after program 2, and the read at 3000 would no longer
// find "Dark".
TEST_F(KshostRun, ALineNamesTheThreadThatMakesItsChangeAndTheScriptKeepsItsOrder)
{
    // Lines that name no thread follow the run's default; past the end they are the control
    // thread's, as they always were.
    writeText(folder.file("mixed.txt"), "0 audio param 0 0.25\n"
                                        "0 control program 1\n"
                                        "0 audio program 2\n"
                                        "1000 param 1 0.75\n"
                                        "1000 audio read param 1\n"
                                        "3000 control read program\n"
                                        "5000 audio program 0\n"
                                        "5000 param 0 0.125\n");
    for (const char* option : {"", " --changes-on-audio"})
    {
        SCOPED_TRACE(option);
        // Testing the first character tells the empty option from the real one: an empty string
        // starts with its terminating zero, which counts as false.
        const std::string t = *option ? "audio" : "control";
        const ToolRun run = kshost("run " + plugin() + " --frames 4096 --verbose --changes " +
                                   quoted(folder.file("mixed.txt")) + option);
        ASSERT_EQ(run.status, 0) << run.output;
        // Only the change at 1000 follows the run's option. The one at 5000 lies past the 4096
        // frames and stays with the control thread in both runs, while the line that names audio
        // there keeps audio. Parameter 1 goes from 0.75 to 0.125 because setting parameter 0 moves
        // it again, and 0.125 is shown as "13", 12.5 rounded up.
        EXPECT_EQ(linesOf(run.output), (std::vector<std::string>{
                                           "host start rate 44100 block 512 frames 4096 inputs 2 outputs 2",
                                           "host set 0 param 0 0.25 audio",
                                           "automate 1 0.25 audio",
                                           "host set 0 program 1 control",
                                           "host set 0 program 2 audio",
                                           "host set 1000 param 1 0.75 " + t,
                                           "read 1000 param 1 0.75 \"75\" audio",
                                           "read 3000 program 2 \"Dark\" control",
                                           "host set 5000 program 0 audio",
                                           "host set 5000 param 0 0.125 control",
                                           "automate 1 0.125 control",
                                           "host end",
                                           "final param 0 0.125 \"13\"",
                                           "final param 1 0.125 \"13\"",
                                           "final program 0 \"Init\"",
                                       }));
    }
}

// The suspend at 2000 changes the rate alone, so the limit of 100 frames must hold from 1000 until
// the one at 3000 raises it to 1024.
TEST_F(KshostRun, ASuspendWithANewBlockSizeOrRateCutsTheCallsAfterItToThatSize)
{
    // The echo plug-in plays NaN for a call longer than the size it was told: the ramp passes bit
    // for bit only when every call after "suspend block 100" is cut to 100 frames or fewer (calls
    // of 300 and 700 frames taken in turn, 700 cut to the block of 512). The WAV keeps the run's rate.
    writeText(folder.file("suspends.txt"), "1000 suspend block 100\n"
                                           "2000 audio suspend rate 48000\n"
                                           "3000 suspend rate 96000 block 1024\n");
    const std::string out = folder.file("cut.wav");
    const ToolRun run =
        kshost("run " + plugin() + " --in ramp --frames 6000 --call-frames 300,700 --verbose --out " +
               quoted(out) + " --changes " + quoted(folder.file("suspends.txt")));
    ASSERT_EQ(run.status, 0) << run.output;
    // The host reports block before rate even where the script gave them the other way round, as
    // the line for 3000 does.
    EXPECT_EQ(
        linesStarting(run.output, {"host suspend"}),
        (std::vector<std::string>{"host suspend 1000 block 100 control", "host suspend 2000 rate 48000 audio",
                                  "host suspend 3000 block 1024 rate 96000 control"}));
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    // The suspends told the plug-in 48000 and then 96000, but one file can state only one rate.
    EXPECT_EQ(audio.sampleRate, 44100u);
    ASSERT_EQ(audio.frames(), 6000u);
    size_t wrong = 0;
    // NaN compares unequal to every number, so a call that was too long shows up here as wrong
    // samples, not only as a missing line in the log.
    for (int64_t i = 0; i < 6000; ++i)
        for (int32_t c = 0; c < 2; ++c)
            wrong += audio.samples[size_t(i) * 2 + size_t(c)] != hostRamp(i, c);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(KshostRun, BlockEventsHandsTheEventsOfABlockASuspendCutsToItsFirstCall)
{
    // Blocks of 1,000 cut into calls of 300, 300, 300 and 100 by "suspend block 300": with
    // --block-events each block's events go to its first call, at their frames from the block's start
    // (the echo plug-in sends them back within that call, before the host's step line for it);
    // without, each goes to the call that holds it.
    writeText(folder.file("events.txt"),
              "0 90 3C 64\n299 90 3E 64\n300 90 40 64\n999 80 3C 00\n1000 90 41 64\n"
              "1300 80 41 00\n");
    // The suspend sits at sample 0 so that the very first block is already cut into calls.
    writeText(folder.file("cut.txt"), "0 suspend block 300\n");
    // Both runs share these options, so --block-events is the one difference between them.
    const std::string options = " --frames 2000 --block 1000 --event-steps --verbose --events " +
                                quoted(folder.file("events.txt")) + " --changes " +
                                quoted(folder.file("cut.txt"));
    const ToolRun whole = kshost("run " + plugin() + options + " --block-events");
    ASSERT_EQ(whole.status, 0) << whole.output;
    // The events at 300 and 999 come back before "steps 0 0" although that call has only 300
    // frames, and they still report their own samples. The event at 1300 likewise arrives with the
    // call at 1000, because its block runs from 1000 to 1999.
    EXPECT_EQ(linesStarting(whole.output, {"midi ", "steps "}),
              (std::vector<std::string>{"midi 0 90 3C 64 audio", "midi 299 90 3E 64 audio",
                                        "midi 300 90 40 64 audio", "midi 999 80 3C 00 audio", "steps 0 0",
                                        "steps 300 0", "steps 600 0", "steps 900 0",
                                        "midi 1000 90 41 64 audio", "midi 1300 80 41 00 audio",
                                        "steps 1000 0", "steps 1300 0", "steps 1600 0", "steps 1900 0"}));
    const ToolRun cut = kshost("run " + plugin() + options);
    ASSERT_EQ(cut.status, 0) << cut.output;
    // Without the option, 299 is the last frame of the call at 0 and 300 the first of the next, so
    // the line "steps 0 0" falls between them. 999 belongs to the short call from 900 to 999.
    EXPECT_EQ(linesStarting(cut.output, {"midi ", "steps "}),
              (std::vector<std::string>{"midi 0 90 3C 64 audio", "midi 299 90 3E 64 audio", "steps 0 0",
                                        "midi 300 90 40 64 audio", "steps 300 0", "steps 600 0",
                                        "midi 999 80 3C 00 audio", "steps 900 0", "midi 1000 90 41 64 audio",
                                        "steps 1000 0", "midi 1300 80 41 00 audio", "steps 1300 0",
                                        "steps 1600 0", "steps 1900 0"}));
}

TEST_F(KshostRun, AnEventHandedEarlyGoesToTheCallHoldingItsHandedSample)
{
    // Calls of 1,000: the controller at 2500 handed with the call at 0 (its frames past that call's
    // end), the note at 1200 with its own call; the echo plug-in sends each back within the call it
    // was handed to, before the host's step line for it.
    writeText(folder.file("handed.txt"), "0 90 3C 64\n1200 90 3E 64\n2500 B0 01 40 handed 999\n");
    const ToolRun run =
        kshost("run " + plugin() + " --frames 3000 --block 1000 --event-steps --verbose --events " +
               quoted(folder.file("handed.txt")));
    ASSERT_EQ(run.status, 0) << run.output;
    // Handed at 999, the controller still belongs to the call covering 0 to 999; its own time
    // would have put it in the call at 2000. It keeps the position 2500 in the report, so being
    // handed early does not move when it is due.
    EXPECT_EQ(linesStarting(run.output, {"midi ", "steps "}),
              (std::vector<std::string>{"midi 0 90 3C 64 audio", "midi 2500 B0 01 40 audio", "steps 0 0",
                                        "midi 1200 90 3E 64 audio", "steps 1000 0", "steps 2000 0"}));
}

TEST_F(KshostRun, SettlePlaysSilenceUntilThePlugInHasSettledThenReadsWhatItPlays)
{
    // The echo plug-in settles three blocks after its last change; the final reads and the saved
    // chunk come after, and the chunk command's first instance settles too.
    writeText(folder.file("settle.txt"), "100 param 0 0.25\n9000 audio program 1\n");
    // The change at 9000 lies far past the 1024 frames, so it is made after the scripted run and
    // the three blocks of settling are counted from it. Both commands below use the same options.
    const std::string options =
        " --frames 1024 --settle --verbose --changes " + quoted(folder.file("settle.txt"));
    const ToolRun run =
        kshost("run " + plugin() + options + " --save-chunk " + quoted(folder.file("s.chunk")));
    ASSERT_EQ(run.status, 0) << run.output;
    // The order matters: the late change, the settling, the sound reads, and only then the end of
    // the run and the final values.
    const std::vector<std::string> tail = {
        "host set 9000 program 1 audio",
        "settled after 3 blocks",
        "sound param 0 0.25",
        "sound param 1 0.25",
        "sound program 1",
        "host end",
        "final param 0 0.25 \"25\"",
        "final param 1 0.25 \"25\"",
        "final program 1 \"Bright\"",
    };
    const std::vector<std::string> lines = linesOf(run.output);
    // Without this guard, stepping back from the end by the length of the tail could land before
    // the first line, which is undefined behaviour.
    ASSERT_GE(lines.size(), tail.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(tail.size()), lines.end()), tail);
    // program=1 comes from the change at 9000, so the chunk must have been taken after the late
    // changes and not at frame 1024.
    EXPECT_EQ(readText(folder.file("s.chunk")), "level=0.25;follow=0.25;program=1;bank");

    const ToolRun chunk = kshost("chunk " + plugin() + options);
    ASSERT_EQ(chunk.status, 0) << chunk.output;
    // "B settled" is searched for but not expected, which checks that the second instance prints
    // no such line.
    EXPECT_EQ(linesStarting(chunk.output, {"A settled", "A sound", "B settled", "chunk same"}),
              (std::vector<std::string>{"A settled after 3 blocks", "A sound param 0 0.25",
                                        "A sound param 1 0.25", "A sound program 1", "chunk same: yes"}));
}

// An instance left alone holds 0.5, 0.5 and program 0, as the preset run at the end shows, so the
// values the second instance reports can only have come through the chunk.
TEST_F(KshostRun, ChunkMovesIntoASecondInstance)
{
    writeText(folder.file("changes.txt"), "0 param 0 0.75\n100 program 1\n");
    const ToolRun run = kshost("chunk " + plugin() + " --frames 1024 --changes " + quoted(folder.file("changes.txt")) +
                               " --save-chunk " + quoted(folder.file("a.chunk")));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesStarting(run.output, {"B final"}),
              (std::vector<std::string>{"B final param 0 0.75 \"75\"", "B final param 1 0.75 \"75\"",
                                        "B final program 1 \"Bright\""}));
    // The byte count is the length of the chunk text: 11 for the level, 12 for the follower, 10
    // for the program and 4 for "bank" make 37.
    EXPECT_EQ(
        linesStarting(run.output, {"B host setChunk"}),
        std::vector<std::string>{"B host setChunk 37 bytes: 1"}); // "level=0.75;follow=0.75;program=1;bank"
    EXPECT_EQ(linesStarting(run.output, {"chunk same"}), std::vector<std::string>{"chunk same: yes"});

    // The saved chunk restores a later run in another process, as a preset chunk would not.
    const ToolRun later = kshost("run " + plugin() + " --frames 64 --load-chunk " + quoted(folder.file("a.chunk")));
    ASSERT_EQ(later.status, 0) << later.output;
    // This process was given no changes, so program 1 can only come from the file; without it the
    // program would be 0.
    EXPECT_EQ(linesStarting(later.output, {"final program"}),
              std::vector<std::string>{"final program 1 \"Bright\""});
    const ToolRun preset = kshost("run " + plugin() + " --frames 64 --preset --save-chunk " + quoted(folder.file("p.chunk")));
    ASSERT_EQ(preset.status, 0) << preset.output;
    // With --preset the text ends in "preset" instead of "bank".
    EXPECT_EQ(readText(folder.file("p.chunk")), "level=0.5;follow=0.5;program=0;preset");
}

// In these cases a bad option value ends with status 2, and a file or library that cannot be read,
// loaded or created ends with status 1. Script errors also name the file and the line.
TEST_F(KshostRun, BadInputsAreRefusedWithReasons)
{
    // The faulty event is on the third line, after a comment, so the reported number 3 checks that
    // comment lines are counted. It has four bytes and does not start with F0.
    writeText(folder.file("bad-events.txt"), "0 90 3C 64\n# fine\n12 90 3C 64 00\n");
    writeText(folder.file("bad-changes.txt"), "10 param 0\n");
    // 101 is one sample after the event's own time of 100, the smallest step past the limit.
    writeText(folder.file("late-handed.txt"), "100 B0 01 40 handed 101\n");
    writeText(folder.file("not.wav"), "hello");
    // The four letters are there but nothing follows them, and such a cut header gets the same
    // message as a missing one.
    writeText(folder.file("not.mid"), "MThd");
    struct Case
    {
        const char* name;
        // Arguments and message are std::string because they are built from folder paths known
        // only when the test runs.
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"long MIDI event", "run " + plugin() + " --events " + quoted(folder.file("bad-events.txt")), 1,
         "kshost: " + folder.file("bad-events.txt") + ":3: a MIDI event has 1 to 3 bytes; longer ones must start with F0"},
        {"handed after its time", "run " + plugin() + " --events " + quoted(folder.file("late-handed.txt")),
         1,
         "kshost: " + folder.file("late-handed.txt") +
             ":1: \"handed 101\" needs a whole number from 0 up to the event's sample time"},
        {"short change", "run " + plugin() + " --changes " + quoted(folder.file("bad-changes.txt")), 1,
         "kshost: " + folder.file("bad-changes.txt") + ":1: expected \"SAMPLE param INDEX VALUE\""},
        {"text as WAV", "run " + plugin() + " --in " + quoted(folder.file("not.wav")), 1,
         "kshost: " + folder.file("not.wav") + ": not a RIFF file"},
        {"cut MIDI file", "run " + plugin() + " --midi " + quoted(folder.file("not.mid")), 1,
         "kshost: " + folder.file("not.mid") + ": not a Standard MIDI File (no \"MThd\" header)"},
        {"missing library", "run " + quoted(folder.file("none.so")), 1, "kshost: " + folder.file("none.so") + ": cannot open library"},
        {"bad format", "run " + plugin() + " --out-format pcm24", 2, "kshost: --out-format is float or pcm16"},
        {"bad sine", "run " + plugin() + " --in sine:loud", 2, "kshost: --in: the sine's frequency is not a number"},
        {"unwritable output", "run " + plugin() + " --frames 10 --out /nonexistent-folder/o.wav", 1,
         "kshost: /nonexistent-folder/o.wav: cannot create the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ToolRun run = kshost(c.arguments);
        // Status and message are expected, not asserted, so one failing case does not keep the
        // others from running.
        EXPECT_EQ(run.status, c.status) << run.output;
        // The message is looked for anywhere in the output, so the host may print other lines
        // around it.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(KshostRun, UsageNamesTheCommandsAndScripts)
{
    const ToolRun help = kshost("--help");
    EXPECT_EQ(help.status, 0);
    // Each text is searched for on its own, so the help may be laid out or ordered differently,
    // but renaming one of these commands, options or script forms means changing this list too.
    for (const char* text :
         {"kshost run [options] LIBRARY", "kshost chunk [options] LIBRARY [SECOND_LIBRARY]", "--events FILE",
          "--changes FILE", "--midi FILE", "--out-format F", "--load-chunk FILE", "sysex SAMPLE BYTES THREAD",
          "--settle", "SAMPLE suspend [block N] [rate HZ]", "--block-events", "SAMPLE audio CHANGE",
          "SAMPLE BYTE... handed AT", "sound param INDEX VALUE"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text;
}
