// End to end: what becomes of a take that cannot be written whole. A design whose "Wave Recorder"
// records the host's inputs beside the exported plug-in is played by the command-line host. A take
// that fails part way (here at a file-size limit, as a full disk would stop it) never replaces the
// last complete take: it is kept beside it under a name of its own, and the message names both. A
// take a host that died left hidden is kept so when the recording starts again, its header then
// telling all that is on the file (a "MIDI Recorder"'s take too).

#include "MidiFileKit.h"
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

// A bounce: the host renders the whole take (4 s, its time limit, and on past it) faster than real
// time, on- or offline, while the file stops taking data part way (a disk filling up). However the
// host plays, the user is told once that the take stopped short, before the plug-in closes at the
// latest, and the last complete take is left as it was.
TEST(WaveRecorderTake, ATakeThatStopsShortInABounceIsSaidOnce)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, writeRecorderDesign(), "recorder");
    ASSERT_FALSE(HasFailure());
    const std::string take = folder.file("take.wav");
    ASSERT_EQ(takeTestPlay(library, 13230).status, 0);
    const std::vector<uint8_t> goodTake = readBytes(take);
    ASSERT_EQ(goodTake.size(), 52964u);

    const struct
    {
        const char* options;
        const char* kept;
    } rows[] = {{"", "take (incomplete).wav"},
                {" --offline", "take (incomplete 2).wav"},
                {" --real-time", "take (incomplete 3).wav"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.options);
        // Writes past 200 KiB fail (EFBIG) instead of ending the host.
        const ToolRun bounced =
            runPluginTool("prlimit --fsize=204800 sh -c 'trap \"\" XFSZ; exec \"$0\" \"$@\"' " +
                          std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                          " --frames 220500 --block 512 --in ramp" + row.options);
        ASSERT_EQ(bounced.status, 0) << bounced.output;
        EXPECT_EQ(readBytes(take), goodTake) << "the last complete take keeps its bytes";
        EXPECT_EQ(readBytes(folder.file(row.kept)).size(), 204800u);
        EXPECT_EQ(
            linesStarting(bounced.output, {"recorder.so: Wave Recorder : "}),
            std::vector<std::string>{"recorder.so: Wave Recorder : Error writing file : the take stopped "
                                     "short and is kept as " +
                                     folder.file(row.kept) + "; " + take + " is left as it was"})
            << bounced.output;
    }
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
/// `count` bytes counting up from `first`.
std::vector<uint8_t> takeTestCounting(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

std::vector<uint8_t> takeTestJoined(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What is on a left take decides its header: a wave take's sizes count its whole frames (a partial
// frame is cut off), a MIDI take's track ends after its last whole event, with an end of its own. A
// file that is no such take is left as it is.
TEST(WaveRecorderTake, ALeftTakesHeaderIsFittedToWhatIsOnTheFile)
{
    std::vector<uint8_t> wavHeader(kWavHeaderBytes);
    writeWavHeader(wavHeader.data(), 2, 44100, WavEncoding::pcm16, 0);
    std::vector<uint8_t> wavFitted(kWavHeaderBytes);
    writeWavHeader(wavFitted.data(), 2, 44100, WavEncoding::pcm16, 1000);
    std::vector<uint8_t> floatHeader(kWavHeaderBytes);
    writeWavHeader(floatHeader.data(), 1, 48000, WavEncoding::float32, 4);
    std::vector<uint8_t> floatFitted(kWavHeaderBytes);
    writeWavHeader(floatFitted.data(), 1, 48000, WavEncoding::float32, 12);
    std::vector<uint8_t> notCanonical = wavHeader;
    notCanonical[16] = 18; // a longer "fmt " chunk: not the header a recorder writes
    const std::vector<uint8_t> midiHeader = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                             1,   0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    const std::vector<uint8_t> notes = {0x00, 0x90, 0x3C, 0x64, 0x81, 0x00,
                                        0x80, 0x3C, 0x00, 0x05, 0xC0, 0x07};
    const std::vector<uint8_t> end = {0x00, 0xFF, 0x2F, 0x00};
    auto midiWithLength = [&](uint32_t length, const std::vector<uint8_t>& track)
    {
        std::vector<uint8_t> file = takeTestJoined(midiHeader, track);
        writeBe32(file.data() + 18, length);
        return file;
    };
    const struct
    {
        const char* name;
        bool (*fit)(const std::string&);
        std::vector<uint8_t> left;
        std::vector<uint8_t> kept; // empty: left as it was
    } rows[] = {
        {"wave, the header counting nothing, half a frame at the end", &fitWavHeaderToFile,
         takeTestJoined(wavHeader, takeTestCounting(1002)),
         takeTestJoined(wavFitted, takeTestCounting(1000))},
        {"wave of floats, the header behind", &fitWavHeaderToFile,
         takeTestJoined(floatHeader, takeTestCounting(12)),
         takeTestJoined(floatFitted, takeTestCounting(12))},
        {"wave that is whole", &fitWavHeaderToFile, takeTestJoined(wavFitted, takeTestCounting(1000)),
         takeTestJoined(wavFitted, takeTestCounting(1000))},
        {"wave header of another form",
         &fitWavHeaderToFile,
         takeTestJoined(notCanonical, takeTestCounting(8)),
         {}},
        {"MIDI, the length 0, the last event cut", &fitMidiTrackToFile,
         takeTestJoined(midiHeader, std::vector<uint8_t>(notes.begin(), notes.end() - 1)),
         midiWithLength(9 + 4, takeTestJoined(std::vector<uint8_t>(notes.begin(), notes.begin() + 9), end))},
        {"MIDI that is whole", &fitMidiTrackToFile, midiWithLength(16, takeTestJoined(notes, end)),
         midiWithLength(16, takeTestJoined(notes, end))},
        {"MIDI ended, bytes after its end", &fitMidiTrackToFile,
         midiWithLength(0, takeTestJoined(takeTestJoined(notes, end), {0x90, 0x3C})),
         midiWithLength(16, takeTestJoined(notes, end))},
        {"no MIDI file", &fitMidiTrackToFile, takeTestJoined(wavHeader, notes), {}},
    };
    TempFolder folder;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = folder.file("take (incomplete)");
        ASSERT_TRUE(writeBytes(path, row.left));
        EXPECT_EQ(row.fit(path), !row.kept.empty());
        EXPECT_EQ(readBytes(path), row.kept.empty() ? row.left : row.kept);
    }
}

// A host killed part way through a take (the file-size limit at its default action ends it as it
// writes past the limit): the take it left hidden is kept under a visible name when the recorder
// starts again, and its header tells all that is on the file, in whole frames (a MIDI take: every
// whole event, then its end), whatever the writer had counted before the host died.
TEST(WaveRecorderTake, ATakeOfAHostKilledPartWayTellsAllItsAudioOnceKept)
{
    TempFolder folder;
    // The wave take: the same ramp as a good take, as far as it got.
    {
        SCOPED_TRACE("wave");
        const std::string library = exportDesign(folder, writeRecorderDesign(), "recorder");
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(takeTestPlay(library, 13230).status, 0);
        const std::vector<uint8_t> goodTake = readBytes(folder.file("take.wav"));
        const ToolRun killed = takeTestPlay(library, 26460, "prlimit --fsize=20480 ");
        ASSERT_NE(killed.status, 0) << "the limit ends the host: " << killed.output;
        ASSERT_EQ(takeTestPlay(library, 4096).status, 0);

        const std::string kept = folder.file("take (incomplete).wav");
        const std::vector<uint8_t> partial = readBytes(kept);
        ASSERT_GT(partial.size(), 20480u - 4u) << "every whole frame on the file is kept";
        ASSERT_LE(partial.size(), 20480u);
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(kept, audio));
        EXPECT_EQ(audio.frames(), (partial.size() - 44u) / 4u);
        const std::vector<uint8_t> data = takeTestData(partial);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), goodTake.begin() + 44));
    }
    // The MIDI take: every note that reached the file whole.
    {
        SCOPED_TRACE("MIDI");
        const std::string library =
            exportDesign(folder, writeMidiFileDesign("MIDI Recorder", u"take", false), "midirecorder");
        ASSERT_FALSE(HasFailure());
        std::string notes;
        for (int i = 0; i < 4000; ++i)
            notes += std::to_string(i * 10) + (i % 2 ? " 80 3C 00\n" : " 90 3C 64\n");
        ASSERT_TRUE(writeText(folder.file("notes.txt"), notes));
        const ToolRun killed =
            runPluginTool("prlimit --fsize=4096 " + std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                          " --events " + quoted(folder.file("notes.txt")) + " --frames 44100 --block 512");
        ASSERT_NE(killed.status, 0) << "the limit ends the host: " << killed.output;
        ASSERT_EQ(takeTestPlay(library, 4096).status, 0);

        const std::vector<uint8_t> kept = readBytes(folder.file("take (incomplete).mid"));
        ASSERT_GE(kept.size(), 22u + 4u);
        EXPECT_EQ(readBe32(kept.data() + 18), kept.size() - 22u)
            << "the track's length is what is on the file";
        EXPECT_EQ(std::vector<uint8_t>(kept.end() - 4, kept.end()),
                  (std::vector<uint8_t>{0x00, 0xFF, 0x2F, 0x00}))
            << "and it ends as a track ends";
        // At most one event (of at most 7 bytes) was cut short by the limit, and the end added.
        EXPECT_GE(kept.size(), 4096u - 6u + 4u);
        EXPECT_LE(kept.size(), 4096u + 4u);
        MidiSequence recorded;
        std::string error;
        ASSERT_TRUE(parseMidiFile(kept, 44100.0, recorded, error)) << error;
        ASSERT_GT(recorded.events.size(), 900u);
        for (size_t i = 1; i < recorded.events.size(); ++i)
            EXPECT_EQ(recorded.events[i].bytes[1], 0x3C);
    }
}
} // namespace
} // namespace ks::test
