// "MIDI Player": tick timing against the file reader's sample times (tempo pin, tempo events, SMPTE
// divisions), clock, start, stop and loop, the messages it sends as the file stores them, the
// messages it shows, damaged files played under a bound on its steps, and no allocation while it
// plays.

#include "MidiFileKit.h"

#include "support/AllocationCounter.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ks::test
{
namespace
{
using Bytes = std::vector<uint8_t>;

// A format 0 header with one track and a division of 0x60, 96 ticks a quarter; each test that uses
// it appends its own chunks, with their lengths, as hex.
const std::string kHeader96 = "4d546864 00000006 0000 0001 0060 ";

/// Runs a player of `file` for `samples` samples at 44.1 kHz (or `rate`).
struct Played
{
    // The whole run happens in the constructor, so a test only inspects what was heard. Block size
    // is 128, and the player has to be in the graph before the engine starts.
    explicit Played(const Bytes& file, const MidiPlayerSettings& s = {}, int samples = 44100,
                    float rate = 44100.0f)
        : engine(128, rate)
    {
        rig = addMidiPlayer(engine, file, s);
        EXPECT_TRUE(engine.start());
        engine.run(samples);
    }
    std::vector<std::string> messages() const { return messageTexts(engine.host); }

    // The rig's pointers are read after the run, so the engine they belong to lives as long as the
    // rig.
    TestEngine engine;
    MidiPlayerRig rig;
};

TEST(MidiPlayer, ClockAndTicksOfDivision96At120Bpm)
{
    // At 120 bpm a quarter is 22,050 samples, so tick 96 falls there and one of the 24 clocks in a
    // quarter lasts 918.75. The note at tick 960 (sample 220,500) lies beyond the run and keeps
    // the file from ending in it.
    const Bytes file =
        midiFile(96, {{{0, {0x90, 0x3C, 0x64}}, {96, {0x90, 0x3C, 0x00}}, {960, {0x90, 0x40, 0x64}}}});
    Played p(file, {}, 50000);
    const std::vector<SampleTime> clocks = p.rig.out->timesOf({0xF8});
    ASSERT_GE(clocks.size(), 50u);
    // Each clock is floored from its exact time and not from the clock before, so the fraction
    // never builds up: 0, 918, 1837, 2756, 3675.
    for (size_t k = 0; k < clocks.size(); ++k)
        ASSERT_EQ(clocks[k], SampleTime(std::floor(double(k) * 918.75))) << "clock " << k;
    EXPECT_EQ(p.rig.out->timesOf({0x90, 0x3C, 0x00}), std::vector<SampleTime>{22050});
    // The clock and the events of tick 0 come before the start message, all at sample 0.
    ASSERT_GE(p.rig.out->heard.size(), 3u);
    EXPECT_EQ(p.rig.out->heard[0], (Heard{0, {0xF8}}));
    EXPECT_EQ(p.rig.out->heard[1], (Heard{0, {0x90, 0x3C, 0x64}}));
    EXPECT_EQ(p.rig.out->heard[2], (Heard{0, {0xFA}}));
    // 96 ticks divided by 24 clocks a quarter.
    EXPECT_EQ(p.rig.player->ClockInterval(), 4u);
}

/// Two tracks with notes at uneven ticks; the first changes tempo to whole-bpm values.
std::vector<std::vector<MidiWriteEvent>> unevenTracks(bool tempos)
{
    std::vector<MidiWriteEvent> first, second;
    // These divide 60,000,000 evenly (625,000 gives 96 bpm), so a tempo kept in thousandths of a
    // bpm loses nothing against the reader's microseconds.
    const uint32_t temposAt[] = {500000, 400000, 625000, 750000, 480000};
    uint64_t tick = 0;
    for (int i = 0; i < 30; ++i)
    {
        // Steps run from 1 to 23 ticks, so the first track never has two notes on one tick, while
        // the second track's controllers trail them by 0 to 4 ticks and make the player merge the
        // two.
        tick += uint64_t(1 + (i * 37) % 23);
        if (tempos && i % 8 == 3) first.push_back(midiTempoEvent(tick, temposAt[(i / 8) % 5]));
        first.push_back({tick, {uint8_t(0x90 | (i % 3)), uint8_t(40 + i), 100}});
        second.push_back({tick + uint64_t(i % 5), {0xB1, 7, uint8_t(i)}});
    }
    return {first, second};
}

// The reader is the reference for both times and bytes. An SMPTE division fixes the ticks per
// second: 0xE728 holds minus 25 in its high byte and 40 in its low one, so 1,000 ticks a second.
TEST(MidiPlayer, EveryEventLandsOnTheReadersSampleTime)
{
    struct Case
    {
        const char* name;
        uint16_t division;
        float rate;
        bool tempos;
    } cases[] = {
        {"96 per quarter, tempo events", 96, 44100.0f, true},
        {"480 per quarter at 48 kHz, tempo events", 480, 48000.0f, true},
        {"25 frames of 40 ticks", 0xE728, 44100.0f, true},
        {"29.97 frames of 80 ticks", 0xE350, 44100.0f, false},
        {"24 frames of 8 ticks at 96 kHz", 0xE808, 96000.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes file = midiFile(c.division, unevenTracks(c.tempos));
        MidiSequence expected;
        std::string error;
        ASSERT_TRUE(parseMidiFile(file, double(c.rate), expected, error)) << error;
        // The run below lasts three seconds; a longer file would fail the event count for a reason
        // that has nothing to do with timing.
        ASSERT_LT(expected.endSample, SampleTime(3 * c.rate));
        Played p(file, {}, int(3 * c.rate), c.rate);
        std::vector<Heard> played;
        // The start and stop messages are the player's own and not events of the file, so only
        // channel messages are compared.
        for (const Heard& h : p.rig.out->withoutClock())
            if (h.bytes[0] < 0xF0) played.push_back(h);
        ASSERT_EQ(played.size(), expected.events.size());
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ(played[i], (Heard{expected.events[i].sampleTime, expected.events[i].bytes}))
                << "event " << i;
    }
}

// The pin value times 100,000 is the tempo in thousandths of a bpm, so 1.2 gives 120,000. Results
// are held between 10 and 300 bpm, and a tempo event wins over the pin unless it is ignored.
TEST(MidiPlayer, TempoFromThePinAndTheFile)
{
    struct Case
    {
        const char* name;
        float volts;
        bool tempoEvent; // 500,000 microseconds at tick 0
        bool ignore;
        int64_t milliBpm;
    } cases[] = {
        {"the pin's 12 V", 1.2f, false, false, 120000},
        {"a tempo event over the pin", 1.0f, true, false, 120000},
        {"a tempo event ignored", 1.0f, true, true, 100000},
        {"5 bpm clamped", 0.05f, false, false, 10000},
        {"400 bpm clamped", 4.0f, false, false, 300000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The note off at tick 9600 is far outside the 256 samples run, so the tempo is read while
        // the file still plays.
        std::vector<MidiWriteEvent> track{{0, {0x90, 0x3C, 0x64}}, {9600, {0x80, 0x3C, 0x00}}};
        // Placed ahead of the note, so that the tempo is the first event of tick 0.
        if (c.tempoEvent) track.insert(track.begin(), midiTempoEvent(0, 500000));
        MidiPlayerSettings s;
        s.tempoVolts = c.volts;
        s.ignoreTempo = c.ignore;
        Played p(midiFile(96, {track}), s, 256);
        EXPECT_EQ(p.rig.player->TempoMilliBpm(), c.milliBpm);
    }
}

// The file lasts 1,000 quarters, so it is still playing when the pin changes and for the rest of
// the run.
TEST(MidiPlayer, ATempoChangeOnThePinAppliesFromThere)
{
    TestEngine e;
    MidiPlayerRig rig =
        addMidiPlayer(e, midiFile(96, {{{0, {0x90, 0x3C, 0x64}}, {96000, {0x80, 0x3C, 0x00}}}}));
    ASSERT_TRUE(e.start());
    e.run(4096);
    rig.tempo->Set(1.5f);
    e.run(8192);
    EXPECT_EQ(rig.player->TempoMilliBpm(), 150000);
    // At 150 bpm a clock (4 ticks of 96 per quarter) lasts 735 samples.
    const std::vector<SampleTime> clocks = rig.out->timesOf({0xF8});
    ASSERT_GE(clocks.size(), 3u);
    // A quarter at 150 bpm is 17,640 samples, and a 24th of that is exactly 735, so no rounding
    // can shift the difference. The last two clocks are used because earlier pairs may lie before
    // the change or across it.
    EXPECT_EQ(clocks[clocks.size() - 1] - clocks[clocks.size() - 2], 735);
    EXPECT_TRUE(e.host.messages.empty());
}

TEST(MidiPlayer, SendsWhatTheFileStores)
{
    // Running status across a note on and note offs written as note ons of velocity 0; a
    // system-exclusive event; an escape, which goes out as stored.
    const Bytes file = bytesFromHex(kHeader96 + "4d54726b 0000001d"
                                                "00 90 3c 64 | 00 40 64 | 60 3c 00 | 00 40 00 |"
                                                "00 f0 05 7e 7f 09 01 f7 | 00 f7 02 f8 fa | 00 ff 2f 00");
    Played p(file);
    // Delta 0x60 is 96 ticks, hence 22,050. The system-exclusive event gets its F0 back and loses
    // its length byte, the escape loses both F7 and length, and a note on of velocity 0 is not
    // turned into a note off. The escape stays in the list although it begins with F8, since it is
    // no clock of the player's.
    const std::vector<Heard> expected{
        {0, {0x90, 0x3C, 0x64}},
        {0, {0x90, 0x40, 0x64}},
        {0, {0xFA}},
        {22050, {0x90, 0x3C, 0x00}},
        {22050, {0x90, 0x40, 0x00}},
        {22050, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {22050, {0xF8, 0xFA}},
        {22050, {0xFC}},
    };
    EXPECT_EQ(p.rig.out->withoutClock(), expected);
    EXPECT_TRUE(p.messages().empty());
}

TEST(MidiPlayer, StopsOnceAndKeepsTheClockOrLoops)
{
    const Bytes file = midiFile(96, {{{0, {0x90, 0x3C, 0x64}}, {96, {0x80, 0x3C, 0x40}}}});
    {
        Played p(file, {}, 44100);
        EXPECT_EQ(p.rig.out->timesOf({0xFC}), std::vector<SampleTime>{22050});
        const std::vector<SampleTime> clocks = p.rig.out->timesOf({0xF8});
        ASSERT_FALSE(clocks.empty());
        EXPECT_GT(clocks.back(), 43000); // the clock goes on after the stop
        // Without loop the first note must not come again after the stop.
        EXPECT_EQ(p.rig.out->timesOf({0x90, 0x3C, 0x64}), std::vector<SampleTime>{0});
    }
    {
        MidiPlayerSettings s;
        s.loop = true;
        // One pass lasts 22,050 samples, so 70,000 samples hold three full passes and the start of
        // a fourth at 66,150. Start is sent for the first pass only, and stop not at all.
        Played p(file, s, 70000);
        // Tick 0 plays again at the sample of the last event.
        EXPECT_EQ(p.rig.out->timesOf({0x90, 0x3C, 0x64}), (std::vector<SampleTime>{0, 22050, 44100, 66150}));
        EXPECT_EQ(p.rig.out->timesOf({0x80, 0x3C, 0x40}), (std::vector<SampleTime>{22050, 44100, 66150}));
        EXPECT_TRUE(p.rig.out->timesOf({0xFC}).empty());
        EXPECT_EQ(p.rig.out->timesOf({0xFA}), std::vector<SampleTime>{0});
    }
}

TEST(MidiPlayer, ReportsWhatItCannotPlay)
{
    const std::string cannot =
        "Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: song";
    Bytes tooLarge = midiFile(96, {{{0, {0x90, 0x3C, 0x64}}}});
    // The padding follows a file that would otherwise play, so only its size can be the reason for
    // the refusal.
    tooLarge.resize(size_t(ug_midi_player::kMaxFileBytes) + 1);
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<std::string> messages;
    } cases[] = {
        {"no file", {}, {cannot}},
        {"over 16 MiB", tooLarge, {cannot}},
        {"a RIFF file", bytesFromHex("52494646 04000000 57415645"), {"This is NOT a Standard MIDI File"}},
        {"division 0",
         bytesFromHex("4d546864 00000006 0000 0001 0000 4d54726b 00000004 00ff2f00"),
         {"This is NOT a Standard MIDI File"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Played p(c.file, {}, 2048);
        EXPECT_EQ(p.messages(), c.messages);
        // Not even a clock may go out for a refused file; a loaded one would have sent three
        // within 2,048 samples.
        EXPECT_TRUE(p.rig.out->heard.empty());
        EXPECT_FALSE(p.rig.player->Loaded());
    }
}

TEST(MidiPlayer, AnUnknownChunkAndANewFileNameAreReported)
{
    // The two bytes of the XYZ1 chunk are stepped over by its stated length, and the track behind
    // it must still play from sample 0.
    const Bytes file =
        bytesFromHex(kHeader96 + "58595a31 00000002 0102 4d54726b 00000008 00 90 3c 64 | 00 ff 2f 00");
    TestEngine e;
    MidiPlayerRig rig = addMidiPlayer(e, file);
    ASSERT_TRUE(e.start());
    e.run(1024);
    EXPECT_EQ(messageTexts(e.host),
              std::vector<std::string>{"We've hit (and skipped over) an UNKNOWN CHUNK\n"});
    EXPECT_EQ(rig.out->timesOf({0x90, 0x3C, 0x64}), std::vector<SampleTime>{0});
    // Changing the name during play only produces a message; the loaded file is kept until the
    // next start.
    TestEngine::setTextPin(rig.player, ug_midi_player::PN_FILE_NAME, u"other");
    e.run(256);
    EXPECT_EQ(messageTexts(e.host).back(), "Filename change will take effect next time you push 'Play'");
}

// Damage inside a track ends that track and the player still sends its stop, whereas a division of
// 0 refuses the whole file. The loops with nothing after tick 0 must stop too: repeating them
// would never advance the time.
TEST(MidiPlayer, DamagedFilesPlayUnderABoundOfSteps)
{
    // Each track holds a single note at its own tick, 0 to 59, so the player has to serve a
    // different track at every tick.
    std::vector<std::vector<MidiWriteEvent>> sixty;
    for (int t = 0; t < 60; ++t)
        sixty.push_back({{uint64_t(t), {uint8_t(0x90 | (t % 16)), uint8_t(t), 1}}});
    const std::string track = kHeader96 + "4d54726b ";
    struct Case
    {
        const char* name;
        Bytes file;
        bool loop;
        size_t notes; // note ons heard (status 0x9n)
        // Stop messages heard: 0 only for the refused file, 1 for the others, including those set
        // to loop.
        size_t stops;
    } cases[] = {
        {"division 0", bytesFromHex("4d546864 00000006 0000 0001 0000 4d54726b 00000004 00ff2f00"), false, 0,
         0},
        {"division 12",
         bytesFromHex("4d546864 00000006 0000 0001 000c 4d54726b 00000008 00 90 3c 64 | 0c ff 2f 00"), false,
         1, 1},
        {"tempo of 0", bytesFromHex(track + "0000000f 00 ff 51 03 00 00 00 | 00 90 3c 64 | 00 ff 2f 00"),
         false, 1, 1},
        {"loop with only tick 0", bytesFromHex(track + "00000008 00 90 3c 64 | 00 ff 2f 00"), true, 1, 1},
        {"truncated track", bytesFromHex(track + "00000007 00 90 3c 64 | 60 90 3c"), false, 1, 1},
        {"track longer than the file", bytesFromHex(track + "00000100 00 90 3c 64 | 60 90 3c"), false, 1, 1},
        {"delta over 4 bytes", bytesFromHex(track + "0000000d 00 90 3c 64 | 81 81 81 81 00 80 3c 00"), false,
         1, 1},
        {"60 tracks", midiFile(96, sixty), false, 60, 1},
        {"data byte after a meta event", bytesFromHex(track + "00000009 00 ff 01 00 | 00 3c 64 00"), false, 0,
         1},
        {"no tracks", bytesFromHex("4d546864 00000006 0001 0000 0060"), true, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiPlayerSettings s;
        s.loop = c.loop;
        Played p(c.file, s, 44100);
        size_t notes = 0;
        // Notes are counted by status alone, so a message cut off before its velocity, or data
        // bytes left without a status after a meta event, would show up here if sent.
        for (const Heard& h : p.rig.out->heard)
            notes += (h.bytes[0] & 0xF0) == 0x90;
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(p.rig.out->timesOf({0xFC}).size(), c.stops);
        // A second at 120 bpm: 48 clocks at 96 per quarter, 24 at 12 per quarter (a clock a tick).
        EXPECT_LE(p.rig.player->Steps(), 200u);
    }
    // Half a tick per clock cannot be kept in whole ticks, so 12 / 24 is raised to 1 and not cut
    // to 0, which would put every clock on the same tick.
    EXPECT_EQ(Played(bytesFromHex("4d546864 00000006 0000 0001 000c 4d54726b 00000004 00ff2f00"))
                  .rig.player->ClockInterval(),
              1u);
}

TEST(MidiPlayer, AllocatesNothingWhilePlaying)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    // Notes on every tick, with system-exclusive and tempo events among them, take the player
    // through each kind of event it handles.
    std::vector<MidiWriteEvent> dense;
    for (uint64_t tick = 0; tick < 4000; ++tick)
    {
        dense.push_back({tick, {0x90, uint8_t(tick % 128), 64}});
        if (tick % 50 == 0) dense.push_back({tick, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
        if (tick % 500 == 0) dense.push_back(midiTempoEvent(tick, 400000 + uint32_t(tick) * 10));
    }
    MidiPlayerSettings s;
    s.loop = true;
    TestEngine e(256);
    MidiPlayerRig rig = addMidiPlayer(e, midiFile(96, {dense}), s);
    // The listener counts messages but does not store them, since a growing list would itself
    // allocate inside the scope.
    rig.out->keep = false;
    ASSERT_TRUE(e.start());
    // One block runs before counting begins, which leaves the work of the first block out of the
    // measure.
    e.run(256);
    AllocationScope scope;
    e.run(256 * 400);
    EXPECT_EQ(scope.allocations(), 0u) << "first of " << scope.firstSize() << " bytes";
    // Shows that the player was busy: 102,400 samples are about 2.3 s, and 150 bpm gives 240 ticks
    // a second, so over 550 notes are due, and the tempo event at tick 500 is passed as well.
    EXPECT_GT(rig.out->count, 500u);
}
} // namespace
} // namespace ks::test
