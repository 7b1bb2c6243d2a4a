// "Trigger to MIDI": gate edges become note on and note off at their own samples, with the note from
// "Pitch", the velocity from "Velocity" and the channel of the note on.

#include "MidiModuleRigs.h"
#include "modules/midi/ug_cv_midi.h"
#include "support/SignalModules.h"

#include <gtest/gtest.h>

#include <limits>

namespace ks::test
{
namespace
{
// Every ordered comparison with this value is false, so it slips past a simple range check. The
// tests feed it to gate, pitch and velocity, where the rows expect off, note 0 and velocity 1.
constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();

TEST(TriggerToMidi, NotesAtTheGatesRisingAndFallingSamples)
{
    struct Row
    {
        const char* name;
        ScriptedSource::Script gate;
        std::vector<CapturedMidi> expected;
    };
    // A script entry is the sample, the new value and whether the signal is streaming. In the
    // second row the step from 0.3 to 0.2 at 64 stays above 0, so it sends nothing; only crossing
    // 0 does. With full scale at 10 V, 0.0001 is one millivolt and already counts as on.
    const Row rows[] = {
        {"streaming 0, 0, 1, 1, 0 in one block",
         {{0, 0.0f, true}, {2, 0.1f, true}, {4, 0.0f, true}},
         {{2, {0x90, 69, 63}}, {4, {0x80, 69, 64}}}},
        {"streaming across blocks, negative is off",
         {{0, -0.5f, true}, {63, 0.3f, true}, {64, 0.2f, true}, {130, -0.1f, true}, {200, 0.5f, true}},
         {{63, {0x90, 69, 63}}, {130, {0x80, 69, 64}}, {200, {0x90, 69, 63}}}},
        {"static: 1 millivolt is on, exactly 0 is off",
         {{0, 0.0f, false}, {100, 0.0001f, false}, {150, 0.5f, false}, {200, 0.0f, false}},
         {{100, {0x90, 69, 63}}, {200, {0x80, 69, 64}}}},
        {"static: a gate of exactly 0 sends nothing", {{0, 0.0f, false}, {100, 0.0f, false}}, {}},
        {"a gate that is NaN is off",
         {{0, 0.5f, true}, {10, kNoNumber, true}},
         {{0, {0x90, 69, 63}}, {10, {0x80, 69, 64}}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TriggerRig r(row.gate);
        r.runTo(300);
        // The whole list is compared, so an extra or repeated message fails as surely as a missing
        // one.
        EXPECT_EQ(r.got(), row.expected);
    }
}

TEST(TriggerToMidi, NoteAndVelocityFromTheirVoltages)
{
    struct Row
    {
        const char* name;
        int16_t scale;
        float pitch;
        float velocity;
        uint8_t note;
        uint8_t sentVelocity;
    };
    const int16_t oct = ug_cv_midi::kVoltsPerOctave;
    const int16_t khz = ug_cv_midi::kVoltsPerKilohertz;
    // On the octave scale the note is 69 + (pitch - 0.5) x 120: 0 V gives 9, and 10 V gives 129,
    // held to 127. On the kilohertz scale 0.044 is 0.44 V or 440 Hz, note 69, and twice that is an
    // octave up, 81. Velocity never goes below 1, since a MIDI note on with velocity 0 means note
    // off.
    const Row rows[] = {
        {"5 V is note 69", oct, 0.5f, 0.5f, 69, 63},
        {"0 V is note 9", oct, 0.0f, 0.5f, 9, 63},
        {"a semitone up", oct, 0.5f + 1.0f / 120.0f, 0.5f, 70, 63},
        {"far above is 127", oct, 1.0f, 0.5f, 127, 63},
        {"far below is 0", oct, -1.0f, 0.5f, 0, 63},
        {"pitch NaN is 0", oct, kNoNumber, 0.5f, 0, 63},
        {"velocity 0 V sends 1", oct, 0.5f, 0.0f, 69, 1},
        {"velocity 10 V is 127", oct, 0.5f, 1.0f, 69, 127},
        {"velocity above 10 V is 127", oct, 0.5f, 5.0f, 69, 127},
        {"velocity below 0 V sends 1", oct, 0.5f, -1.0f, 69, 1},
        {"velocity NaN sends 1", oct, 0.5f, kNoNumber, 69, 1},
        {"1 V/kHz: 0.44 V is note 69", khz, 0.044f, 0.5f, 69, 63},
        {"1 V/kHz: 0.88 V is note 81", khz, 0.088f, 0.5f, 81, 63},
        {"1 V/kHz: 0 V is note 0", khz, 0.0f, 0.5f, 0, 63},
        {"1 V/kHz: negative is note 0", khz, -0.3f, 0.5f, 0, 63},
        {"1 V/kHz: NaN is note 0", khz, kNoNumber, 0.5f, 0, 63},
        {"1 V/kHz: huge is note 127", khz, 1e30f, 0.5f, 127, 63},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Both conversions are called directly, so each row needs no engine run.
        EXPECT_EQ(ug_cv_midi::NoteOfPitch(row.pitch, row.scale), row.note);
        EXPECT_EQ(ug_cv_midi::VelocityOf(row.velocity), row.sentVelocity);
    }
    // Through the module, on the 1 V/kHz scale.
    TriggerRig r({{0, 0.0f, false}, {100, 0.5f, false}, {200, 0.0f, false}}, 0.044f, 0.0f);
    // The scale is set before the run, ahead of the edge at 100 where the pitch is turned into a
    // note. On the octave scale 0.044 would give note 14.
    TestEngine::setPin(r.cv, ug_cv_midi::PN_FREQ_SCALE, khz);
    r.runTo(300);
    EXPECT_EQ(r.got(), (std::vector<CapturedMidi>{{100, {0x90, 69, 1}}, {200, {0x80, 69, 64}}}));
}

// Two notes are played with the channel pin changed while the first one sounds. Its note off must
// follow its note on, or a receiver on channel 5 would be left with a hanging note.
TEST(TriggerToMidi, ChannelOfTheNoteOnAndAllSendsOnChannelOne)
{
    TriggerRig r(
        {{0, 0.0f, false}, {100, 0.5f, false}, {200, 0.0f, false}, {300, 0.5f, false}, {400, 0.0f, false}});
    TestEngine::setPin(r.cv, ug_cv_midi::PN_CHANNEL, 4); // MIDI channel 5
    r.runTo(150);
    // This falls between the note on at 100 and the note off at 200. Status 0x84 at 200 shows that
    // the old channel was kept, and 0x90 at 300 that the next note uses the new setting.
    TestEngine::setPin(r.cv, ug_cv_midi::PN_CHANNEL, -1); // "All": channel 1
    r.runTo(500);
    // The note off of the channel-5 note goes to channel 5; the pitch read at the edge names the note.
    EXPECT_EQ(
        r.got(),
        (std::vector<CapturedMidi>{
            {100, {0x94, 69, 63}}, {200, {0x84, 69, 64}}, {300, {0x90, 69, 63}}, {400, {0x80, 69, 64}}}));
}
} // namespace
} // namespace ks::test
