// End to end: designs with a "MIDI Recorder" behind the host's MIDI input and a "MIDI Player" in
// front of the host's MIDI output, exported into the plug-in library and run by the command-line
// host. The recording appears beside the library with every event at its millisecond however the
// host ends the run; the player's events come back to the host at the file reader's sample times.

#include "MidiFileKit.h"
#include "WaveKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ks::test
{
namespace
{
/// A phrase over two tracks with a tempo change, on several channels.
std::vector<uint8_t> phrase()
{
    std::vector<MidiWriteEvent> first{midiTempoEvent(0, 500000), midiTempoEvent(192, 400000)};
    std::vector<MidiWriteEvent> second;
    for (int i = 0; i < 24; ++i)
    {
        const auto tick = uint64_t(i * 29);
        (i % 2 ? first : second)
            .push_back({tick, {uint8_t(0x90 | (i % 4)), uint8_t(48 + i), uint8_t(i % 5 ? 80 : 0)}});
        if (i % 6 == 0) second.push_back({tick + 3, {uint8_t(0xC0 | (i % 4)), uint8_t(i)}});
    }
    return midiFile(96, {first, second});
}

/// The file's channel messages as the host's transcript shows them, at the reader's times.
std::vector<std::string> transcriptLines(const std::vector<uint8_t>& file)
{
    MidiSequence s;
    std::string error;
    EXPECT_TRUE(parseMidiFile(file, 44100.0, s, error)) << error;
    std::vector<std::string> out;
    for (const MidiFileEvent& e : s.events)
    {
        std::string line = "midi " + std::to_string(e.sampleTime);
        for (uint8_t byte : e.bytes)
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            line += hex;
        }
        out.push_back(line + " audio");
    }
    return out;
}

TEST(MidiFilePlugin, RecordsTheHostsMidiBesideTheLibraryHoweverTheRunEnds)
{
    TempFolder folder;
    const std::string library =
        exportDesign(folder, writeMidiFileDesign("MIDI Recorder", u"take", false), "recorder");
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> song = phrase();
    writeBytes(folder.file("song.mid"), song);
    MidiSequence played;
    std::string error;
    ASSERT_TRUE(parseMidiFile(song, 44100.0, played, error)) << error;
    for (const char* options : {"", " --no-suspend", " --offline"})
    {
        SCOPED_TRACE(options);
        std::filesystem::remove(folder.file("take.mid"));
        const ToolRun run =
            runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " --midi " +
                          quoted(folder.file("song.mid")) + " --block 512" + options);
        ASSERT_EQ(run.status, 0) << run.output;
        MidiSequence recorded;
        ASSERT_TRUE(parseMidiFile(readBytes(folder.file("take.mid")), 44100.0, recorded, error)) << error;
        // The engine starts with all notes off on its MIDI input.
        ASSERT_FALSE(recorded.events.empty());
        EXPECT_EQ(recorded.events[0].bytes, (std::vector<uint8_t>{0xB0, 0x7B, 0x00}));
        EXPECT_EQ(recorded.events[0].tick, 0u);
        recorded.events.erase(recorded.events.begin());
        ASSERT_EQ(recorded.events.size(), played.events.size());
        for (size_t i = 0; i < played.events.size(); ++i)
        {
            std::vector<uint8_t> bytes = played.events[i].bytes;
            if ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0) bytes[0] = uint8_t(0x80 | (bytes[0] & 0x0F));
            EXPECT_EQ(recorded.events[i].bytes, bytes) << i;
            EXPECT_EQ(recorded.events[i].tick, uint64_t(played.events[i].sampleTime) * 1000 / 44100) << i;
        }
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
    }
}

TEST(MidiFilePlugin, PlaysAFileBesideTheLibraryToTheHost)
{
    TempFolder folder;
    const std::string library =
        exportDesign(folder, writeMidiFileDesign("MIDI Player", u"song", true), "player");
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> song = phrase();
    writeBytes(folder.file("song.mid"), song);
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                      " --frames 150000 --block 500");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> channel;
    for (const std::string& line : linesStarting(run.output, {"midi "}))
        if (line.find(" F8 ") == std::string::npos && line.find(" FA ") == std::string::npos &&
            line.find(" FC ") == std::string::npos)
            channel.push_back(line);
    EXPECT_EQ(channel, transcriptLines(song));
}
} // namespace
} // namespace ks::test
