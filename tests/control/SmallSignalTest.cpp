// "Monostable", "Peak Follower", "Sample and Hold" and "Rectifier": input levels over time to output
// samples and announcements.

#include "ControlTestKit.h"
#include "modules/control/ug_monostable.h"
#include "modules/control/ug_peak_det.h"
#include "modules/control/ug_rectifier.h"
#include "modules/control/ug_sample_hold.h"

#include <cmath>
#include <limits>

namespace ks::test
{
namespace
{
// Plays scripted input levels into one small module at a time and compares each output sample, and
// in the table tests the times at which the output announced a change. Each test builds an engine,
// adds the module, scripts its inputs, attaches a recorder, and only then starts and runs it; the
// recorder's samples and states are read afterwards. Several tests repeat a script as a static and
// as a streaming signal, since both must give the same samples while the module may sleep only on
// the static one.
TEST(Monostable, PulsesOnRisingEdges)
{
    struct Case
    {
        const char* name;
        Script input;
        // The pulse lasts this value times the sample rate, cut to whole samples: 0.001 at 44100
        // Hz is 44.1, so a pulse from sample 10 ends at 54.
        float pulseLength; // in units of 10 V
        Levels output;
        // Sample times at which the output announces its state: sample 0, then each level change.
        std::vector<SampleTime> announced;
        float sampleRate = 44100.0f;
    } cases[] = {
        {"1 V lasts 4410 samples", pulses({10}), 0.1f, {{0, 0.0f}, {10, 0.5f}, {4420, 0.0f}}, {0, 10, 4420}},
        {"an edge inside the pulse does not retrigger",
         pulses({10, 2000}),
         0.1f,
         {{0, 0.0f}, {10, 0.5f}, {4420, 0.0f}},
         {0, 10, 4420}},
        {"an input hovering between the levels does not retrigger",
         {{0, 0.0f}, {10, 0.5f}, {60, 0.25f}, {70, 0.5f}, {80, 0.1f}, {90, 0.5f}},
         0.001f,
         {{0, 0.0f}, {10, 0.5f}, {54, 0.0f}, {90, 0.5f}, {134, 0.0f}},
         {0, 10, 54, 90, 134}},
        {"0 V gives one sample", pulses({10}), 0.0f, {{0, 0.0f}, {10, 0.5f}, {11, 0.0f}}, {0, 10, 11}},
        {"a negative length gives one sample",
         pulses({10}),
         -0.3f,
         {{0, 0.0f}, {10, 0.5f}, {11, 0.0f}},
         {0, 10, 11}},
        {"a NaN switches nothing and the scan goes on",
         {{0, 0.0f}, {10, kNaN}, {20, 0.5f}},
         0.001f,
         {{0, 0.0f}, {20, 0.5f}, {64, 0.0f}},
         {0, 20, 64}},
        {"a huge length holds the pulse", pulses({10}), 1e30f, {{0, 0.0f}, {10, 0.5f}}, {0, 10}},
        {"an infinite length holds the pulse", pulses({10}), kInf, {{0, 0.0f}, {10, 0.5f}}, {0, 10}},
        // 32 samples at 32 kHz: the pulse outlasts nothing, yet its end falls where a static module
        // would have gone to sleep.
        {"a pulse exactly one sub-block long ends",
         pulses({2 * kSubBlock}),
         0.001f,
         {{0, 0.0f}, {2 * kSubBlock, 0.5f}, {3 * kSubBlock, 0.0f}},
         {0, 2 * kSubBlock, 3 * kSubBlock},
         32000.0f},
    };
    // The expected levels and announcements hold for both forms of the input, so a streaming input
    // must not add announcements.
    for (const Case& c : cases)
        for (bool streaming : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (streaming ? ", streaming" : ", static"));
            TestEngine e(kSubBlock, c.sampleRate);
            auto* m = e.add<ug_monostable>();
            scripted(e, m, ug_monostable::PN_SIGNAL_IN, streaming ? streamingForm(c.input) : c.input);
            scripted(e, m, ug_monostable::PN_PULSE_LENGTH, {{0, c.pulseLength}});
            Recorder* out = e.record(m, ug_monostable::PN_SIGNAL_OUT);
            ASSERT_TRUE(e.start());
            // Runs past sample 4420, the latest pulse end in the table.
            e.run(4600);
            expectLevels(out->samples, c.output);
            EXPECT_EQ(announcements(*out), c.announced);
        }
}

// With a static input nothing wakes the module when the pulse runs out, so it has to schedule that
// wake-up itself. The test looks at it once inside the pulse and once after it.
TEST(Monostable, SleepsBetweenPulsesAndWakesForTheEnd)
{
    TestEngine e(kSubBlock);
    auto* m = e.add<ug_monostable>();
    scripted(e, m, ug_monostable::PN_SIGNAL_IN, pulses({40}));
    scripted(e, m, ug_monostable::PN_PULSE_LENGTH, {{0, 0.01f}}); // 441 samples
    Recorder* out = e.record(m, ug_monostable::PN_SIGNAL_OUT);
    ASSERT_TRUE(e.start());
    // 256 samples: well past the edge at 40 and well before the end at 481.
    e.run(8 * kSubBlock);
    EXPECT_TRUE(m->IsProcessFunction(&ug_base::ProcessIdle)) << "idle during the pulse";
    // The edge at 40 plus 441 samples; -1 stands for no pulse under way.
    EXPECT_EQ(m->PulseEnd(), 481);
    // Brings the total to 545 samples, two sub-blocks past the end of the pulse, which leaves the
    // module time to fall asleep.
    e.run(481 + 2 * kSubBlock - 8 * kSubBlock);
    EXPECT_EQ(m->PulseEnd(), -1);
    EXPECT_FALSE(e.inRunList(m)) << "asleep after the pulse";
    expectLevels(out->samples, {{0, 0.0f}, {40, 0.5f}, {481, 0.0f}});
}

// Checks the curve one time constant after each jump of the input, where a rise has covered 1 -
// 1/e of the way and a fall has 1/e left.
TEST(PeakFollower, RisesAndFallsWithItsTimeConstants)
{
    constexpr SampleTime kDrop = 3000;
    auto run = [](float attack, float decay, bool streamingRates)
    {
        TestEngine e(kSubBlock);
        auto* m = e.add<ug_peak_det>();
        // The input goes negative while the expected output rises to +0.5, so the module follows
        // the magnitude. The step comes at sample 1, which makes the index in the output equal to
        // the number of samples spent rising.
        scripted(e, m, ug_peak_det::PN_SIGNAL_IN, {{0, 0.0f}, {1, -0.5f}, {kDrop, 0.0f}});
        scripted(e, m, ug_peak_det::PN_ATTACK, {{0, attack, streamingRates}});
        scripted(e, m, ug_peak_det::PN_DECAY, {{0, decay, streamingRates}});
        Recorder* out = e.record(m, ug_peak_det::PN_SIGNAL_OUT);
        EXPECT_TRUE(e.start());
        e.run(int(kDrop) + 1000);
        // Holds even though the signal is static: the output keeps moving between input changes.
        EXPECT_TRUE(e.inRunList(m)) << "never sleeps";
        EXPECT_EQ(out->states.front().state, ST_RUN);
        return out->samples;
    };
    // The defaults, 8 V and 7 V: 8 ms (352.8 samples) to rise, 7 ms (308.7) to fall.
    const std::vector<float> level = run(0.8f, 0.7f, false);
    // About 0.316. The time constant of 352.8 samples falls between indexes 352 and 353, so the
    // first must still be below this level and the second close to it.
    const float target = 0.5f * (1.0f - std::exp(-1.0f));
    EXPECT_NEAR(level[353], target, 0.01f * target);
    EXPECT_LT(level[352], target);
    // The fall is measured from the level really reached, because after about 8.5 time constants
    // the output is near 0.5 but not equal to it.
    const float top = level[kDrop - 1];
    EXPECT_NEAR(level[kDrop + 308], top * std::exp(-1.0f), 0.01f * top * std::exp(-1.0f));
    EXPECT_EQ(run(0.8f, 0.7f, true), level) << "streaming rates, same samples";

    // Rates at or below 0 V (and NaN) act as 0.01 V.
    const std::vector<float> fastest = run(0.001f, 0.001f, false);
    // The comparison is exact, and a NaN in the output would also fail it, as NaN equals nothing.
    for (float rate : {0.0f, -0.4f, kNaN})
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(run(rate, rate, false), fastest);
        EXPECT_EQ(run(rate, rate, true), fastest);
    }
    // 0.01 V means 0.01 ms, or 0.441 samples, so one sample covers 1 - exp(-1 / 0.441) of the step
    // and gives about 0.448.
    EXPECT_NEAR(fastest[1], 0.5f * (1.0f - std::exp(-100.0f / 44.1f)), 1e-6f);
}

TEST(SampleAndHold, TakesTheFirstPositiveHoldSampleOnce)
{
    // A ramp with a different value at each sample, so the held level tells which sample was
    // taken: 10/1024 can only come from sample 10.
    auto audio = [](SampleTime t) { return float(t) / 1024.0f; };
    struct Case
    {
        const char* name;
        Script hold;
        Levels output;
        // Includes the re-arming at 50, where the output announces itself although its level stays
        // the same.
        std::vector<SampleTime> announced;
    } cases[] = {
        {"a hold that stays positive samples once",
         {{0, 0.0f}, {10, 0.5f}},
         {{0, 0.0f}, {10, 10 / 1024.0f}},
         {0, 10}},
        {"0 V re-arms it",
         {{0, 0.0f}, {10, 0.5f}, {50, 0.0f}, {70, 0.01f}},
         {{0, 0.0f}, {10, 10 / 1024.0f}, {70, 70 / 1024.0f}},
         {0, 10, 50, 70}},
        {"NaN re-arms it",
         {{0, 0.0f}, {10, 0.5f}, {50, kNaN}, {70, 0.3f}},
         {{0, 0.0f}, {10, 10 / 1024.0f}, {70, 70 / 1024.0f}},
         {0, 10, 50, 70}},
        {"a negative hold takes nothing", {{0, -0.5f}}, {{0, 0.0f}}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(kSubBlock);
        auto* m = e.add<ug_sample_hold>();
        e.feed(m, ug_sample_hold::PN_AUDIO, audio);
        scripted(e, m, ug_sample_hold::PN_HOLD, c.hold);
        Recorder* out = e.record(m, ug_sample_hold::PN_OUTPUT);
        ASSERT_TRUE(e.start());
        e.run(4 * kSubBlock);
        expectLevels(out->samples, c.output);
        EXPECT_EQ(announcements(*out), c.announced);
    }
}

TEST(Rectifier, GivesTheMagnitude)
{
    for (bool streaming : {false, true})
    {
        SCOPED_TRACE(streaming ? "streaming" : "static");
        TestEngine e(kSubBlock);
        auto* m = e.add<ug_rectifier>();
        const Script input{{0, -0.3f}, {40, 0.2f}, {50, -0.0f}, {60, -1.5f}};
        scripted(e, m, ug_rectifier::PN_SIGNAL_IN, streaming ? streamingForm(input) : input);
        Recorder* out = e.record(m, ug_rectifier::PN_SIGNAL_OUT);
        ASSERT_TRUE(e.start());
        e.run(4 * kSubBlock);
        expectLevels(out->samples, {{0, 0.3f}, {40, 0.2f}, {50, 0.0f}, {60, 1.5f}});
        // Static input lets the module sleep once the last level is out; streaming input keeps it
        // in the run list.
        EXPECT_EQ(e.inRunList(m), streaming);
    }
}
} // namespace
} // namespace ks::test
