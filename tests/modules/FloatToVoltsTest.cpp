// "FloatToVolts" and "VoltsToFloat": float values become held or ramped voltages and back.

#include "modules/audio/ug_fixed_values.h"
#include "modules/audio/ug_float_to_volts.h"
#include "modules/control/ug_volts_to_float.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// Checks that a float pin value comes out as a voltage, either at once or over a linear ramp, and
// that a voltage read back as a float keeps its value. Input arrives as pin events stamped with a
// sample time or as a voltage source, and the recorded output is then inspected by sample index.
// Samples hold a tenth of the voltage, so 2 V is expected as 0.2. The last two tests chain both
// converters, so the recorder shows what the float side delivered.
void queueFloat(ug_base* m, ks::SampleTime time, float value)
{
    m->QueuePinEvent(time, ug_float_to_volts::PN_FLOAT_IN, DT_FLOAT, &value, 4);
}

void queueSmoothing(ug_base* m, int32_t smoothing)
{
    m->QueuePinEvent(0, ug_float_to_volts::PN_SMOOTHING, DT_ENUM, &smoothing, 4);
}

// Members initialise in declaration order, so the engine must stay first: the module is added to
// it and the recorder is then attached to that module.
struct Converter
{
    TestEngine e{128, 44100.0f};
    ug_float_to_volts* f = e.add<ug_float_to_volts>();
    Recorder* out = e.record(f, ug_float_to_volts::PN_VOLTS_OUT);
};
} // namespace

TEST(FloatToVolts, EachSmoothingRampsOverItsLength)
{
    struct Case
    {
        const char* name;
        int32_t smoothing;
        int ramp; // samples until the target is reached, the jump counting as 1
    };
    const Case cases[] = {
        {"None", 0, 1},
        {"Fast (4 samp)", 1, 4},
        {"Smooth (30ms): fs / 32", 2, 44100 / 32},
        {"not in the list: no ramp", 7, 1},
    };
    // Sample 300 lies inside the third block of 128 (256 to 383), so the change must take effect
    // in mid-block, not at a block edge.
    constexpr ks::SampleTime kAt = 300;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Converter r;
        queueSmoothing(r.f, c.smoothing);
        queueFloat(r.f, kAt, 2.0f);
        ASSERT_TRUE(r.e.start());
        r.e.run(int(kAt) + c.ramp + 300);

        const std::vector<float>& s = r.out->samples;
        EXPECT_EQ(s[kAt - 1], 0.0f);
        EXPECT_EQ(s[size_t(kAt + c.ramp - 1)], 0.2f) << "settles at 2 V";
        EXPECT_EQ(s.back(), 0.2f);
        if (c.ramp > 1)
        {
            // For the 4-sample ramp the output is 0.05, 0.1, 0.15, 0.2 at samples 300 to 303: 302
            // is still below the target and 301 is exactly half way.
            EXPECT_LT(s[size_t(kAt + c.ramp - 2)], 0.2f);
            EXPECT_NEAR(s[size_t(kAt + c.ramp / 2 - 1)], 0.1f, 2e-4f) << "linear";
        }
    }
}

TEST(FloatToVolts, ValueAtTimeZeroJumpsWhateverTheSmoothing)
{
    Converter r;
    queueSmoothing(r.f, 2);
    queueFloat(r.f, 0, 2.0f);
    ASSERT_TRUE(r.e.start());
    r.e.run(256);
    EXPECT_EQ(r.out->samples[0], 0.2f);
}

TEST(FloatToVolts, SleepsOnceSettledAndIgnoresTheSameValue)
{
    Converter r;
    queueSmoothing(r.f, 1);
    queueFloat(r.f, 100, 2.0f);
    ASSERT_TRUE(r.e.start());
    r.e.run(1024);
    EXPECT_FALSE(r.e.inRunList(r.f)) << "held and asleep";
    // Taken after the ramp has ended, this count is the baseline for the repeated value below,
    // which must add no further state change.
    const size_t states = r.out->states.size();
    EXPECT_EQ(states, 2u) << "streaming during the ramp, static at its end";

    queueFloat(r.f, r.e.master->Clock(), 2.0f);
    r.e.run(1024);
    EXPECT_EQ(r.out->states.size(), states);
    EXPECT_EQ(r.out->samples.back(), 0.2f);
}

TEST(FloatToVolts, FixedValueThroughVoltsToFloatAndBack)
{
    TestEngine e;
    auto* fixed = e.add<ug_fixed_values>();
    auto* spare = new UPlug(fixed, DR_OUT, DT_FSAMPLE);
    fixed->AddPlug(spare);
    fixed->CreateAudioBuffers();
    // The text is in volts: "5" arrives as the float 5.0 and as the sample value 0.5.
    spare->SetDefaultFromText(u"5");
    auto* toFloat = e.add<ug_volts_to_float>();
    auto* toVolts = e.add<ug_float_to_volts>();
    e.connect(fixed, 0, toFloat, ug_volts_to_float::PN_VOLTS_IN);
    e.connect(toFloat, ug_volts_to_float::PN_FLOAT_OUT, toVolts, ug_float_to_volts::PN_FLOAT_IN);
    Recorder* out = e.record(toVolts, ug_float_to_volts::PN_VOLTS_OUT);
    ASSERT_TRUE(e.start());
    e.run(512);

    EXPECT_EQ(toFloat->floatOut, 5.0f);
    EXPECT_EQ(out->samples.front(), 0.5f) << "a value at time 0 is not ramped";
    EXPECT_EQ(out->samples.back(), 0.5f);
}

TEST(VoltsToFloat, StreamingInputIsReadAtTheUpdateRate)
{
    TestEngine e(128, 44100.0f);
    auto* toFloat = e.add<ug_volts_to_float>();
    auto* toVolts = e.add<ug_float_to_volts>();
    auto rising = [](ks::SampleTime t) { return float(t) / 441000.0f; };
    e.feed(toFloat, ug_volts_to_float::PN_VOLTS_IN, rising);
    e.connect(toFloat, ug_volts_to_float::PN_FLOAT_OUT, toVolts, ug_float_to_volts::PN_FLOAT_IN);
    // Without smoothing each reading shows as one step and is then held, so counting steps counts
    // readings.
    queueSmoothing(toVolts, 0);
    Recorder* out = e.record(toVolts, ug_float_to_volts::PN_VOLTS_OUT);
    ASSERT_TRUE(e.start());
    e.run(44100);

    // 44100 / 10.03 is 4396.8, cut to 4396. The tenth reading falls at 43960, inside the run, and
    // an eleventh would fall at 48356, beyond it.
    constexpr int kInterval = 4396; // "Update Rate" 10 Hz: 44100 / 10.03 samples
    int changes = 0;
    for (size_t i = 1; i < 44100; ++i)
        changes += out->samples[i] != out->samples[i - 1];
    EXPECT_EQ(changes, 10) << "readings at 1 .. 10 periods (the one at 0 reads 0 V)";
    for (int k = 1; k <= 10; ++k)
    {
        SCOPED_TRACE(k);
        // The input climbs about 2.3e-6 per sample, so this tolerance fails a reading taken even
        // one sample early or late.
        EXPECT_NEAR(out->samples[size_t(k * kInterval)], rising(k * kInterval), 1e-6f);
        EXPECT_EQ(out->samples[size_t(k * kInterval - 1)], out->samples[size_t((k - 1) * kInterval)]);
    }
}
