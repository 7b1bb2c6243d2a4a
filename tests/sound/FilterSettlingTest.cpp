// Settling and stability of the one-pole, all-pass, ladder and parametric filters: a static step
// settles at each filter's check times, holds, stops and sleeps, and an input event wakes it; no
// pitch or resonance puts inf or NaN on an output; a NaN sample is gone after the next check.

#include "FilterTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace ks::test
{
namespace
{
constexpr SampleTime kOneSecond = 44100;

// For t of 0 or more: a multiple of kSubBlock stays as it is, and one sample past it moves up to
// the next multiple, because the integer division drops the remainder.
SampleTime roundUpToSubBlock(SampleTime t)
{
    return (t + kSubBlock - 1) / kSubBlock * kSubBlock;
}

TEST(FilterSettling, AStaticStepSettlesHoldsStopsAndWakes)
{
    struct Case
    {
        const char* name;
        FilterKind kind;
        FilterSetup setup;
        SampleTime settleCheck; // after the step: the check that finds the filter settled
        bool holdsOneSubBlock;  // else the output stops at the check itself
        float settledValue;     // NaN: any constant
    } cases[] = {
        {"one-pole low-pass: checks at once, then a second later",
         FilterKind::LowPass,
         {0.0f, 0.5f},
         kOneSecond,
         true,
         1.0f},
        {"one-pole high-pass holds 0", FilterKind::HighPass, {0.0f, 0.5f}, kOneSecond, true, 0.0f},
        {"all-pass: its two equal states settle it at once",
         FilterKind::AllPass,
         {0.0f, 0.5f, 0.0f},
         0,
         true,
         1.0f},
        {"EQ: the first check a second after the step",
         FilterKind::Equaliser,
         {0.0f, 0.5f, 0.1f, 0.1f},
         kOneSecond,
         true,
         1.0f},
        {"ladder: 50 samples, then every four sub-blocks",
         FilterKind::Ladder,
         {0.0f, 0.5f, 0.3f},
         50,
         false,
         std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(kSubBlock);
        FilterRig rig = addFilter(e, c.kind, c.setup);
        UPlug* out = rig.module->plugs[size_t(rig.outputPin)];
        ASSERT_TRUE(e.start());
        // Two seconds, cut down to a whole number of sub-blocks so that the step falls on a
        // border. The exact times below depend on this: with a settleCheck of 0,
        // roundUpToSubBlock() returns step itself.
        const SampleTime step = 2 * kOneSecond / kSubBlock * kSubBlock;
        e.run(int(step));
        EXPECT_FALSE(rig.module->inRunList) << "asleep on the static 0 from the start";

        rig.signal->Set(1.0f);
        e.run(int(3 * kOneSecond));
        ASSERT_FALSE(rig.output->states.empty());
        // The list can also hold changes from start-up, so the one caused by the step is looked up
        // by its time.
        const auto started = std::find_if(rig.output->states.begin(), rig.output->states.end(),
                                          [&](const Recorder::StateChange& s) { return s.time == step; });
        ASSERT_NE(started, rig.output->states.end());
        EXPECT_EQ(started->state, ST_RUN);
        const Recorder::StateChange stopped = rig.output->states.back();
        EXPECT_EQ(stopped.state, ST_STATIC);
        if (c.holdsOneSubBlock)
        {
            // The check counts from the first sub-block border at or after its time, and the
            // output then runs on for one more sub-block before it is marked static. The all-pass,
            // with a settleCheck of 0, thus stops one sub-block after the step.
            EXPECT_EQ(stopped.time, roundUpToSubBlock(step + c.settleCheck) + kSubBlock);
        }
        else
        {
            // Which of the ladder's checks finds it settled is left open. The stop must come 50
            // samples after the step plus a multiple of four sub-blocks.
            EXPECT_GE(stopped.time, step + c.settleCheck);
            EXPECT_EQ((stopped.time - step - c.settleCheck) % (4 * kSubBlock), 0) << stopped.time;
        }
        // The recorder's last entry is ST_STATIC, while the plug itself has moved on to ST_STOP by
        // the end of the run.
        EXPECT_EQ(out->state, ST_STOP);
        EXPECT_FALSE(rig.module->inRunList);
        const float held = rig.output->samples.back();
        // NaN compares unequal to everything, itself included, so this marker has to be found with
        // isnan() before values are compared.
        if (!std::isnan(c.settledValue))
        {
            EXPECT_EQ(held, c.settledValue);
        }
        for (size_t i = size_t(stopped.time); i < rig.output->samples.size(); ++i)
            ASSERT_EQ(rig.output->samples[i], held) << i;

        // The clock is read before Set(), so it is the time of the input event, and the output
        // must be running from that same sample.
        const SampleTime wake = e.master->Clock();
        rig.signal->Set(0.5f);
        e.run(kSubBlock);
        EXPECT_EQ(rig.output->states.back().time, wake) << "woken by the input event";
        EXPECT_EQ(rig.output->states.back().state, ST_RUN);
        EXPECT_NE(rig.output->samples.back(), held);
    }
}

TEST(FilterSettling, AStaticInputAtOpenStartsTheOnePoleWithoutATransient)
{
    for (FilterKind kind : {FilterKind::LowPass, FilterKind::HighPass})
    {
        SCOPED_TRACE(filterName(kind));
        SoundEngine e(kSubBlock);
        FilterRig rig = addFilter(e, kind, {0.7f, 0.5f});
        ASSERT_TRUE(e.start());
        e.run(1024);
        // A constant passes a low-pass unchanged and a high-pass not at all. Exact equality from
        // sample 0 means the filter must start in its settled state instead of rising from 0.
        const float expected = kind == FilterKind::LowPass ? 0.7f : 0.0f;
        for (size_t i = 0; i < rig.output->samples.size(); ++i)
            ASSERT_EQ(rig.output->samples[i], expected) << i;
    }
}

constexpr FilterKind kAllKinds[] = {FilterKind::LowPass, FilterKind::HighPass, FilterKind::AllPass,
                                    FilterKind::Ladder, FilterKind::Equaliser};

TEST(FilterStability, NoPitchOrResonanceGivesInfOrNaN)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Value
    {
        const char* name;
        float value;
    } values[] = {{"NaN", nan},    {"+inf", inf},     {"-inf", -inf},
                  {"1e30", 1e30f}, {"-1e30", -1e30f}, {"-5 V", -0.5f}};
    // 2 pins, 2 scales and 6 values give 24 engines with ten filters each. One pin gets the
    // extreme value while the other stays at 0.5, so a failure points to its cause.
    for (bool onResonance : {false, true})
        for (int freqScale : {0, 1})
            for (const Value& v : values)
            {
                SCOPED_TRACE(std::string(onResonance ? "resonance " : "pitch ") + v.name +
                             (freqScale ? " at 1 V/kHz" : " at 1 V/octave"));
                const float pitch = onResonance ? 0.5f : v.value;
                const float resonance = onResonance ? v.value : 0.5f;
                SoundEngine e(128);
                std::vector<FilterRig> rigs;
                for (FilterKind kind : kAllKinds)
                {
                    // Static, and streaming (per-sample coefficients).
                    rigs.push_back(addFilter(e, kind, {noise(), pitch, resonance, 0.1f, freqScale}));
                    rigs.push_back(addFilter(e, kind,
                                             {noise(), [=](SampleTime) { return pitch; },
                                              [=](SampleTime) { return resonance; }, 0.1f, freqScale}));
                }
                ASSERT_TRUE(e.start());
                e.run(22050);
                for (const FilterRig& rig : rigs)
                    for (float s : rig.output->samples)
                        ASSERT_TRUE(std::isfinite(s)) << filterName(rig.kind) << ": " << s;
            }
}

TEST(FilterStability, OneNaNSampleIsClearedByTheNextCheck)
{
    // With a streaming signal the checks come once a second (the ladder's 50 samples later); a NaN
    // just before a check still sits in the older input history there.
    for (SampleTime nanAt : {SampleTime(1000), kOneSecond - 2})
        for (FilterKind kind : kAllKinds)
        {
            SCOPED_TRACE(std::string(filterName(kind)) + ", NaN at " + std::to_string(nanAt));
            SoundEngine e(kSubBlock);
            // The noise is drawn before the test for nanAt, so its sequence advances on that
            // sample too. The lambda is mutable so that it can call a captured generator that
            // changes as it runs.
            SignalSource::Function signal = [n = noise(0.5f), nanAt](SampleTime t) mutable
            {
                const float v = n(t);
                return t == nanAt ? std::numeric_limits<float>::quiet_NaN() : v;
            };
            FilterRig rig = addFilter(e, kind, {signal, 0.5f, 0.3f, 0.1f});
            ASSERT_TRUE(e.start());
            e.run(int(2 * kOneSecond));
            const auto& out = rig.output->samples;
            // Without this the test could pass on a NaN that never got through the filter.
            ASSERT_TRUE(std::isnan(out[size_t(nanAt)])) << "the NaN reached the output";
            // The bound of 44150 allows for the check at one second and for the ladder's, which
            // comes 50 samples later.
            for (size_t i = size_t(kOneSecond + 50); i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << i;
        }
}

TEST(FilterStability, AllPassNearZeroHertzStopsGrowingOnAConstantInput)
{
    // 0 Hz and below at 1 V/kHz, through the formulas; q from 0.5 to 4.
    for (float resonance : {0.0f, 1.0f / 3.0f, 1.0f, 3.0f})
    {
        SCOPED_TRACE("resonance " + std::to_string(resonance));
        SoundEngine e(128);
        auto* f = e.add<ug_filter_allpass>();
        auto* signal = e.add<AudioSource>(1.0f, true);
        e.connect(signal, 0, f, ug_filter_allpass::PN_SIGNAL);
        e.feed(f, ug_filter_allpass::PN_PITCH, -0.5f);
        e.feed(f, ug_filter_allpass::PN_RESONANCE, resonance);
        SoundEngine::setPin(f, ug_filter_allpass::PN_FREQ_SCALE, 1);
        ASSERT_TRUE(e.start());
        e.run(int(2 * kOneSecond));
        // The state is compared after two and after four seconds; one that still grew would
        // differ. The slowest case is q = 0.5 at 1e-4 of the rate, where the pole radius exp(-pi *
        // 1e-4 * 0.5) shrinks a transient by about e^-13.9 in 88200 samples. The added 1.0 keeps
        // the tolerance usable when the state is near 0.
        const float before = f->State1();
        e.run(int(2 * kOneSecond));
        EXPECT_NEAR(f->State1(), before, 1e-3 * std::fabs(before) + 1.0);
    }
}
TEST(FilterStability, EqualiserNearZeroHertzStaysBounded)
{
    // All three centres lie below 1e-4 of the rate, 4.41 Hz at 44100, which is the lowest centre
    // the coefficient test expects. Pitch -0.32, for example, is 440 * 2^-8.2 = 1.5 Hz.
    struct Case
    {
        const char* name;
        float pitch;
        float resonance;
        float boost;
    } cases[] = {
        {"1.5 Hz, one octave, +30 dB", -0.32f, 0.1f, 0.3f},
        {"0.4 Hz, a tenth of an octave, +10 dB", -0.5f, 0.01f, 0.1f},
        {"0.1 Hz, a tenth of an octave, -20 dB", -0.7f, 0.01f, -0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(512);
        FilterRig rig = addFilter(e, FilterKind::Equaliser, {noise(), c.pitch, c.resonance, c.boost});
        ASSERT_TRUE(e.start());
        e.run(int(3 * kOneSecond));
        // A NaN fails here as well, since no less-than comparison with it is true. A boost of +30
        // dB alone is a factor of about 31.6, so the bound has to lie well above the input level.
        for (float s : rig.output->samples)
            ASSERT_LT(std::fabs(s), 100.0f) << "a pole on or outside the unit circle";
    }
}
} // namespace
} // namespace ks::test
