// "random", "1 KHz Tone" and "Thrasher": the levels drawn from the engine's generator, the tone's
// period and phase, and a module that outputs nothing.

#include "SoundTestKit.h"
#include "modules/audio/UThrasher.h"
#include "modules/audio/ug_random.h"
#include "modules/audio/ug_test_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ks::test
{
namespace
{
// Queues a change of the trigger at a given sample time. The bool travels as a 32-bit integer,
// hence the 4 as its size in bytes.
void setTrigger(ug_base* m, SampleTime time, bool on)
{
    const int32_t value = on ? 1 : 0;
    m->QueuePinEvent(time, ug_random::PN_TRIGGER, DT_BOOL, &value, 4);
}

TEST(Random, EachTriggerDrawsTheNextLevelAndSleepsInBetween)
{
    SoundEngine e(64);
    // Fixes the generator's sequence before the first draw; the numbers 41, 18467 and 6334 below
    // hold for this seed only.
    e.master->Random().seed(1);
    auto* m = e.add<ug_random>();
    Recorder* out = e.record(m, ug_random::PN_OUTPUT);
    setTrigger(m, 0, true);
    ASSERT_TRUE(e.start());
    e.run(256);
    EXPECT_FALSE(m->inRunList) << "asleep once the level is out";

    // Off draws nothing; each turn to true draws the next level from its own sample on.
    setTrigger(m, 300, false);
    // The trigger has to fall first, at 300, for this to be a turn to true.
    setTrigger(m, 330, true);
    setTrigger(m, 470, false);
    setTrigger(m, 501, true);
    e.run(512);
    EXPECT_FALSE(m->inRunList);

    const float first = 41.0f * ug_random::kScale;
    const float second = 18467.0f * ug_random::kScale;
    const float third = 6334.0f * ug_random::kScale;
    // The changes at 330 and 501 lie inside sub-blocks of 64, at offsets 10 and 53, so a level
    // applied only at a sub-block's start would fail.
    for (size_t t = 0; t < out->samples.size(); ++t)
    {
        const float expected = t < 330 ? first : t < 501 ? second : third;
        ASSERT_EQ(out->samples[t], expected) << t;
    }
}

TEST(TestTone, OneKilohertzAtFiveVoltsWithItsPhaseKeptInOneTurn)
{
    SoundEngine e(64, 48000.0f);
    auto* tone = e.add<ug_test_tone>();
    Recorder* out = e.record(tone, 0);
    ASSERT_TRUE(e.start());
    e.run(4800);
    ASSERT_FALSE(out->states.empty());
    EXPECT_EQ(out->states[0].state, ST_RUN);

    const float step = ug_test_tone::kStepPerHertz / 48000.0f;
    EXPECT_EQ(tone->Step(), step);
    // The first sample is the sine of one step, not of 0: the phase advances before it is read.
    const float first = 0.5f * float(std::sin(double(step)));
    // Allows a difference of one float step at this magnitude.
    EXPECT_LE(std::fabs(out->samples[0] - first), std::nextafter(first, 1.0f) - first);

    // 48 samples a cycle with peaks of 0.5.
    float peak = 0.0f, largestChange = 0.0f;
    // Compares each sample with the one a cycle later, 48000 / 1000 = 48 samples on.
    for (size_t t = 0; t + 48 < out->samples.size(); ++t)
    {
        largestChange = std::max(largestChange, std::fabs(out->samples[t + 48] - out->samples[t]));
        peak = std::max(peak, std::fabs(out->samples[t]));
    }
    EXPECT_LT(largestChange, 1e-4f);
    EXPECT_NEAR(peak, 0.5f, 1e-6f);

    // Over 20,000 further cycles. A phase that was not brought back into one turn would have
    // passed 130,000 radians by now.
    e.run(1'000'000);
    EXPECT_GE(tone->Phase(), 0.0f);
    EXPECT_LE(double(tone->Phase()), 2.0 * std::numbers::pi);
    EXPECT_TRUE(tone->inRunList) << "never sleeps";
}

// The input streams changing values, so the zeros are not merely the answer to a silent input.
TEST(Thrasher, OutputsNothingWhateverItsInput)
{
    SoundEngine e(64);
    auto* m = e.add<UThrasher>();
    e.feed(m, UThrasher::PN_SIGNAL_IN, [](SampleTime t) { return float(t % 17) * 0.05f; });
    Recorder* freq = e.record(m, UThrasher::PN_FREQ);
    Recorder* resonance = e.record(m, UThrasher::PN_RESONANCE);
    ASSERT_TRUE(e.start());
    e.run(512);
    for (const Recorder* r : {freq, resonance})
    {
        // Checked apart from the samples, because an output could be zero and still be reported as
        // streaming.
        EXPECT_TRUE(r->states.empty()) << "never set streaming";
        for (float v : r->samples)
            ASSERT_EQ(v, 0.0f);
    }
}
} // namespace
} // namespace ks::test
