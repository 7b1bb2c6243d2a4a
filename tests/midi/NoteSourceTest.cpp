// The note source's MIDI decoding: channel filter, RPN 0 bend range, bend table, program change and
// bank select to every copy, hold pedals, all-notes-off, channel changes.

#include "MidiCvTestKit.h"

#include <gtest/gtest.h>

using namespace ks::test;
using Pin = ug_midi_to_cv::Pin;

// The select controllers 101 and 100 decide whether data entry (6, and 38 for its low byte)
// reaches the bend range. Each row replays messages on channel 1 and then reads the channel table.
TEST(NoteSource, RegisteredParameterZeroSetsTheChannelsBendRange)
{
    struct Row
    {
        const char* name;
        std::vector<std::vector<uint8_t>> messages;
        float range;
    };
    // Parameter 0 counts as selected from the start, so a bare data entry works. Controller 98 or
    // 99 ends that, and only 101 = 0 together with 100 = 0 restores it. The low byte counts in
    // 128ths of a semitone: 12 + 64/128 = 12.5. Rows that expect 2 show the range a channel starts
    // with.
    const std::vector<Row> rows = {
        {"101 = 0, 100 = 0, 6 = 12", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}}, 12.0f},
        {"6 = 12 before any select", {{0xB0, 6, 12}}, 12.0f},
        {"a low byte refines the range", {{0xB0, 6, 12}, {0xB0, 38, 64}}, 12.5f},
        {"after 99 data entry is ignored", {{0xB0, 6, 12}, {0xB0, 99, 0}, {0xB0, 6, 24}}, 12.0f},
        {"after 98 data entry is ignored", {{0xB0, 6, 12}, {0xB0, 98, 0}, {0xB0, 6, 24}}, 12.0f},
        {"101 = 0 alone does not select 0 again", {{0xB0, 99, 0}, {0xB0, 101, 0}, {0xB0, 6, 24}}, 2.0f},
        {"101 = 0 and 100 = 0 select it again",
         {{0xB0, 99, 0}, {0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 24}},
         24.0f},
        {"RPN 1 is not the bend range", {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 24}}, 2.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvRig r;
        ks::SampleTime t = 100;
        // Ten samples between messages keep their order, which the select logic depends on. The
        // longest row ends at 130, well before the run stops.
        for (const auto& m : row.messages)
        {
            r.in->PushMidi(t, m.data(), int32_t(m.size()));
            t += 10;
        }
        r.runTo(400);
        EXPECT_EQ(r.cv->ChannelEntry(0).bendRange, row.range);
        // The range belongs to the message's channel only.
        EXPECT_EQ(r.cv->ChannelEntry(2).bendRange, 2.0f);
        // Copies read the original's table.
        EXPECT_EQ(r.cvOfVoice(2)->ChannelEntry(0).bendRange, row.range);
    }
}

TEST(NoteSource, BendBytesGiveTheTablesBend)
{
    struct Row
    {
        uint8_t lsb, msb;
        float bend;
    };
    // The bytes 0x00, 0x60 make 96 x 128 = 12288. Less the centre 8192 that leaves 4096, and
    // 4096/8192 is 0.5.
    const Row rows[] = {
        {0x00, 0x40, 0.0f}, {0x00, 0x00, -1.0f}, {0x7F, 0x7F, 8191.0f / 8192.0f}, {0x00, 0x60, 0.5f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bend);
        CvRig r;
        r.midi(100, {0xE4, row.lsb, row.msb});
        r.runTo(200);
        EXPECT_EQ(r.cv->ChannelEntry(4).bend, row.bend);
        // Status 0xE4 is channel 5, entry 4 of the table. Channel 1 must keep its centre value.
        EXPECT_EQ(r.cv->ChannelEntry(0).bend, 0.0f);
    }
}

// The pin counts channels from 0 with -1 for all, matching the low four bits of the status byte:
// pin 15 lets 0x9F through.
TEST(NoteSource, ChannelFilterAndChannelChange)
{
    struct Row
    {
        const char* name;
        int channel; // pin value: -1 all, 0..15
        uint8_t status;
        bool plays;
    };
    const Row rows[] = {
        {"All plays channel 1", -1, 0x90, true}, {"All plays channel 16", -1, 0x9F, true},
        {"1 plays channel 1", 0, 0x90, true},    {"1 ignores channel 2", 0, 0x91, false},
        {"16 plays channel 16", 15, 0x9F, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvRig r;
        r.setPin(Pin::PN_CHANNEL, row.channel);
        r.midi(100, {row.status, 60, 100});
        r.runTo(300);
        // A filtered note must leave no trace in either place: no voice plays it and its key is
        // not recorded as held.
        EXPECT_EQ(r.voiceOfKey(60) >= 0, row.plays);
        EXPECT_EQ(r.e.root->IsHeld(60), row.plays);
    }
}

TEST(NoteSource, ChannelChangeReleasesEveryVoiceAtItsTime)
{
    CvRig r;
    r.midi(100, {0x90, 60, 100});
    r.midi(110, {0x90, 64, 100});
    r.runTo(300);
    const int a = r.voiceOfKey(60);
    const int b = r.voiceOfKey(64);
    // The run to 300 stopped at 320, so the change is stamped there and not at 300. That is why
    // the gates are compared at 319 and 320.
    r.setPin(Pin::PN_CHANNEL, 3); // queued at the present time, 320
    r.runTo(500);
    for (int v : {a, b})
    {
        EXPECT_EQ(r.at(r.gate, v, 319), 1.0f);
        EXPECT_EQ(r.at(r.gate, v, 320), 0.0f);
    }
    EXPECT_EQ(r.cv->lastChannel, 3);
}

// The rig's module logs each call as a letter, the channel counted from 0, and the value, so the
// string checks order as well as content.
TEST(NoteSource, ProgramChangeAndBankSelectReachEveryCopy)
{
    CvRig r;
    r.midi(100, {0xC2, 5});    // program 5 on channel 3
    r.midi(110, {0xB9, 0, 0}); // bank 0 on channel 10 is bank 128
    r.midi(120, {0xB1, 0, 0}); // bank 0 elsewhere stays 0
    r.runTo(300);
    EXPECT_EQ(r.cv->calls, "P2:5 B9:128 B1:0 ");
    // The copies log the program change alone; the two bank selects show only in the original's
    // log.
    for (int v = 1; v < 4; ++v)
        EXPECT_EQ(r.cvOfVoice(v)->calls, "P2:5 ") << "voice " << v;
}

// Controllers 64 and 69 both go down before the note. The key is let go at 200 but the gate stays
// up until 300, where lifting 69 releases the voice although 64 was never lifted.
TEST(NoteSource, EitherPedalReleasesTheHeldVoices)
{
    CvRig r;
    r.midi(100, {0xB0, 64, 127});
    r.midi(110, {0xB0, 69, 127});
    r.midi(120, {0x90, 60, 100});
    r.midi(200, {0x80, 60, 0}); // held by the pedal
    r.midi(300, {0xB0, 69, 0}); // one pedal up: the one hold flag drops
    r.runTo(500);
    const int v = r.voiceOfKey(60);
    ASSERT_GE(v, 0);
    EXPECT_EQ(r.at(r.gate, v, 250), 1.0f);
    EXPECT_EQ(r.at(r.gate, v, 299), 1.0f);
    EXPECT_EQ(r.at(r.gate, v, 300), 0.0f);
}

TEST(NoteSource, AllNotesOffClearsHeldKeysAndReleasesEveryVoice)
{
    // Both controllers must act alike, each in a fresh rig.
    for (uint8_t controller : {uint8_t(120), uint8_t(123)})
    {
        SCOPED_TRACE(int(controller));
        CvRig r;
        r.midi(100, {0x90, 60, 100});
        r.midi(110, {0x90, 64, 100});
        r.midi(300, {0xB0, controller, 0});
        r.runTo(500);
        // The held keys are checked apart from the gates: a key still marked as held after its
        // voice went silent would be wrong as well.
        EXPECT_FALSE(r.e.root->IsHeld(60));
        EXPECT_FALSE(r.e.root->IsHeld(64));
        for (int key : {60, 64})
        {
            // A released voice can still be found by its last key, so the lookup works after the
            // notes have ended.
            const int v = r.voiceOfKey(key);
            ASSERT_GE(v, 0);
            EXPECT_EQ(r.at(r.gate, v, 299), 1.0f);
            EXPECT_EQ(r.at(r.gate, v, 300), 0.0f);
        }
    }
}

TEST(NoteSource, CopiesDropMidiAndLongMessagesAreDropped)
{
    CvRig r;
    // A copy fed MIDI directly does nothing with it: only the original decodes.
    ObservedMidiToCv* copy = r.cvOfVoice(2);
    const uint8_t note[3] = {0x90, 60, 100};
    // The note is put on the copy's own MIDI pin, past the input that the original listens to.
    copy->QueuePinEvent(100, Pin::PN_MIDI_IN, DT_MIDI, note, 3);
    const uint8_t sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    r.in->PushMidi(100, sysex, 6);
    r.runTo(300);
    EXPECT_FALSE(r.e.root->IsHeld(60));
    // -1 means that no voice plays the key. With the held-key check above, it shows that the note
    // got neither to the key state nor to a voice.
    EXPECT_EQ(r.voiceOfKey(60), -1);
}
