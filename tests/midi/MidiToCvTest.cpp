// "Midi to CV": pitch, gate, velocity and aftertouch per voice; bend; mono priorities, legato,
// retrigger and portamento.

#include "MidiCvTestKit.h"

#include <gtest/gtest.h>

using namespace ks::test;
using Pin = ug_midi_to_cv::Pin;

// Three notes enter at samples 100, 137 and 174, each on its own. The second loop walks the same
// times again and asks the rig which voice took each key, so the test never assumes an allocation
// order, only that the voices differ.
TEST(MidiToCv, NotesReachTheirOwnVoiceWithPitchGateAndVelocity)
{
    struct Note
    {
        int key;
        int velocity;
        float pitch;
    };
    // Pitch 0.5 belongs to key 69 and the others are counted from it: key 60 lies nine semitones
    // below, key 81 an octave above. The velocities cover both ends, 127 and 1, and a middle
    // value.
    const Note notes[] = {
        {69, 127, 0.5f}, {60, 64, 0.5f - 9 * CvRig::kSemitone}, {81, 1, 0.5f + 12 * CvRig::kSemitone}};
    CvRig r;
    ASSERT_TRUE(r.started);
    ks::SampleTime t = 100;
    for (const Note& n : notes)
    {
        r.midi(t, {0x90, uint8_t(n.key), uint8_t(n.velocity)});
        t += 37;
    }
    r.runTo(600);
    t = 100;
    std::vector<int> used;
    for (const Note& n : notes)
    {
        SCOPED_TRACE(n.key);
        const int v = r.voiceOfKey(n.key);
        ASSERT_GE(v, 0);
        used.push_back(v);
        // Pitch is read one sample after the note on, velocity at the note's own sample. Both
        // comparisons are exact, so the table's float expressions must give the very same value as
        // the module.
        EXPECT_EQ(r.at(r.pitch, v, t + 1), n.pitch);
        EXPECT_EQ(r.at(r.velocity, v, t), float(n.velocity) / 127.0f);
        // The gate rises three samples after the note on.
        EXPECT_EQ(r.at(r.gate, v, t + 2), 0.0f);
        EXPECT_EQ(r.at(r.gate, v, t + 3), 1.0f);
        EXPECT_EQ(r.at(r.gate, v, 599), 1.0f);
        t += 37;
    }
    EXPECT_NE(used[0], used[1]);
    EXPECT_NE(used[1], used[2]);
    EXPECT_NE(used[0], used[2]);
}

// The takeover drops the gate at once and raises it three samples later, so a new note on a
// sounding voice still gives an edge. The final note off has no such delay.
TEST(MidiToCv, PolyNoteOnDropsGateThenRaisesItAndNoteOffLowersIt)
{
    CvRig r({1, 0});
    r.midi(100, {0x90, 60, 100});
    r.runTo(200);
    // The voice list queues a new note on a voice that still sounds when it takes it over.
    ObservedMidiToCv* copy = r.cvOfVoice(0);
    // The event goes straight to the voice's copy and not through the MIDI input. The first run to
    // 200 matters, since key 60 must already sound on voice 0 when key 62 takes over at 300.
    copy->AddEvent(copy->MakeEvent(300, ks::kEventNoteOn, 0, 62, 100));
    // Key 60 still ends the note although the copy now plays 62: the event above went round the
    // MIDI input, so the voice is still found under its first key.
    r.midi(500, {0x90, 60, 0}); // velocity 0: the note off of the voice's key
    r.runTo(700);
    EXPECT_EQ(r.at(r.gate, 0, 299), 1.0f);
    EXPECT_EQ(r.at(r.gate, 0, 300), 0.0f);
    EXPECT_EQ(r.at(r.gate, 0, 302), 0.0f);
    EXPECT_EQ(r.at(r.gate, 0, 303), 1.0f);
    // The new pitch is in place by 301, while the gate is still low, so the rise at 303 starts the
    // note at its own pitch.
    EXPECT_EQ(r.at(r.pitch, 0, 301), CvRig::pitchOf(62));
    EXPECT_EQ(r.at(r.velocity, 0, 300), 100.0f / 127.0f);
    EXPECT_EQ(r.at(r.gate, 0, 499), 1.0f);
    EXPECT_EQ(r.at(r.gate, 0, 500), 0.0f);
    // Long after the fall the gate must still be low, which rules out a late rise left over from
    // the takeover.
    EXPECT_EQ(r.at(r.gate, 0, 650), 0.0f);
}

// Only the rise is late: the note on at 100 shows at 103, while the note off at 200 shows at 200.
// A sub-block of 1, 2 or 3 samples that holds sample 100 ends by 102, so the rise must be carried
// into a later one.
TEST(MidiToCv, TheGateFollowsTheNoteThreeSamplesLateAtEverySubBlockSize)
{
    // Sub-blocks shorter than the gate's delay let the module go idle before the delayed change.
    for (int block : {1, 2, 3, 4, 64})
    {
        SCOPED_TRACE("sub-block " + std::to_string(block));
        CvRig r({1, 0, 0.0f, block});
        ASSERT_TRUE(r.started);
        r.midi(100, {0x90, 60, 100});
        r.midi(200, {0x80, 60, 0});
        r.runTo(300);
        EXPECT_EQ(r.at(r.gate, 0, 102), 0.0f);
        EXPECT_EQ(r.at(r.gate, 0, 103), 1.0f);
        EXPECT_EQ(r.at(r.gate, 0, 199), 1.0f);
        EXPECT_EQ(r.at(r.gate, 0, 200), 0.0f);
        EXPECT_EQ(r.at(r.gate, 0, 299), 0.0f);
        EXPECT_EQ(r.at(r.pitch, 0, 150), CvRig::pitchOf(60));
    }
}

TEST(MidiToCv, BendFollowsBendRangeWithinASixtiethOfASecond)
{
    struct Row
    {
        const char* name;
        int bendRange;
        uint8_t lsb, msb;
        float bend; // -1 .. 8191/8192
    };
    // The two data bytes form a 14-bit number, low seven bits first, centred on 8192. Full up is
    // 127 x 128 + 127 = 16383, which gives 8191/8192, so only the downward side reaches a whole 1.
    // Range 0 must cancel even a full bend.
    const Row rows[] = {
        {"range 12, full up", 12, 0x7F, 0x7F, 8191.0f / 8192.0f},
        {"range 12, full down", 12, 0x00, 0x00, -1.0f},
        {"range 2, centre", 2, 0x00, 0x40, 0.0f},
        {"range 0, full up", 0, 0x7F, 0x7F, 8191.0f / 8192.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvRig r;
        r.setPin(Pin::PN_BEND_RANGE, row.bendRange);
        r.midi(100, {0x90, 69, 100});
        r.midi(1000, {0xE0, row.lsb, row.msb});
        r.runTo(2000);
        const int v = r.voiceOfKey(69);
        ASSERT_GE(v, 0);
        // One semitone is 1/120 here, so range 12 at full up shifts by about 0.09999, just short
        // of an octave. At 367 of 735 samples a straight glide lacks about 0.00007 of half that
        // shift, which the midpoint's tolerance of 0.0002 covers.
        const float shift = float(row.bendRange) * row.bend / 120.0f;
        EXPECT_EQ(r.at(r.pitch, v, 999), 0.5f);
        // 44100 / 60 = 735 samples to the target.
        EXPECT_NEAR(r.at(r.pitch, v, 1000 + 367), 0.5f + shift / 2, 2e-4f);
        // Sample 1740 is five past the end of the glide, so the tolerance can be tight. The read
        // at 1999 shows that the pitch then stays put.
        EXPECT_NEAR(r.at(r.pitch, v, 1000 + 740), 0.5f + shift, 1e-6f);
        EXPECT_NEAR(r.at(r.pitch, v, 1999), 0.5f + shift, 1e-6f);
    }
}

// The note is played on channel 2 in both rows, yet only a bend on channel 1 moves its starting
// pitch. A bend on the note's own channel leaves it unshifted.
TEST(MidiToCv, LaterNoteStartsWithChannelOnesBend)
{
    struct Row
    {
        const char* name;
        uint8_t status;
        float shift;
    };
    // No bend range is set in this test, so the 12 semitones are what the rig starts with.
    const Row rows[] = {{"bend on channel 1", 0xE0, 12.0f * (8191.0f / 8192.0f) / 120.0f},
                        {"bend on channel 2", 0xE1, 0.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvRig r;
        r.midi(100, {row.status, 0x7F, 0x7F}); // before any note: reaches every copy
        // The note comes 1900 samples after the bend, far more than the 735 a bend glide takes, so
        // the full shift is due from the note's start.
        r.midi(2000, {0x91, 64, 100});
        r.runTo(2200);
        const int v = r.voiceOfKey(64);
        ASSERT_GE(v, 0);
        EXPECT_NEAR(r.at(r.pitch, v, 2001), CvRig::pitchOf(64) + row.shift, 1e-6f);
    }
}

// Key 64 gets its own pressure first, then channel pressure replaces it. Reading at 210 and again
// at 500 keeps the two effects apart.
TEST(MidiToCv, AftertouchChannelPressureEveryVoicePolyPressureOneVoice)
{
    CvRig r;
    r.midi(100, {0x90, 60, 100});
    r.midi(110, {0x90, 64, 100});
    r.midi(200, {0xA0, 64, 127}); // polyphonic: only the voice of key 64
    r.midi(400, {0xD0, 64});      // channel pressure: every voice
    r.runTo(600);
    const int v60 = r.voiceOfKey(60);
    const int v64 = r.voiceOfKey(64);
    EXPECT_EQ(r.at(r.aftertouch, v64, 210), 1.0f);
    EXPECT_EQ(r.at(r.aftertouch, v60, 210), 0.0f);
    // Only two keys are down, but all four voices are checked: channel pressure reaches idle
    // voices too.
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(r.at(r.aftertouch, v, 500), 64.0f / 127.0f, 1e-6f) << "voice " << v;
}

namespace
{
// One key movement of a mono row. A row lists them in time order, at least 200 samples apart,
// which leaves room for a reading 100 samples after each.
struct Press
{
    ks::SampleTime time;
    bool down;
    int key;
};
} // namespace

TEST(MidiToCv, MonoNotePriority)
{
    struct Row
    {
        const char* name;
        // As the row names show, 0 is Off, 1 is Low, 2 is High and 3 is Last.
        int priority;
        std::vector<Press> presses;
        // Runs parallel to the presses and is read with the same index, so both lists must have
        // the same length.
        std::vector<int> sounding; // key after each press, -1 gate down
    };
    // In the Last row the held keys grow to 60, 67, 64. Releasing 64 brings back 67, and releasing
    // 67 brings back 60. With Off nothing comes back: letting go of 64 lowers the gate although 60
    // is still down.
    const std::vector<Row> rows = {
        {"Off: release of the sounding key ends the note",
         0,
         {{100, true, 60}, {300, true, 64}, {500, false, 64}},
         {60, 64, -1}},
        {"Low: a higher key does not sound",
         1,
         {{100, true, 60}, {300, true, 64}, {500, false, 64}},
         {60, 60, 60}},
        {"Low: the lowest held key returns",
         1,
         {{100, true, 64}, {300, true, 60}, {500, false, 60}},
         {64, 60, 64}},
        {"High: a lower key does not sound",
         2,
         {{100, true, 64}, {300, true, 60}, {500, false, 60}},
         {64, 64, 64}},
        {"High: the highest held key returns",
         2,
         {{100, true, 60}, {300, true, 64}, {500, false, 64}},
         {60, 64, 60}},
        {"Last: the previous held key returns",
         3,
         {{100, true, 60}, {300, true, 67}, {500, true, 64}, {700, false, 64}, {900, false, 67}},
         {60, 67, 64, 67, 60}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvRig r;
        r.mono(row.priority, false);
        // A short run lets the mono settings take effect well before the first press at 100.
        r.runTo(10);
        for (const Press& p : row.presses)
            r.midi(p.time, {uint8_t(p.down ? 0x90 : 0x80), uint8_t(p.key), 100});
        r.runTo(1100);
        for (size_t i = 0; i < row.presses.size(); ++i)
        {
            // A hundred samples is well past the gate's three-sample delay and still ahead of the
            // next press. The latest reading is at 1000, inside the run to 1100.
            const ks::SampleTime t = row.presses[i].time + 100;
            SCOPED_TRACE(i);
            // With the gate down the pitch means nothing for the row, so it is not compared.
            if (row.sounding[i] < 0)
            {
                EXPECT_EQ(r.at(r.gate, 0, t), 0.0f);
                continue;
            }
            EXPECT_EQ(r.at(r.gate, 0, t), 1.0f);
            EXPECT_EQ(CvRig::keyOf(r.at(r.pitch, 0, t)), row.sounding[i]);
        }
    }
}

// Key 60 stays down throughout, so both the press of 64 and its release are legato changes. The
// same six samples are read with retrigger off, where the gate must not dip at all.
TEST(MidiToCv, MonoLegatoRetriggerDropsTheGateForThreeSamples)
{
    for (bool retrigger : {false, true})
    {
        SCOPED_TRACE(retrigger ? "retrigger on" : "retrigger off");
        CvRig r;
        r.mono(3, retrigger);
        r.runTo(10);
        r.midi(100, {0x90, 60, 100});
        r.midi(300, {0x90, 64, 100});
        r.midi(500, {0x80, 64, 0}); // back to the held 60: legato again
        r.runTo(700);
        // These are the three samples from the press at 300 and the three from the release at 500.
        // The gate is back at 303 and 503.
        for (ks::SampleTime t : {300, 301, 302, 500, 501, 502})
            EXPECT_EQ(r.at(r.gate, 0, t), retrigger ? 0.0f : 1.0f) << t;
        EXPECT_EQ(r.at(r.gate, 0, 303), 1.0f);
        EXPECT_EQ(r.at(r.gate, 0, 503), 1.0f);
        EXPECT_EQ(r.at(r.pitch, 0, 600), CvRig::pitchOf(60));
        // Every note played on voice 0.
        for (int v = 1; v < 4; ++v)
            EXPECT_EQ(r.at(r.gate, v, 600), 0.0f);
    }
}

TEST(MidiToCv, PortamentoGlidesLegatoNotesOverItsTime)
{
    struct Row
    {
        const char* name;
        float portamento; // 1.0 = 10 V
        double seconds;
    };
    // The time doubles with each volt from 0.00246 s at 0 V: 2 V gives four times that, 5 V gives
    // 32 times, and 10 V, the upper limit, 1024 times. The 0 V row expects no glide at all,
    // although PortamentoSeconds gives about 108 samples for it.
    const Row rows[] = {{"2 V", 0.2f, 0.00984},
                        {"5 V", 0.5f, 0.0787},
                        {"1000 V glides as 10 V", 100.0f, 2.52},
                        {"0 V", 0.0f, 0.0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CvSettings s;
        s.portamento = row.portamento;
        CvRig r(s);
        r.mono(3, false);
        r.runTo(10);
        r.midi(100, {0x90, 60, 100});
        // Key 60 is still held, which makes this note legato and lets it glide.
        r.midi(1000, {0x90, 72, 100});
        const auto samples = ks::SampleTime(row.seconds * 44100.0);
        // The run covers the glide, a tenth more and 2000 samples. For 5 V that is 3470 samples of
        // glide and an end at 1000 + 3470 + 347 + 2000 = 6817.
        const ks::SampleTime end = 1000 + samples + samples / 10 + 2000;
        r.runTo(end);
        const float from = CvRig::pitchOf(60);
        const float to = CvRig::pitchOf(72);
        EXPECT_EQ(r.at(r.pitch, 0, 999), from);
        // A row without a glide has no midpoint: half of 0 samples would read the note's first
        // sample.
        if (samples > 0)
        {
            EXPECT_NEAR(r.at(r.pitch, 0, 1000 + samples / 2), (from + to) / 2, 0.02f * (to - from));
            EXPECT_LT(r.at(r.pitch, 0, 1000 + samples / 2), to);
        }
        // Single-precision steps of a slow glide lose a little on the way: allow 5 %.
        EXPECT_NEAR(r.at(r.pitch, 0, 1000 + samples + samples / 20 + 10), to, 1e-5f);
        // The glide must finish on the target exactly, not merely close to it.
        EXPECT_EQ(r.at(r.pitch, 0, end - 1), to);
    }
}

// Key 60 is let go at 500, so no key is down when 72 arrives. At 5 V a glide would take about 3470
// samples; being on pitch one sample after the note shows there was none.
TEST(MidiToCv, NonLegatoNoteJumpsDespitePortamento)
{
    CvSettings s;
    s.portamento = 0.5f;
    CvRig r(s);
    r.mono(3, false);
    r.runTo(10);
    r.midi(100, {0x90, 60, 100});
    r.midi(500, {0x80, 60, 0});
    r.midi(1000, {0x90, 72, 100});
    r.runTo(1100);
    EXPECT_EQ(r.at(r.pitch, 0, 1001), CvRig::pitchOf(72));
}

TEST(MidiToCv, MonoVelocityRampsAlongItsCurve)
{
    CvRig r;
    r.mono(3, false);
    r.runTo(10);
    r.midi(100, {0x90, 60, 64});
    r.midi(1000, {0x90, 62, 127});
    r.runTo(1300);
    // (int)(|1.0 - 64/127| x 60 + 60) = 89 samples.
    const float start = r.at(r.velocity, 0, 999);
    EXPECT_NEAR(start, 64.0f / 127.0f, 1e-6f);
    // Sample 1044 is about halfway through the 89 samples. The bounds only require the ramp to be
    // under way, without fixing the shape of its curve.
    EXPECT_GT(r.at(r.velocity, 0, 1044), start);
    EXPECT_LT(r.at(r.velocity, 0, 1044), 1.0f);
    // Three samples before the end the ramp must still be short of 1, so one that finishes early
    // fails here.
    EXPECT_LT(r.at(r.velocity, 0, 1086), 1.0f);
    EXPECT_NEAR(r.at(r.velocity, 0, 1089), 1.0f, 1e-6f);
}

TEST(MidiToCv, PortamentoTimeSaturatesOutsideTenVolts)
{
    struct Row
    {
        const char* name;
        float x;
        double seconds;
    };
    // The voltage is held between -10 V and 10 V, which gives 0.00246 s divided or multiplied by
    // 1024 at the ends. 8 V gives 256 x 0.00246 = 0.630 s, and a value that is not a number counts
    // as 0 V.
    const Row rows[] = {
        {"0 V", 0.0f, 0.00246},
        {"8 V", 0.8f, 0.630},
        {"10 V", 1.0f, 2.52},
        {"1000 V", 100.0f, 2.52},
        {"-1000 V", -100.0f, 0.00246 / 1024.0},
        {"not a number", std::nanf(""), 0.00246},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The tolerance is one percent of the expected time, because the rows run from about 2.4
        // microseconds to 2.52 seconds and no fixed margin would suit both.
        EXPECT_NEAR(ug_midi_to_cv::PortamentoSeconds(row.x), row.seconds, row.seconds * 0.01);
    }
}
