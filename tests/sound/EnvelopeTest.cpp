// The envelope engine through "ADSR" and "8 Stage Env" in a running engine: segment times, exact
// arrival on each target, gate rules, a streaming gate and the overall level; the step of a rate, and
// of a streaming rate in voices that share it or not, as the rate's formula gives it.

#include "SoundTestKit.h"
#include "modules/audio/EnvelopeRate.h"
#include "modules/audio/ug_8_stage.h"
#include "modules/audio/ug_adsr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ks::test
{
namespace
{
struct AdsrSettings
{
    float attack = 0.0f;
    float decay = 0.5f;
    float sustain = 0.7f;
    float release = 0.4f;
    float overall = 1.0f;
    SignalSource::Function gate; // static 1 V when empty
};

struct AdsrRig
{
    ug_adsr* env;
    SignalSource* gate;
    Recorder* out;
};

AdsrRig addAdsr(SoundEngine& e, const AdsrSettings& s)
{
    auto* env = e.add<ug_adsr>();
    SignalSource* gate = s.gate ? e.feed(env, ug_adsr::PN_GATE, s.gate) : e.feed(env, ug_adsr::PN_GATE, 0.1f);
    e.feed(env, ug_adsr::PN_ATTACK, s.attack);
    e.feed(env, ug_adsr::PN_DECAY, s.decay);
    e.feed(env, ug_adsr::PN_SUSTAIN, s.sustain);
    e.feed(env, ug_adsr::PN_RELEASE, s.release);
    e.feed(env, ug_adsr::PN_OVERALL, s.overall);
    return {env, gate, e.record(env, ug_adsr::PN_OUT)};
}

TEST(Envelope, RatesGiveTheirFullScaleTimes)
{
    SoundEngine e;
    AdsrRig rig = addAdsr(e, {});
    ASSERT_TRUE(e.start());
    struct Case
    {
        float volts;
        double seconds;
    } cases[] = {{0.0f, 0.009843}, {2.0f, 0.03937}, {5.0f, 0.31498}, {7.0f, 1.2599}, {10.0f, 10.079}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.volts);
        const double seconds = 1.0 / (rig.env->RateToIncrement(c.volts / 10.0f) * 44100.0);
        EXPECT_NEAR(seconds / c.seconds, 1.0, 1e-4);
    }
}

/// The step of a rate as the rate's formula puts it: T = 2^((1200 V - 8000) / 1200) seconds in double
/// precision (V = 10 rate), rounded to float; the step 1 / (T fs) in double, rounded to float.
float stepByFormula(float rate, float sampleRate)
{
    const double cents = double(rate) * 10.0 * 12000.0 / 10.0;
    const float seconds = float(std::pow(2.0, (cents - 8000.0) / 1200.0));
    return float(1.0 / (double(seconds) * double(sampleRate)));
}

TEST(Envelope, EveryRateStepsAsItsFormulaSays)
{
    // The step is made without the maths library; it must be the formula's float itself, for rates
    // of every size and sign, those whose T leaves the normal floats, and no number.
    std::vector<float> rates = {0.0f,
                                -0.0f,
                                1.0f,
                                -1.0f,
                                0.2f,
                                0.5f,
                                0.7f,
                                12.0f,
                                12.8f,
                                12.9f,
                                -11.9f,
                                -12.1f,
                                100.0f,
                                -100.0f,
                                1e-30f,
                                -1e-30f,
                                1e30f,
                                -1e30f,
                                1e-45f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                kNaN};
    // And a spread of every magnitude: a bit pattern every 4,099 from 0 up.
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 4099u)
    {
        rates.push_back(std::bit_cast<float>(bits));
        rates.push_back(-std::bit_cast<float>(bits));
    }
    for (const float sampleRate : {44100.0f, 48000.0f, 96000.0f})
    {
        SCOPED_TRACE(sampleRate);
        const ks::EnvelopeRateScale scale(sampleRate);
        int differ = 0;
        for (const float rate : rates)
        {
            const float expected = stepByFormula(rate, sampleRate);
            const float step = ks::envelopeStep(rate, scale);
            if (std::isnan(expected) ? !std::isnan(step) : step != expected)
            {
                if (++differ < 5) ADD_FAILURE() << "rate " << rate << ": " << step << ", not " << expected;
            }
        }
        EXPECT_EQ(differ, 0) << "of " << rates.size();
    }
}

struct StreamingRateRow
{
    const char* name;
    float sampleRate;
    SignalSource::Function rate;
    /// The second voice's attack rate; empty: the first voice's source.
    SignalSource::Function otherRate;
};

TEST(Envelope, AStreamingRateStepsEachVoiceAsItsOwnRateSays)
{
    // Two voices of one ADSR attack at a rate that moves while they ramp, each sample's step the
    // formula's: the voices' shared steps (the same rate source) must never give a voice a step of
    // a rate it did not have at that sample (a rate of its own, alike at some samples only).
    const auto sweep = [](SampleTime t) { return 0.05f + 0.2f * float(t) / 2000.0f; };
    const auto held = [](SampleTime t) { return 0.1f + 0.002f * float(t / 37); };
    const StreamingRateRow rows[] = {
        {"one source, moving every sample", 44100.0f, sweep, {}},
        {"one source, held 37 samples at a time", 44100.0f, held, {}},
        {"one source at 96 kHz", 96000.0f, sweep, {}},
        {"a rate of its own, another every sample", 44100.0f, sweep,
         [=](SampleTime t) { return sweep(t) + 0.01f; }},
        {"a rate of its own, alike every other sample", 48000.0f, sweep,
         [=](SampleTime t) { return t % 2 ? sweep(t) : sweep(t) + 0.02f; }},
        {"a rate of its own, held where the other moves", 44100.0f, sweep, held},
    };
    for (const StreamingRateRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        SoundEngine e(64, row.sampleRate);
        auto* first = e.add<ug_adsr>();
        e.feed(first, ug_adsr::PN_GATE, 1.0f);
        e.feed(first, ug_adsr::PN_ATTACK, row.rate);
        e.feed(first, ug_adsr::PN_DECAY, 0.5f);
        e.feed(first, ug_adsr::PN_SUSTAIN, 0.7f);
        e.feed(first, ug_adsr::PN_RELEASE, 0.4f);
        e.feed(first, ug_adsr::PN_OVERALL, 1.0f);
        Recorder* firstOut = e.record(first, ug_adsr::PN_OUT);
        // A source of its own is made after the clone, so that the sort places it before it.
        ug_adsr* second = e.addClone(first, row.otherRate ? ug_adsr::PN_ATTACK : -1);
        if (row.otherRate) e.feed(second, ug_adsr::PN_ATTACK, row.otherRate);
        Recorder* secondOut = e.record(second, ug_adsr::PN_OUT);
        ASSERT_TRUE(e.start());
        e.run(4096);
        const SignalSource::Function rates[2] = {row.rate, row.otherRate ? row.otherRate : row.rate};
        const Recorder* outs[2] = {firstOut, secondOut};
        for (int voice = 0; voice < 2; ++voice)
        {
            SCOPED_TRACE(voice);
            const std::vector<float>& out = outs[voice]->samples;
            // Each sample before the arrival is the level the steps made; the arriving sample is
            // taken again by the decay (static rate 5 V), one step down from the target.
            float level = 0.0f;
            size_t n = 0;
            for (; n < out.size(); ++n)
            {
                level += stepByFormula(rates[voice](SampleTime(n)), row.sampleRate);
                if (level >= 1.0f) break;
                ASSERT_EQ(out[n], level) << "sample " << n;
            }
            ASSERT_LT(n, out.size()) << "the attack arrives";
            EXPECT_EQ(out[n], 1.0f - stepByFormula(0.5f, row.sampleRate)) << "sample " << n;
            EXPECT_GT(n, 200u) << "the attack takes its time";
        }
    }
}

TEST(Envelope, AdsrAttacksDecaysAndWaitsAtTheSustainLevel)
{
    SoundEngine e;
    AdsrRig rig = addAdsr(e, {});
    ASSERT_TRUE(e.start());
    e.run(6000);
    const std::vector<float>& out = rig.out->samples;
    // Attack 0 V: 0 to 10 V in 9.843 ms = 434 samples; decay 5 V: 1.0 to 0.7 in 0.3 * 314.98 ms.
    const int attack = 434;
    const int decay = 4167;
    EXPECT_GT(out[0], 0.0f) << "the gate starts the attack at once";
    EXPECT_LT(out[attack - 2], 1.0f);
    EXPECT_EQ(out[attack - 1], 1.0f);
    EXPECT_LT(out[attack], 1.0f);
    EXPECT_GT(out[attack + decay - 2], 0.7f);
    EXPECT_EQ(out[attack + decay - 1], 0.7f);
    for (size_t i = attack + decay; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.7f) << i;
    for (int i = 1; i < attack; ++i)
        ASSERT_GT(out[size_t(i)], out[size_t(i - 1)]) << i;
    EXPECT_EQ(rig.env->CurrentSegment(), 1);
}

TEST(Envelope, GateOffReleasesFromTheLevelReached)
{
    SoundEngine e(128);
    AdsrRig rig = addAdsr(e, {});
    ASSERT_TRUE(e.start());
    e.run(1024); // in the decay
    const float reached = rig.env->Level();
    ASSERT_LT(reached, 1.0f);
    ASSERT_GT(reached, 0.7f);
    rig.gate->Set(0.0f);
    e.run(20480);
    const std::vector<float>& out = rig.out->samples;
    const float inc = rig.env->RateToIncrement(0.4f);
    const int release = int(reached / inc);
    EXPECT_LT(out[1024], reached);
    EXPECT_NEAR(reached - out[1024], inc, 1e-6f);
    EXPECT_GT(out[size_t(1024 + release - 2)], 0.0f);
    EXPECT_EQ(out[size_t(1024 + release - 1)], 0.0f);
    EXPECT_TRUE(rig.env->AtRest());
}

TEST(Envelope, GateOnDuringTheReleaseRestartsFromTheCurrentLevel)
{
    SoundEngine e(128);
    AdsrRig rig = addAdsr(e, {});
    ASSERT_TRUE(e.start());
    e.run(6016);
    rig.gate->Set(0.0f);
    e.run(1024);
    const float level = rig.env->Level();
    ASSERT_GT(level, 0.1f);
    rig.gate->Set(0.5f);
    e.run(128);
    const std::vector<float>& out = rig.out->samples;
    const float attack = rig.env->RateToIncrement(0.0f);
    EXPECT_NEAR(out[7040], level + attack, 1e-5f);
    EXPECT_EQ(rig.env->CurrentSegment(), 0);
}

TEST(Envelope, ANewRateRestartsTheRampFromTheCurrentLevel)
{
    SoundEngine e(128);
    auto* env = e.add<ug_adsr>();
    e.feed(env, ug_adsr::PN_GATE, 1.0f);
    SignalSource* attack = e.feed(env, ug_adsr::PN_ATTACK, 1.0f); // 10 s for the full attack
    e.feed(env, ug_adsr::PN_DECAY, 0.5f);
    e.feed(env, ug_adsr::PN_SUSTAIN, 0.7f);
    e.feed(env, ug_adsr::PN_RELEASE, 0.4f);
    e.feed(env, ug_adsr::PN_OVERALL, 1.0f);
    Recorder* out = e.record(env, ug_adsr::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(1280);
    const float level = env->Level();
    ASSERT_GT(level, 0.0f);
    ASSERT_LT(level, 0.01f);
    attack->Set(0.0f);
    e.run(1280);
    const float inc = env->RateToIncrement(0.0f);
    const int rest = int((1.0f - level) / inc);
    EXPECT_NEAR(out->samples[1280], level + inc, 1e-5f);
    EXPECT_LT(out->samples[size_t(1280 + rest - 2)], 1.0f);
    EXPECT_EQ(out->samples[size_t(1280 + rest - 1)], 1.0f);
}

TEST(Envelope, GateOffDuringTheAttackGoesStraightToTheRelease)
{
    SoundEngine e(128);
    AdsrRig rig = addAdsr(e, {});
    ASSERT_TRUE(e.start());
    e.run(256);
    ASSERT_EQ(rig.env->CurrentSegment(), 0);
    const float level = rig.env->Level();
    rig.gate->Set(0.0f);
    e.run(128);
    EXPECT_EQ(rig.env->CurrentSegment(), 2);
    EXPECT_NEAR(rig.out->samples[256], level - rig.env->RateToIncrement(0.4f), 1e-5f);
}

TEST(Envelope, AStreamingGateSwitchesSegmentsAtTheCrossingSample)
{
    SoundEngine e(128);
    AdsrSettings s;
    s.gate = [](SampleTime t) { return t >= 10 && t < 50 ? 0.5f : -0.5f; };
    AdsrRig rig = addAdsr(e, s);
    ASSERT_TRUE(e.start());
    e.run(256);
    const std::vector<float>& out = rig.out->samples;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_GT(out[10], 0.0f);
    for (int i = 11; i < 50; ++i)
        ASSERT_GT(out[size_t(i)], out[size_t(i - 1)]) << "attack at " << i;
    EXPECT_LT(out[50], out[49]) << "the release starts where the gate falls";
}

TEST(Envelope, AVoiceWokenWhileItsEnvelopeRampsToAStreamingLevelStartsAgainFromRest)
{
    // A voice's modules woken for a new note while its envelope still falls towards a streaming sustain
    // input: the envelope leaves the ramp of the segment it was in and starts again from 0, its gate
    // (still high) taken as the new note's.
    SoundEngine e(128);
    auto* env = e.add<ug_adsr>();
    e.feed(env, ug_adsr::PN_GATE, 1.0f);
    e.feed(env, ug_adsr::PN_ATTACK, 0.0f);
    e.feed(env, ug_adsr::PN_DECAY, 0.5f);
    e.feed(env, ug_adsr::PN_SUSTAIN, [](SampleTime t) { return t % 2 ? 0.7f : 0.69f; });
    e.feed(env, ug_adsr::PN_RELEASE, 0.4f);
    e.feed(env, ug_adsr::PN_OVERALL, 1.0f);
    Recorder* out = e.record(env, ug_adsr::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(1024);
    ASSERT_EQ(env->CurrentSegment(), 1) << "in the decay";
    ASSERT_GT(env->Level(), 0.7f);
    env->Wake();
    e.run(256);
    EXPECT_LT(out->samples[1024], 0.01f) << "from 0, not the level it had reached";
    EXPECT_GT(out->samples.back(), 0.0f);
    EXPECT_FALSE(env->AtRest());
}

TEST(Envelope, OverallLevelScalesTheOutputNotTheCourse)
{
    struct Case
    {
        const char* name;
        float overall;
        float held;
    } cases[] = {{"0 V", 0.0f, 0.0f}, {"5 V", 0.5f, 0.35f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e;
        AdsrSettings s;
        s.overall = c.overall;
        AdsrRig rig = addAdsr(e, s);
        ASSERT_TRUE(e.start());
        e.run(6000);
        EXPECT_EQ(rig.env->CurrentSegment(), 1);
        EXPECT_EQ(rig.env->Level(), 0.7f);
        EXPECT_FLOAT_EQ(rig.out->samples.back(), c.held);
    }
}

TEST(Envelope, EightStageRunsEverySegmentWithoutASustain)
{
    SoundEngine e;
    auto* env = e.add<ug_8_stage>();
    const float rates[8] = {0.2f, 0.5f, 0.6f, 0.3f, 0.6f, 0.6f, 0.6f, 0.6f};
    const float levels[8] = {1.0f, 0.6f, 0.8f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
    e.feed(env, ug_8_stage::PN_GATE, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        e.feed(env, ug_8_stage::RatePin(i), rates[i]);
        e.feed(env, ug_8_stage::LevelPin(i), levels[i]);
    }
    e.feed(env, ug_8_stage::PN_OVERALL, 1.0f);
    SoundEngine::setPin(env, ug_8_stage::PN_SUSTAIN_SEGMENT, 10); // "None"
    SoundEngine::setPin(env, ug_8_stage::PN_END_SEGMENT, 4);
    Recorder* rec = e.record(env, ug_8_stage::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(22050);
    const std::vector<float>& out = rec->samples;
    // Full-scale times 39.37 ms (2 V), 314.98 ms (5 V), 629.96 ms (6 V), 78.74 ms (3 V) at 44.1 kHz,
    // times the distance of each move: 1.0, 0.4, 0.2, 0.6 and 0.2 to 0.
    const int lengths[5] = {1736, 5556, 5556, 2083, 5556};
    const float ends[5] = {1.0f, 0.6f, 0.8f, 0.2f, 0.0f};
    int at = 0;
    for (int s = 0; s < 5; ++s)
    {
        SCOPED_TRACE(s);
        at += lengths[s];
        EXPECT_NE(out[size_t(at - 2)], ends[s]);
        EXPECT_EQ(out[size_t(at - 1)], ends[s]);
    }
    for (size_t i = size_t(at); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(env->AtRest());
}

struct EightStageRig
{
    ug_8_stage* env;
    SignalSource* gate;
    Recorder* out;
};

EightStageRig addEightStage(SoundEngine& e, int sustain, int end)
{
    auto* env = e.add<ug_8_stage>();
    SignalSource* gate = e.feed(env, ug_8_stage::PN_GATE, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        e.feed(env, ug_8_stage::RatePin(i), 0.0f);
        e.feed(env, ug_8_stage::LevelPin(i), 0.1f * float(i + 1));
    }
    e.feed(env, ug_8_stage::PN_OVERALL, 1.0f);
    SoundEngine::setPin(env, ug_8_stage::PN_SUSTAIN_SEGMENT, sustain);
    SoundEngine::setPin(env, ug_8_stage::PN_END_SEGMENT, end);
    return {env, gate, e.record(env, ug_8_stage::PN_OUT)};
}

TEST(Envelope, EightStageWaitsAtItsSustainSegmentUntilTheGateFalls)
{
    SoundEngine e(128);
    EightStageRig rig = addEightStage(e, 2, 4);
    ASSERT_TRUE(e.start());
    e.run(4096);
    EXPECT_EQ(rig.env->CurrentSegment(), 2);
    EXPECT_EQ(rig.out->samples.back(), 0.3f);
    rig.gate->Set(0.0f);
    e.run(128);
    // The segment after the sustain segment rises to its level 0.4 before the end segment falls.
    const auto& out = rig.out->samples;
    EXPECT_NE(std::find(out.begin() + 4096, out.end(), 0.4f), out.end());
    EXPECT_GE(rig.env->CurrentSegment(), 3);
    e.run(4096);
    EXPECT_TRUE(rig.env->AtRest());
    EXPECT_EQ(rig.out->samples.back(), 0.0f);
}

TEST(Envelope, EightStageWithTheSustainPastTheEndNeverWaits)
{
    SoundEngine e(128);
    EightStageRig rig = addEightStage(e, 6, 3);
    ASSERT_TRUE(e.start());
    e.run(8192);
    EXPECT_TRUE(rig.env->AtRest()) << "ran to the end with the gate still high";
    EXPECT_EQ(rig.out->samples.back(), 0.0f);
}

TEST(Envelope, EightStageWithEndSegmentZeroOnlyFalls)
{
    SoundEngine e(128);
    EightStageRig rig = addEightStage(e, 10, 0);
    ASSERT_TRUE(e.start());
    e.run(1024);
    for (float v : rig.out->samples)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(rig.env->AtRest());
}
struct WokenEnvelopeRow
{
    const char* name;
    bool eightStage;
    int samplesBeforeSleep; // where the envelope is when its voice sleeps
};
const WokenEnvelopeRow kWokenEnvelopeRows[] = {
    {"ADSR decaying towards a moving sustain level", false, 1000},
    {"ADSR waiting at a moving sustain level", false, 8000},
    {"8 Stage Env waiting at a moving level", true, 8000},
};

TEST(Envelope, WokenWhileHeldItStartsFromRestWhateverItRanWhenItSlept)
{
    // A voice re-used while its note is held: the envelope sleeps following (or ramping towards) a
    // level input that moves, and wakes with its gate still high. It starts again from 0 at its first
    // sample awake, as a new note does (no gate change comes: the gate never fell).
    for (const WokenEnvelopeRow& row : kWokenEnvelopeRows)
    {
        SCOPED_TRACE(row.name);
        SoundEngine e(64);
        const auto moving = [](SampleTime t) { return 0.5f + 0.1f * std::sin(float(t) * 0.01f); };
        ug_envelope_base* env = nullptr;
        SignalSource* gate = nullptr;
        Recorder* out = nullptr;
        if (row.eightStage)
        {
            auto* eight = e.add<ug_8_stage>();
            gate = e.feed(eight, ug_8_stage::PN_GATE, 1.0f);
            for (int i = 0; i < 8; ++i)
            {
                e.feed(eight, ug_8_stage::RatePin(i), 0.0f);
                if (i == 2)
                    e.feed(eight, ug_8_stage::LevelPin(i), moving);
                else
                    e.feed(eight, ug_8_stage::LevelPin(i), 0.1f * float(i + 1));
            }
            e.feed(eight, ug_8_stage::PN_OVERALL, 1.0f);
            SoundEngine::setPin(eight, ug_8_stage::PN_SUSTAIN_SEGMENT, 2);
            SoundEngine::setPin(eight, ug_8_stage::PN_END_SEGMENT, 4);
            env = eight;
            out = e.record(eight, ug_8_stage::PN_OUT);
        }
        else
        {
            auto* adsr = e.add<ug_adsr>();
            gate = e.feed(adsr, ug_adsr::PN_GATE, 1.0f);
            e.feed(adsr, ug_adsr::PN_ATTACK, 0.0f);
            e.feed(adsr, ug_adsr::PN_DECAY, 0.5f);
            e.feed(adsr, ug_adsr::PN_SUSTAIN, moving);
            e.feed(adsr, ug_adsr::PN_RELEASE, 0.4f);
            e.feed(adsr, ug_adsr::PN_OVERALL, 1.0f);
            env = adsr;
            out = e.record(adsr, ug_adsr::PN_OUT);
        }
        ASSERT_TRUE(e.start());
        e.run(row.samplesBeforeSleep);
        ASSERT_GT(out->samples.back(), 0.3f);
        env->Sleep();
        e.run(640);
        env->Wake();
        const size_t woken = out->samples.size();
        e.run(640);
        EXPECT_FALSE(env->AtRest());
        EXPECT_LT(out->samples[woken], 0.3f) << "it starts from 0, not the level it slept with";
        EXPECT_GT(out->samples.back(), 0.3f) << "the gate still high plays the envelope again";
        gate->Set(0.0f);
        e.run(64);
        gate->Set(1.0f);
        e.run(640);
        EXPECT_GT(out->samples.back(), 0.3f) << "a new gate plays it again too";
    }
}

TEST(Envelope, EightStageKeepsFollowingALevelWhoseSegmentBecameTheEnd)
{
    // "End Seg" moved onto the segment that waits following its level input: the level is followed
    // until the gate falls, then the envelope falls to rest.
    SoundEngine e(64);
    auto* env = e.add<ug_8_stage>();
    SignalSource* gate = e.feed(env, ug_8_stage::PN_GATE, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        e.feed(env, ug_8_stage::RatePin(i), 0.0f);
        if (i == 2)
            e.feed(env, ug_8_stage::LevelPin(i),
                   [](SampleTime t) { return 0.5f + 0.1f * std::sin(float(t) * 0.01f); });
        else
            e.feed(env, ug_8_stage::LevelPin(i), 0.1f * float(i + 1));
    }
    e.feed(env, ug_8_stage::PN_OVERALL, 1.0f);
    SoundEngine::setPin(env, ug_8_stage::PN_SUSTAIN_SEGMENT, 2);
    SoundEngine::setPin(env, ug_8_stage::PN_END_SEGMENT, 4);
    Recorder* out = e.record(env, ug_8_stage::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(8000);
    ASSERT_EQ(env->CurrentSegment(), 2);
    SoundEngine::setPin(env, ug_8_stage::PN_END_SEGMENT, 2);
    e.run(640);
    const float followed = out->samples.back();
    EXPECT_NEAR(followed, 0.5f + 0.1f * std::sin(float(out->samples.size() - 1) * 0.01f), 1e-5f);
    gate->Set(0.0f);
    e.run(4096);
    EXPECT_TRUE(env->AtRest());
    EXPECT_EQ(out->samples.back(), 0.0f);
}
} // namespace
} // namespace ks::test
