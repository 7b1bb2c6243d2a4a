// "Drum Trigger": drum notes fire trigger pulses of at least 20 ms and velocity ramps on their own
// voices, the hi-hat notes set "Hi Hat Decay", and output groups without connections never play.

#include "MidiModuleRigs.h"
#include "modules/audio/ug_inverter.h"
#include "modules/midi/ug_drum_trigger.h"
#include "voices/VoiceTestKit.h"

#include <gtest/gtest.h>

#include <map>

namespace ks::test
{
namespace
{
using DrumPin = ug_drum_trigger::Pin;
using Drum = ug_drum_trigger::Drum;

constexpr int kSnareTrig = DrumRig::kSnareTrig;
constexpr int kTom1Vel = DrumRig::kTom1Vel;

/// `samples` is 1.0 exactly over [from, to) and 0.0 elsewhere.
void expectPulse(const std::vector<float>& samples, SampleTime from, SampleTime to)
{
    for (size_t t = 0; t < samples.size(); ++t)
    {
        // With from equal to to, no sample qualifies and the whole recording must be 0.0.
        const float want = SampleTime(t) >= from && SampleTime(t) < to ? 1.0f : 0.0f;
        ASSERT_EQ(samples[t], want) << "sample " << t;
    }
}

TEST(DrumTrigger, MapNoteTable)
{
    ug_drum_trigger d;
    struct Row
    {
        int note;
        int key;
    };
    // MapNote folds the notes of one drum into one key, as 35 and 36 into 35, or 44 and 46 into
    // 42, and gives -1 for a note without a drum. Keys 0 to 3 are the four user drums, reached
    // here by their default notes 62, 64, 70 and 37.
    const Row kit[] = {{35, 35},  {36, 35}, {38, 38}, {40, 38}, {41, 45}, {43, 45}, {44, 42},
                       {46, 42},  {48, 47}, {57, 49}, {4, 4},   {0, 0},   {3, 3},   {58, -1},
                       {127, -1}, {62, 0},  {64, 1},  {70, 2},  {37, 3}};
    for (const Row& row : kit)
        EXPECT_EQ(d.MapNote(row.note), row.key) << row.note;
    // User notes win over the kit, in their order.
    d.userNote = {38, 38, 100, 44};
    // Note 38 is in the first two user slots and the first wins. A user note takes just that note
    // from the kit: 40 still gives 38 and 46 still gives 42. Note 62 has lost its slot and gives
    // -1.
    const Row user[] = {{38, 0}, {40, 38}, {100, 2}, {44, 3}, {46, 42}, {62, -1}};
    for (const Row& row : user)
        EXPECT_EQ(d.MapNote(row.note), row.key) << row.note;
}

TEST(DrumTrigger, ConnectedGroupsGetVoicesInOrder)
{
    DrumRig r;
    ASSERT_TRUE(r.started);
    // Groups with a connection are numbered from 1 in this order; the cow bell has none and gets
    // -1. Voice 0 comes on top of these six, hence the count of 7 below.
    const std::map<int, int> voices = {{Drum::kKick, 1},    {Drum::kSnare, 2}, {Drum::kHiHat, 3},
                                       {Drum::kTom1, 4},    {Drum::kUser1, 5}, {Drum::kUser4, 6},
                                       {Drum::kCowBell, -1}};
    for (const auto& [drum, voice] : voices)
        EXPECT_EQ(r.drum->Output(drum).voice, voice) << drum;
    ASSERT_EQ(r.e.root->GetVoiceCount(), 7);
    const auto& hiHat = r.e.root->GetVoice(3)->modules;
    // What hangs on the decay output must be in the hi-hat's voice, though that output carries no
    // trigger.
    EXPECT_NE(std::find(hiHat.begin(), hiHat.end(), r.recorded[DrumPin::PN_HI_HAT_DECAY]), hiHat.end());
    // 20 ms at 44100 samples a second.
    EXPECT_EQ(r.drum->MinimumTriggerLength(), 882);
}

TEST(DrumTrigger, PulseFromNoteOnPlusThreeToTheLaterOfNoteOffPlusThreeAndTwentyMilliseconds)
{
    struct Row
    {
        const char* name;
        std::vector<uint8_t> off;
        SampleTime offTime;
        SampleTime end;
    };
    // The pulse ends at the later of the note off plus 3 and the note on plus 882. With the note
    // on at 100 the minimum is 982, which a note off at 979 just meets (979 + 3); one at 1000
    // gives 1003.
    const Row rows[] = {
        {"note off on the note on's sample", {0x80, 36, 0}, 100, 982},
        {"velocity-0 note on on the note on's sample", {0x99, 36, 0}, 100, 982},
        {"note off after 10 samples", {0x80, 36, 0}, 110, 982},
        {"note off at the minimum", {0x80, 36, 0}, 979, 982},
        {"note off later", {0x80, 36, 0}, 1000, 1003},
        {"velocity-0 note on", {0x90, 36, 0}, 2000, 2003},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DrumRig r;
        r.push(100, {0x99, 36, 127});
        r.push(row.offTime, row.off);
        r.runTo(3000);
        expectPulse(r.out(DrumPin::PN_KICK_TRIG), 103, row.end);
        // The velocity output is the pin after its trigger. It climbs from the note's sample in
        // four steps of 0.25, so it is at its full value on the very sample where the trigger
        // rises, 103.
        const std::vector<float>& vel = r.out(DrumPin::PN_KICK_TRIG + 1);
        EXPECT_EQ(vel[99], 0.0f);
        EXPECT_EQ(vel[100], 0.25f);
        EXPECT_EQ(vel[102], 0.75f);
        EXPECT_EQ(vel[103], 1.0f);
        EXPECT_EQ(vel[2999], 1.0f) << "keeps its value after the pulse";
    }
}

TEST(DrumTrigger, NotesReachTheirOutputs)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int, int32_t>> pins;
        uint8_t note;
        int fires; // trigger pin that pulses
    };
    const Row rows[] = {
        {"35 fires the kick", {}, 35, DrumPin::PN_KICK_TRIG},
        {"38 fires the snare", {}, 38, kSnareTrig},
        {"40 fires the snare", {{DrumPin::PN_USER1_NOTE, 38}}, 40, kSnareTrig},
        {"a user note wins over the kit", {{DrumPin::PN_USER1_NOTE, 38}}, 38, DrumPin::PN_USER1_TRIG},
        {"note 0 fires User1", {}, 0, DrumPin::PN_USER1_TRIG},
        {"note 3 fires User4", {}, 3, DrumPin::PN_USER4_TRIG},
        {"the fourth user note fires User4", {{DrumPin::PN_USER4_NOTE, 100}}, 100, DrumPin::PN_USER4_TRIG},
        {"44 fires the hi-hat", {}, 44, DrumPin::PN_HI_HAT_TRIG},
    };
    // Each of these is checked for every row, so a note that also fires a second drum fails the
    // test.
    const int triggers[] = {DrumPin::PN_KICK_TRIG, kSnareTrig, DrumPin::PN_HI_HAT_TRIG,
                            DrumPin::PN_USER1_TRIG, DrumPin::PN_USER4_TRIG};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DrumRig r;
        for (const auto& [pin, value] : row.pins)
            TestEngine::setPin(r.drum, pin, value);
        r.push(100, {0x90, row.note, 100});
        r.push(200, {0x80, row.note, 0});
        r.runTo(1500);
        // The note off at 200 comes before the minimum, so the pulse ends at 100 + 882 = 982. For
        // the other pins the range 103 to 103 is empty, which demands silence.
        for (int pin : triggers)
            expectPulse(r.out(pin), 103, pin == row.fires ? 982 : 103);
    }
}

TEST(DrumTrigger, HiHatNotesSetTheDecay)
{
    DrumRig r;
    r.push(100, {0x90, 42, 100});
    r.push(1100, {0x90, 44, 100});
    r.push(2100, {0x90, 46, 100});
    r.push(3100, {0x90, 35, 100}); // another drum leaves the decay alone
    r.runTo(4000);
    const std::vector<float>& decay = r.out(DrumPin::PN_HI_HAT_DECAY);
    // The decay jumps on the note's own sample, without the trigger's delay of 3: 42 sets 0.25, 44
    // sets 0.35 and 46 sets 0.5.
    const std::vector<std::pair<SampleTime, float>> levels = {
        {0, 0.0f}, {100, 0.25f}, {1100, 0.35f}, {2100, 0.5f}};
    for (size_t t = 0; t < decay.size(); ++t)
    {
        // The levels are in time order, so the last one reached wins.
        float want = 0.0f;
        for (const auto& [from, level] : levels)
            if (SampleTime(t) >= from) want = level;
        ASSERT_EQ(decay[t], want) << "sample " << t;
    }
    EXPECT_EQ(r.out(DrumPin::PN_HI_HAT_TRIG)[150], 1.0f);
}

TEST(DrumTrigger, ASecondNoteWithinTwentyMillisecondsDropsTheFirstRelease)
{
    DrumRig r;
    r.push(100, {0x90, 36, 100});
    r.push(110, {0x80, 36, 0});
    r.push(300, {0x90, 36, 100});
    r.push(310, {0x80, 36, 0});
    r.runTo(2000);
    const std::vector<float>& kick = r.out(DrumPin::PN_KICK_TRIG);
    for (size_t t = 0; t < kick.size(); ++t)
    {
        // The first release was due at 982. The second note drops it and pulls the trigger low for
        // samples 300 to 302, so that it rises afresh at 303; the new minimum ends at 300 + 882 =
        // 1182.
        const bool on = (t >= 103 && t < 300) || (t >= 303 && t < 1182);
        ASSERT_EQ(kick[t], on ? 1.0f : 0.0f) << "sample " << t;
    }
}

TEST(DrumTrigger, UnconnectedPairsIgnoreTheirNotesAndVelAlonePlays)
{
    DrumRig r;
    r.push(100, {0x90, 56, 100}); // cow bell: nothing connected
    r.push(200, {0x90, 45, 127}); // tom 1: only its "Vel"
    r.runTo(1000);
    // A group without connections has no voice to hold its key, while one connected output, here
    // "Vel" alone, is enough for voice 4.
    EXPECT_EQ(r.e.root->FindVoiceOfKey(56), -1);
    EXPECT_EQ(r.e.root->FindVoiceOfKey(45), 4);
    const std::vector<float>& vel = r.out(kTom1Vel);
    EXPECT_EQ(vel[199], 0.0f);
    EXPECT_EQ(vel[203], 1.0f);
}

TEST(DrumTrigger, ChannelChangeAndReleaseOfAllVoicesLeaveTheTriggers)
{
    DrumRig r;
    r.push(100, {0x90, 36, 100});
    r.push(120, {0x90, 38, 100});
    r.runTo(500);
    TestEngine::setPin(r.drum, DrumPin::PN_CHANNEL, 5);
    r.runTo(1000);
    // Key -1 releases the voices of all keys. The triggers are expected to stay high all the same:
    // they wait for a note off of their own drum.
    r.e.root->ReleaseKey(r.e.master->Clock(), -1, 64);
    r.runTo(3000);
    // An end at the recording's size means that the pulse is still high at its last sample.
    expectPulse(r.out(DrumPin::PN_KICK_TRIG), 103, SampleTime(r.out(DrumPin::PN_KICK_TRIG).size()));
    expectPulse(r.out(kSnareTrig), 123, SampleTime(r.out(kSnareTrig).size()));
    // On its new channel the module still plays.
    r.push(3100, {0x85, 36, 0});
    // Only the kick was given a note off, on the new channel (0x85), and its minimum is long past,
    // so it ends at 3100 + 3.
    r.runTo(4500);
    expectPulse(r.out(DrumPin::PN_KICK_TRIG), 103, 3103);
}
} // namespace
} // namespace ks::test

namespace ks::test
{
namespace
{
// With the catalogue's own voice monitors: a drum voice is released, falls silent, sleeps, and plays
// again at its next note.
TEST(DrumTrigger, AVoiceThatFellSilentPlaysAgain)
{
    MidiRig r;
    auto* drum = r.e.add<ug_drum_trigger>();
    r.e.connect(r.in, 0, drum, ug_drum_trigger::PN_MIDI_IN);
    auto* kick = r.e.add<ug_inverter>();
    auto* snare = r.e.add<ug_inverter>();
    r.e.connect(drum, ug_drum_trigger::PN_KICK_TRIG, kick, ug_inverter::PN_SIGNAL_IN);
    r.e.connect(drum, DrumRig::kSnareTrig, snare, ug_inverter::PN_SIGNAL_IN);
    Recorder* mix = r.e.record(kick, ug_inverter::PN_SIGNAL_OUT);
    r.e.connect(snare, ug_inverter::PN_SIGNAL_OUT, mix, 0); // both voices meet in one sum
    // Voices are made from the finished connections and before the start. The kick and the snare
    // get one each, which with voice 0 makes three.
    r.e.root->SetupPolyphony();
    r.e.root->CreateVoices();
    ASSERT_TRUE(r.e.start());
    ASSERT_EQ(r.e.root->GetVoiceCount(), 3);
    Voice* kickVoice = r.e.root->GetVoice(1);
    ASSERT_EQ(kick->voiceNumber, 1);

    r.push(100, {0x90, 36, 100});
    r.push(200, {0x80, 36, 0});
    r.push(150, {0x90, 38, 100});
    r.runTo(20000);
    // Each inverter turns its trigger's 1.0 into -1.0, so the sum tells how many drums are high:
    // -2 for both, -1 for one.
    EXPECT_EQ(mix->samples[500], -2.0f);
    EXPECT_EQ(mix->samples[981], -2.0f);
    EXPECT_EQ(mix->samples[982], -1.0f) << "the kick's pulse ended; the snare is held";
    // The kick's voice is asleep by now, and its last pulse must not linger in the sum.
    EXPECT_EQ(mix->samples[19000], -1.0f);
    EXPECT_TRUE(kickVoice->IsIdle()) << "released, silent and asleep";
    EXPECT_FALSE(r.e.root->GetVoice(2)->IsIdle()) << "the snare is still held";

    r.push(20100, {0x90, 36, 100});
    r.runTo(21000);
    EXPECT_FALSE(kickVoice->IsIdle());
    // The woken voice keeps the usual delay: 20100 + 3 = 20103 is the first sample with both
    // drums.
    EXPECT_EQ(mix->samples[20102], -1.0f);
    EXPECT_EQ(mix->samples[20103], -2.0f);
}
} // namespace
} // namespace ks::test
