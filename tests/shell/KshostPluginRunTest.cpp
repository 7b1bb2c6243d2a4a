// The plug-in library driven by the command-line host as a process, with a builder-made pass-through
// design exported into it: a ramp comes out bit for bit through blocks of 64, 512 and 1000 samples,
// MIDI comes back at the offsets it went in with system exclusive whole, and the chunk of one
// instance moves into a second one (of the same library and of another copy); with a design that
// keeps programs, scripted program changes and reads from the control or the audio thread.
#include "KshostPluginKit.h"
#include "support/PassThroughDesigns.h"
#include "support/SequencerDesign.h"

#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

TEST_F(KshostPlugin, RampPassesBitExactThroughHostBlocks)
{
    const std::string library = exportPassThrough("Pass");
    for (int32_t block : {64, 512, 1000})
    {
        SCOPED_TRACE(block);
        const std::string out = folder.file("out.wav");
        const ToolRun run = kshost("run " + quoted(library) + " --in ramp --frames 20000 --block " +
                                   std::to_string(block) + " --out " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        ks::WavAudio audio;
        std::string error;
        ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
        ASSERT_EQ(audio.channels, 2u);
        ASSERT_EQ(audio.frames(), 20000u);
        size_t wrong = 0, first = 0;
        for (int64_t i = 0; i < 20000; ++i)
            for (int32_t c = 0; c < 2; ++c)
                if (audio.samples[size_t(i) * 2 + size_t(c)] != hostRamp(i, c) && wrong++ == 0)
                    first = size_t(i);
        EXPECT_EQ(wrong, 0u) << "first wrong frame " << first;
        EXPECT_EQ(linesStarting(run.output, {"host start", "wantMidi"}),
                  (std::vector<std::string>{"wantMidi 1 control", "host start rate 44100 block " +
                                                                      std::to_string(block) +
                                                                      " frames 20000 inputs 2 outputs 2"}));
    }
}

TEST_F(KshostPlugin, MidiComesBackAtItsOffsetsWithSysexWhole)
{
    const std::string library = exportPassThrough("Pass");
    // A 64-byte system-exclusive message: the longest the plug-in promises to send whole wherever
    // it lies in its output ring.
    const std::string longSysex = sysexText(62, 5);
    const std::string script = "5 90 3C 64\n"
                               "63 B0 07 64\n"
                               "64 C0 05\n"
                               "511 " +
                               longSysex +
                               "\n"
                               "512 E0 00 40\n"
                               "999 F0 7E 7F 09 01 F7\n"
                               "1000 80 3C 00\n"
                               "2047 90 40 64\n";
    writeText(folder.file("events.txt"), script);
    const std::vector<std::string> expected = {
        "midi 0 B0 7B 00 audio", // the all-notes-off every resume sends into the design
        "midi 5 90 3C 64 audio",    "midi 63 B0 07 64 audio",
        "midi 64 C0 05 audio",      "sysex 511 " + longSysex + " audio",
        "midi 512 E0 00 40 audio",  "sysex 999 F0 7E 7F 09 01 F7 audio",
        "midi 1000 80 3C 00 audio", "midi 2047 90 40 64 audio",
    };
    for (int32_t block : {64, 512, 1000})
    {
        SCOPED_TRACE(block);
        const ToolRun run = kshost("run " + quoted(library) + " --frames 3000 --block " +
                                   std::to_string(block) + " --events " + quoted(folder.file("events.txt")));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(linesStarting(run.output, {"midi ", "sysex "}), expected);
    }
}

TEST_F(KshostPlugin, LongSystemExclusiveFromTheHostArrivesWholeAndWhatTheOutputCannotTakeIsSaidOnce)
{
    const std::string library = exportPassThrough("Pass");
    // 16 KiB from the host reach the design whole; the output's ring (1,024 bytes) cannot take them
    // back to the host, and says so once with the message's length. A longer one than the old 4 KiB
    // limit that fits the ring comes back whole.
    const std::string fits = sysexText(1000, 3);
    writeText(folder.file("events.txt"), "10 " + sysexText(16382, 7) +
                                             "\n"
                                             "600 " +
                                             fits +
                                             "\n"
                                             "700 " +
                                             sysexText(16382, 5) + "\n");
    const ToolRun run = kshost("run " + quoted(library) + " --frames 2048 --block 512 --events " +
                               quoted(folder.file("events.txt")));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesStarting(run.output, {"sysex "}),
              std::vector<std::string>{"sysex 600 " + fits + " audio"});
    const std::string said =
        "MIDI to the host was lost: a message of 16384 bytes did not fit the plug-in's MIDI "
        "output buffer of 1024 bytes";
    const size_t at = run.output.find(said);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("MIDI to the host was lost", at + 1), std::string::npos) << "said once";
    EXPECT_EQ(run.output.find("Events were lost"), std::string::npos) << run.output;
}

TEST_F(KshostPlugin, ChunkMovesIntoASecondInstance)
{
    const std::string library = exportPassThrough("Pass");
    const std::string copy = exportPassThrough("Other");
    for (const std::string& second : {std::string(), quoted(copy)})
    {
        SCOPED_TRACE(second.empty() ? "same library" : "another copy");
        const ToolRun run = kshost("chunk " + quoted(library) + " " + second + " --frames 2048");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> set = linesStarting(run.output, {"B host setChunk"});
        ASSERT_EQ(set.size(), 1u) << run.output;
        // The plug-in answers 0 to every chunk it is given; what counts is what it keeps.
        EXPECT_EQ(set[0].rfind("B host setChunk 0 bytes", 0), std::string::npos) << set[0];
        EXPECT_EQ(linesStarting(run.output, {"chunk same"}), std::vector<std::string>{"chunk same: yes"})
            << run.output;
    }
}

TEST_F(KshostPlugin, ProgramChangesFromEitherThreadAndChunkOfPrograms)
{
    const std::string library = exportDesign("Programs", writeProgramDesign(8));
    ASSERT_FALSE(HasFailure());
    const std::string changes =
        "100 read program\n600 program 5\n1100 read program\n1200 program 8\n1300 read program\n";
    writeText(folder.file("changes.txt"), changes);
    for (const std::string thread : {"control", "audio"})
    {
        SCOPED_TRACE(thread);
        const ToolRun run =
            kshost("run " + quoted(library) + " --frames 2048 --changes " +
                   quoted(folder.file("changes.txt")) + (thread == "audio" ? " --changes-on-audio" : ""));
        ASSERT_EQ(run.status, 0) << run.output;
        // Program numbers only: the names are the design's business. A program past the count is ignored.
        std::vector<std::string> reads;
        for (const std::string& line : linesStarting(run.output, {"read ", "final program"}))
            reads.push_back(line.substr(0, line.find(" \"")) + line.substr(line.rfind('"') + 1));
        EXPECT_EQ(reads,
                  (std::vector<std::string>{"read 100 program 0 " + thread, "read 1100 program 5 " + thread,
                                            "read 1300 program 5 " + thread, "final program 5"}))
            << run.output;
    }
    const ToolRun moved =
        kshost("chunk " + quoted(library) + " --frames 2048 --changes " + quoted(folder.file("changes.txt")));
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_EQ(linesStarting(moved.output, {"chunk same"}), std::vector<std::string>{"chunk same: yes"})
        << moved.output;
}

TEST_F(KshostPlugin, FeedbackDesignIsReportedAndPlaysSilence)
{
    const std::string library = placeDesign("Loop", writeFeedbackDesign());
    const std::string out = folder.file("loop.wav");
    const ToolRun run =
        kshost("run " + quoted(library) + " --in ramp --frames 4096 --block 512 --out " + quoted(out));
    ASSERT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("This patch contains a FEEDBACK path (highlighed in red), Please remove."),
              std::string::npos)
        << run.output;
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.frames(), 4096u);
    EXPECT_TRUE(std::all_of(audio.samples.begin(), audio.samples.end(), [](float v) { return v == 0.0f; }));
}

// As a new user would: a design with a "Step Sequencer" on the main MIDI output, exported and run
// by the host, sends Start, a clock every 918 or 919 samples at 120 bpm, and its notes.
TEST_F(KshostPlugin, StepSequencerPlaysIntoTheHost)
{
    const std::string library = exportDesign("Steps", ks::test::writeStepSequencerDesign({60, 62, -1, 64}));
    const ToolRun run = kshost("run " + quoted(library) + " --frames 20000 --block 512");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = linesStarting(run.output, {"midi "});
    ASSERT_FALSE(lines.empty()) << run.output;
    EXPECT_EQ(lines[0].rfind("midi 0 FA", 0), 0u) << lines[0];
    std::vector<long> clocks;
    std::vector<std::string> notes;
    for (const std::string& line : lines)
    {
        const size_t time = line.find(' ') + 1;
        const size_t bytes = line.find(' ', time) + 1;
        const long at = std::stol(line.substr(time, bytes - time - 1));
        const std::string message = line.substr(bytes, line.rfind(' ') - bytes);
        if (message == "F8") clocks.push_back(at);
        if (message.rfind('8', 0) == 0 || message.rfind('9', 0) == 0)
            notes.push_back(std::to_string(at) + " " + message);
    }
    ASSERT_GE(clocks.size(), 20u);
    EXPECT_EQ(clocks[0], 0);
    for (size_t i = 1; i < clocks.size(); ++i)
        EXPECT_TRUE(clocks[i] - clocks[i - 1] == 918 || clocks[i] - clocks[i - 1] == 919) << i;
    const std::vector<std::string> want = {
        "0 90 3C 64",
        std::to_string(clocks[5]) + " 80 3C 64",
        std::to_string(clocks[6]) + " 90 3E 64",
        std::to_string(clocks[11]) + " 80 3E 64",
        std::to_string(clocks[18]) + " 90 40 64",
    };
    notes.resize(std::min(notes.size(), want.size()));
    EXPECT_EQ(notes, want) << run.output;
}
