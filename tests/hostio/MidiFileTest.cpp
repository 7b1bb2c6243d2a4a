// Standard MIDI Files: a hand-written file read and written back byte for byte, sample times
// through tempo maps and SMPTE divisions, tracks merged in order, and damaged files refused.
#include "platform/sys/MidiFile.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ks::test::bytesFromHex;
using Bytes = std::vector<uint8_t>;

// Format 0, 96 ticks per quarter note: a note on, a note off as a running-status note on with
// velocity 0, a second note on, a system-exclusive message, the end of the track.
const char* const kSmallFile = "4d546864 00000006 0000 0001 0060"
                               "4d54726b 00000016"
                               "00 90 3c 64 | 60 3c 00 | 00 40 64 | 00 f0 05 7e 7f 09 01 f7 | 00 ff 2f 00";

// These are the events of kSmallFile as the encoder takes them: ticks are absolute, so the file's
// deltas 0, 96, 0, 0 become 0, 96, 96, 96. Status bytes are written out, the sysex length byte 05
// is left out, and the end of the track isn't listed because the encoder adds it.
std::vector<ks::MidiWriteEvent> smallFileEvents()
{
    return {{0, {0x90, 0x3C, 0x64}},
            {96, {0x90, 0x3C, 0x00}},
            {96, {0x90, 0x40, 0x64}},
            {96, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}};
}

// A failed parse is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The test then goes on with whatever the sequence holds, so callers must check its sizes
// with ASSERT before they index into it.
ks::MidiSequence parse(const Bytes& image, double rate = 44100.0)
{
    ks::MidiSequence sequence;
    std::string error;
    EXPECT_TRUE(ks::parseMidiFile(image, rate, sequence, error)) << error;
    return sequence;
}

// No format number is passed. The tests here expect one track to come out as format 0 and two
// tracks as format 1.
Bytes fileOf(uint16_t division, const std::vector<std::vector<ks::MidiWriteEvent>>& tracks, bool running = false)
{
    Bytes image;
    std::string error;
    EXPECT_TRUE(ks::encodeMidiFile(division, tracks, running, image, error)) << error;
    return image;
}
} // namespace

TEST(MidiFileRead, HandWrittenFileWithRunningStatusAndSysex)
{
    const ks::MidiSequence s = parse(bytesFromHex(kSmallFile));
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.tracks, 1u);
    EXPECT_EQ(s.division, 96);
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
    // The file stores this event as the two bytes 3c 00, and the reader must put the running
    // status 0x90 back in front. Velocity 0 stays a note on and isn't rewritten to 0x80.
    EXPECT_EQ(s.events[1].bytes, (Bytes{0x90, 0x3C, 0x00}));
    EXPECT_EQ(s.events[2].bytes, (Bytes{0x90, 0x40, 0x64}));
    // The length byte 05 counts 7e to f7 and is dropped, while the leading F0 is kept as part of
    // the message.
    EXPECT_EQ(s.events[3].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(s.events[0].kind, ks::MidiFileEventKind::channel);
    EXPECT_EQ(s.events[3].kind, ks::MidiFileEventKind::sysex);
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ(s.events[i].tick, 96u);
        EXPECT_EQ(s.events[i].sampleTime, 22050); // one quarter note at 120 bpm
    }
    // The end-of-track event is listed with the metas, apart from the four playable events. It has
    // delta 0, so the sequence ends at tick 96 with the last event.
    ASSERT_EQ(s.metas.size(), 1u);
    EXPECT_EQ(s.metas[0].type, 0x2F);
    EXPECT_EQ(s.endTick, 96u);
    EXPECT_EQ(s.endSample, 22050);
}

TEST(MidiFileWrite, ReproducesTheHandWrittenFileAndVariableLengths)
{
    Bytes image;
    std::string error;
    // Running status has to be on here, since the hand-written file leaves out the second and
    // third 0x90.
    ASSERT_TRUE(ks::encodeMidiFile(96, {smallFileEvents()}, true, image, error)) << error;
    EXPECT_EQ(image, bytesFromHex(kSmallFile));

    // Without running status every event keeps its status byte; both read back the same.
    const Bytes plain = fileOf(96, {smallFileEvents()}, false);
    EXPECT_EQ(plain.size(), image.size() + 2); // two statuses written again
    const ks::MidiSequence a = parse(plain);
    const ks::MidiSequence b = parse(image);
    ASSERT_EQ(a.events.size(), b.events.size());
    for (size_t i = 0; i < a.events.size(); ++i)
        EXPECT_EQ(a.events[i].bytes, b.events[i].bytes);

    // A delta is written in groups of 7 bits, highest first, with the top bit set on each byte but
    // the last. So 1000 = 7 * 128 + 104 gives 87 68. The cases sit on the edges: 127 is the last
    // one-byte value, 128 the first of two bytes, 0x3FFF the last of two, and 0x0FFFFFFF the last
    // that fits in four.
    struct Case
    {
        uint64_t tick;
        const char* delta;
    } cases[] = {{0, "00"}, {127, "7f"}, {128, "81 00"}, {1000, "87 68"}, {0x3FFF, "ff 7f"}, {0x0FFFFFFF, "ff ff ff 7f"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tick);
        Bytes chunk;
        // With a single event counted from tick 0, its delta equals its tick.
        ASSERT_TRUE(ks::encodeMidiTrack({{c.tick, {0xC0, 0x05}}}, false, chunk, error)) << error;
        // The end of the track follows at the same tick, so its delta is 0.
        const Bytes body(chunk.begin() + 8, chunk.end());
        // The eight bytes cut off the front are the chunk's id and length. What remains is the
        // delta, the program change and the end of the track.
        EXPECT_EQ(body, bytesFromHex(std::string(c.delta) + " c0 05 00 ff 2f 00"));
    }
}

TEST(MidiFileRead, TempoMapTimesEventsExactly)
{
    // 96 ticks per quarter note at 44100 Hz: 229.6875 samples per tick at 120 bpm; from tick 96 on,
    // 60 bpm (1,000,000 microseconds per quarter note).
    std::vector<ks::MidiWriteEvent> events = {ks::midiTempoEvent(96, 1000000)};
    // The tempo event for tick 96 stands ahead of the notes for ticks 1 and 3, so this list is not
    // in tick order. The test relies on the encoder to order events by tick before it forms
    // deltas.
    for (uint64_t tick : {1u, 3u, 96u, 97u, 192u})
        events.push_back({tick, {0x90, 0x3C, 0x40}});
    const ks::MidiSequence s = parse(fileOf(96, {events}));
    // Sample times are rounded down, and from the exact product rather than tick by tick. Tick 1
    // is 229.6875 and gives 229. Tick 3 is 689.0625 and gives 689, where adding up 229 three times
    // would give 687. After the tempo change a tick lasts 459.375 samples, so tick 97 is 22050 +
    // 459.375, giving 22509, and tick 192 is 22050 + 44100.
    struct Case
    {
        uint64_t tick;
        int64_t sample;
    } expected[] = {{1, 229}, {3, 689}, {96, 22050}, {97, 22509}, {192, 66150}};
    ASSERT_EQ(s.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].tick);
        EXPECT_EQ(s.events[i].tick, expected[i].tick);
        EXPECT_EQ(s.events[i].sampleTime, expected[i].sample);
    }
    // The file sets no tempo at tick 0, so the first entry is the default of 500000 microseconds
    // per quarter note, 120 bpm. The second records the sample at which its tempo starts, from
    // which later ticks are counted.
    ASSERT_EQ(s.tempoMap.size(), 2u);
    EXPECT_EQ(s.tempoMap[0].microsPerQuarter, 500000u);
    EXPECT_EQ(s.tempoMap[1].tick, 96u);
    EXPECT_EQ(s.tempoMap[1].sampleTime, 22050);
    EXPECT_EQ(s.tempoMap[1].microsPerQuarter, 1000000u);

    // A rate that is not a whole number goes through the other arithmetic and agrees.
    const ks::MidiSequence odd = parse(fileOf(96, {events}), 44100.5);
    EXPECT_EQ(odd.events[2].sampleTime, 22050); // 22050.25
    // Rounding to the nearest sample would give 66151 here, so this value shows that the
    // fractional rate is rounded down as well.
    EXPECT_EQ(odd.events[4].sampleTime, 66150); // 66150.75
}

TEST(MidiFileRead, TempoInAnotherTrackAndTracksMergedInOrder)
{
    // Format 1: the tempo track holds 240 bpm from tick 0; both tracks have an event at tick 48.
    const std::vector<ks::MidiWriteEvent> tempoTrack = {ks::midiTempoEvent(0, 250000), {48, {0xB0, 0x07, 0x64}}};
    // The note on and note off share tick 48, so their order in the track is all that tells them
    // apart. A merge that swapped them would leave the note sounding.
    const std::vector<ks::MidiWriteEvent> notes = {{48, {0x91, 0x3C, 0x64}}, {48, {0x81, 0x3C, 0x00}}};
    // The tempo stands in the first track but must time the second as well: 48 ticks are one
    // quarter note, and 0.25 s at 48000 Hz is sample 12000.
    const ks::MidiSequence s = parse(fileOf(48, {tempoTrack, notes}), 48000.0);
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.tracks, 2u);
    ASSERT_EQ(s.events.size(), 3u);
    // At equal ticks the earlier track comes first, and within a track the file's order is kept.
    EXPECT_EQ(s.events[0].bytes, (Bytes{0xB0, 0x07, 0x64}));
    // Tracks are numbered from 0 in events, but from 1 in the error messages tested further down.
    EXPECT_EQ(s.events[0].track, 0u);
    EXPECT_EQ(s.events[1].bytes, (Bytes{0x91, 0x3C, 0x64}));
    EXPECT_EQ(s.events[2].bytes, (Bytes{0x81, 0x3C, 0x00}));
    for (const auto& e : s.events)
        EXPECT_EQ(e.sampleTime, 12000); // a quarter note at 240 bpm is 0.25 s
}

TEST(MidiFileRead, SmpteDivisions)
{
    // The high byte of an SMPTE division is the negated frame rate and the low byte the ticks per
    // frame. 0xE728 is -25 and 40, which makes 1000 ticks a second, so tick 1 at 44100 Hz is 44.1,
    // rounded down to 44. 0xE3 is -29 and means 30000/1001 frames a second: 120 ticks at 4 per
    // frame are 30 frames or 1.001 s, which is 48048 samples at 48000 Hz.
    struct Case
    {
        const char* name;
        uint16_t division;
        double rate;
        uint64_t tick;
        int64_t sample;
    } cases[] = {
        {"25 fps x 40: milliseconds", 0xE728, 44100.0, 1000, 44100},
        {"25 fps x 40, one tick", 0xE728, 44100.0, 1, 44},
        {"29.97 fps x 4", 0xE304, 48000.0, 120, 48048},
        {"24 fps x 2", 0xE802, 48000.0, 48, 48000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A tempo event changes nothing under SMPTE timing.
        const ks::MidiSequence s =
            parse(fileOf(c.division, {{ks::midiTempoEvent(0, 100000), {c.tick, {0x90, 0x3C, 0x40}}}}), c.rate);
        ASSERT_EQ(s.events.size(), 1u);
        EXPECT_TRUE(s.isSmpte());
        EXPECT_EQ(s.events[0].sampleTime, c.sample);
        EXPECT_TRUE(s.tempoMap.empty());
    }
}

TEST(MidiFileRead, EscapesUnknownChunksAndTrailingBytes)
{
    // An F7 escape keeps its raw bytes; a chunk of another id between header and track is skipped;
    // bytes after the end-of-track event are not read as events.
    const Bytes image = bytesFromHex("4d546864 00000006 0000 0001 0060"
                                     "58595a31 00000002 0102"
                                     "4d54726b 0000000c 00 f7 02 f8 fa | 00 ff 2f 00 | 05 06 07");
    // The declared track length of 12 covers the trailing 05 06 07 too, so it's the end-of-track
    // event that must stop the reader. Reading on would take 05 as a delta and then fail on the
    // data byte 06.
    const ks::MidiSequence s = parse(image);
    ASSERT_EQ(s.events.size(), 1u);
    // Unlike the F0 of a system-exclusive message, the F7 that introduces an escape is not part of
    // the bytes handed on.
    EXPECT_EQ(s.events[0].bytes, (Bytes{0xF8, 0xFA}));
    EXPECT_EQ(s.events[0].kind, ks::MidiFileEventKind::escape);
}

TEST(MidiFileRead, RefusesDamagedFiles)
{
    // This ends with the id "MTrk", and cases built on it go on with the track length. The header
    // chunk takes 14 bytes, the id and length 8 more, so track data starts at byte 22.
    const std::string header = "4d546864 00000006 0000 0001 0060 4d54726b ";
    // Byte positions in the messages count from 0 at the start of the file. In "data byte first"
    // the delta is byte 22 and the offending 3c is byte 23. For a tempo event the position lies
    // just past its data: with three data bytes at 26 to 28, a tempo of 0 is reported at 29. In
    // the last case the sysex has cancelled the running status 0x90, so the 3c at byte 31 has no
    // status to use.
    struct Case
    {
        const char* name;
        std::string hex;
        const char* message;
    } cases[] = {
        {"empty", "", "not a Standard MIDI File (no \"MThd\" header)"},
        {"RIFF", "52494646 00000000", "not a Standard MIDI File (no \"MThd\" header)"},
        {"short header", "4d546864 00000004 0000 0001", "the header chunk is too short (4 bytes)"},
        {"cut header", "4d546864 00000006 0000 00", "the file ends inside the header chunk"},
        {"format 2", "4d546864 00000006 0002 0001 0060", "MIDI file format 2 is not supported (only 0 and 1)"},
        {"no tracks", "4d546864 00000006 0000 0000 0060", "the header announces no tracks"},
        {"division 0", "4d546864 00000006 0000 0001 0000", "a division of 0 ticks per quarter note"},
        {"SMPTE 26 fps", "4d546864 00000006 0000 0001 e628",
         "an SMPTE division of 26 frames per second and 40 ticks per frame is not supported"},
        {"missing track", "4d546864 00000006 0001 0002 0060 4d54726b 00000004 00ff2f00",
         "the header announces 2 tracks, the file holds 1"},
        {"track past the end", header + "00000010 00 ff 2f 00",
         "track 1 runs past the end of the file (16 bytes declared, 4 present)"},
        {"data byte first", header + "00000003 00 3c 64", "track 1 at byte 23: a data byte (0x3C) without a running status"},
        {"status in data", header + "00000004 00 90 3c 80", "track 1 at byte 25: the status byte 0x80 where a data byte belongs"},
        {"long delta", header + "00000005 81 81 81 81 00", "track 1 at byte 26: a delta time longer than 4 bytes"},
        {"cut channel message", header + "00000003 00 90 3c", "track 1 at byte 25: the track ends inside a channel message"},
        {"sysex past track", header + "00000004 00 f0 05 7e",
         "track 1 at byte 25: a system-exclusive event runs past the end of the track"},
        {"meta past track", header + "00000004 00 ff 01 09", "track 1 at byte 26: a meta event runs past the end of the track"},
        {"tempo of 0", header + "00000007 00 ff 51 03 00 00 00", "track 1 at byte 29: a tempo of 0 microseconds per quarter note"},
        {"tempo of 2 bytes", header + "00000006 00 ff 51 02 07 a1", "track 1 at byte 28: a tempo event of 2 bytes"},
        {"system common status", header + "00000003 00 f2 00", "track 1 at byte 23: the status byte 0xF2, which a file may not hold"},
        {"ends after a delta", header + "00000009 00 90 3c 64 00 f0 01 f7 00",
         "track 1 at byte 31: the track ends after a delta time"},
        {"running status after sysex", header + "0000000b 00 90 3c 64 00 f0 01 f7 00 3c 00",
         "track 1 at byte 31: a data byte (0x3C) without a running status"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::MidiSequence s;
        std::string error;
        EXPECT_FALSE(ks::parseMidiFile(bytesFromHex(c.hex), 44100.0, s, error));
        EXPECT_EQ(error, c.message);
        // A refused file leaves no events behind, even where whole ones came before the damage, as
        // the note on does in "ends after a delta".
        EXPECT_TRUE(s.events.empty());
    }
}

TEST(MidiFileRead, EveryTruncationIsRefusedWithAReason)
{
    const Bytes image = bytesFromHex(kSmallFile);
    // The loop stops one short of the whole image of 44 bytes. A cut inside the track data leaves
    // fewer than the 22 bytes its chunk declares, so even a cut between two events is refused.
    for (size_t n = 0; n < image.size(); ++n)
    {
        SCOPED_TRACE(n);
        ks::MidiSequence s;
        std::string error;
        EXPECT_FALSE(ks::parseMidiFile(Bytes(image.begin(), image.begin() + ptrdiff_t(n)), 44100.0, s, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(MidiFileWrite, RefusesEventsAFileCannotHold)
{
    // Events are counted from 1 in the messages. The far delta is 0x10000000, one more than four
    // groups of 7 bits can hold, and its event bytes are valid so that the delta alone is at
    // fault.
    struct Case
    {
        const char* name;
        ks::MidiWriteEvent event;
        const char* message;
    } cases[] = {
        {"no status", {0, {0x3C, 0x64}}, "event 1 at tick 0: does not start with a status byte"},
        {"short note on", {0, {0x90, 0x3C}}, "event 1 at tick 0: a channel message of 2 bytes"},
        {"data above 0x7F", {0, {0x90, 0x3C, 0x80}}, "event 1 at tick 0: a data byte above 0x7F"},
        {"clock", {0, {0xF8}}, "event 1 at tick 0: the status byte 0xF8 cannot be stored in a file"},
        {"far delta", {0x10000000, {0xC0, 0x01}}, "event 1 at tick 268435456: the delta time does not fit in 4 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes chunk;
        std::string error;
        EXPECT_FALSE(ks::encodeMidiTrack({c.event}, false, chunk, error));
        EXPECT_EQ(error, c.message);
    }
    Bytes image;
    std::string error;
    // The first track is valid and the second holds a lone status byte, so the message must name
    // track 2 and then carry the reason given for the event.
    EXPECT_FALSE(ks::encodeMidiFile(96, {{{0, {0xC0, 0x01}}}, {{0, {0x90}}}}, false, image, error));
    EXPECT_EQ(error, "track 2: event 1 at tick 0: a channel message of 1 bytes");
}

TEST(MidiFileRead, TolerantReadingEndsABrokenTrackAfterItsLastWholeEvent)
{
    // Two tracks are announced although most cases hold one. Tolerant reading accepts the
    // mismatch, and the track count expected below is the number found in the file.
    const std::string header = "4d546864 00000006 0000 0002 0060 ";
    // A broken event contributes neither its bytes nor its delta: in the first case the cut note
    // on would fall at tick 96, yet the end stays at 0. The declared length still leads to the
    // next track after an overlong delta, and the end tick is then the later of 16 and 32. A tempo
    // of 0 is passed over without ending its track, so the note after it is read.
    struct Case
    {
        const char* name;
        std::string hex;
        std::vector<Bytes> events;
        uint32_t tracks;
        uint64_t endTick;
        // Cases that leave this out expect 0 unknown chunks.
        uint32_t unknownChunks = 0;
    } cases[] = {
        {"cut channel message", header + "4d54726b 00000007 00 90 3c 64 | 60 90 3c", {{0x90, 0x3C, 0x64}}, 1, 0},
        {"track past the end of the file", header + "4d54726b 00000100 00 90 3c 64 | 60 80 3c 00",
         {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, 1, 96},
        {"delta over 4 bytes, then the next track",
         header + "4d54726b 00000009 10 90 3c 64 | 81 81 81 81 00 4d54726b 00000004 20 c0 05 00",
         {{0x90, 0x3C, 0x64}, {0xC0, 0x05}}, 2, 32},
        {"data byte after a meta event", header + "4d54726b 00000007 00 ff 01 00 | 00 3c 64", {}, 1, 0},
        {"tempo of 0 left out", header + "4d54726b 0000000b 00 ff 51 03 00 00 00 | 00 90 3c 64",
         {{0x90, 0x3C, 0x64}}, 1, 0},
        {"format 2 and unknown chunks", "4d546864 00000006 0002 0001 0060 58595a31 00000000 4d54726b 00000003 00 c0 05",
         {{0xC0, 0x05}}, 1, 0, 1},
        {"no tracks", "4d546864 00000006 0000 0000 0060", {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::MidiSequence s;
        std::string error;
        ASSERT_TRUE(ks::parseMidiFile(bytesFromHex(c.hex), 44100.0, s, error, ks::MidiReadMode::tolerant)) << error;
        std::vector<Bytes> events;
        for (const ks::MidiFileEvent& e : s.events)
            events.push_back(e.bytes);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(s.tracks, c.tracks);
        EXPECT_EQ(s.endTick, c.endTick);
        EXPECT_EQ(s.unknownChunks, c.unknownChunks);
        // Even with no tracks, or with the tempo of 0 left out, the map holds the default entry
        // for 120 bpm.
        EXPECT_TRUE(s.tempoMap.size() == 1 && s.tempoMap[0].microsPerQuarter == 500000u);
    }
    // Still refused: not a MIDI file, and a division of 0.
    for (const char* hex : {"52494646 00000000", "4d546864 00000006 0000 0001 0000"})
    {
        // A division of 0 gives ticks no length, so no event could be given a sample time in
        // either reading mode.
        ks::MidiSequence s;
        std::string error;
        EXPECT_FALSE(ks::parseMidiFile(bytesFromHex(hex), 44100.0, s, error, ks::MidiReadMode::tolerant)) << hex;
    }
}
