// "Delay" and "Delay2": the line's length, the delay an impulse takes, the eight process variants
// against the delay-line equation, the sleep after one line length of silence, and what the line
// does with values and memory it cannot use.

#include "SoundTestKit.h"
#include "modules/audio/ug_delay.h"
#include "modules/audio/ug_delay2.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ks::test
{
namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();

// The new time is queued as a pin event, so it takes effect only when the engine runs on to
// `time`. The tests therefore read Length() after a run, not straight after this call. The 4 is
// the size of the float in bytes.
void setDelayTime(ug_base* m, SampleTime time, float seconds)
{
    m->QueuePinEvent(time, ug_delay::PN_DELAY_TIME, DT_FLOAT, &seconds, 4);
}

// The bool travels as a 32-bit integer of 0 or 1, to match the 4 bytes the event announces.
void setInterpolate(ug_base* m, SampleTime time, bool on)
{
    const int32_t value = on ? 1 : 0;
    m->QueuePinEvent(time, ug_delay::PN_INTERPOLATE, DT_BOOL, &value, 4);
}

using Signal = std::function<float(SampleTime)>;

// The sum of two sines stays within 0.5 either way and starts at exactly 0. It depends on nothing
// but the time, so the source in the engine and the expected values get the same floats and can be
// compared with ASSERT_EQ.
float testSignal(SampleTime t)
{
    return float(0.4 * std::sin(0.05 * double(t)) + 0.1 * std::sin(0.31 * double(t)));
}

/// A "Delay" (or "Delay2") with streaming input and the given modulation and feedback, each static
/// when its function is empty.
struct DelayRig
{
    ug_delay* delay = nullptr;
    Recorder* out = nullptr;
};

// An empty function and a constant one are not the same here: the first gives a static pin with
// the static value, the second a streaming pin, which makes the module pick another process
// variant. The static value is ignored when its function is given. Both modules are held as
// ug_delay, so the pins and Length() are reached the same way.
DelayRig addDelay(SoundEngine& e, bool delay2, Signal input, float staticModulation, Signal modulation,
                  float staticFeedback, Signal feedback)
{
    ug_delay* d = delay2 ? e.add<ug_delay2>() : e.add<ug_delay>();
    e.feed(d, ug_delay::PN_SIGNAL_IN, std::move(input));
    if (modulation)
        e.feed(d, ug_delay::PN_MODULATION, std::move(modulation));
    else
        e.feed(d, ug_delay::PN_MODULATION, staticModulation);
    if (feedback)
        e.feed(d, ug_delay::PN_FEEDBACK, std::move(feedback));
    else
        e.feed(d, ug_delay::PN_FEEDBACK, staticFeedback);
    return {d, e.record(d, ug_delay::PN_SIGNAL_OUT)};
}

/// The delay-line equation for a line of `length` samples and a "Delay" modulation: the line holds
/// z(t) = x(t) + f(t) y(t - 1); the output reads z(t - D), D = L - d, blended with z(t - D + 1) by the
/// fraction when interpolating: y(t) = x(t - D) + f y(t - D - 1) without interpolation.
std::vector<float> delayLine(int32_t length, size_t n, const Signal& x, const Signal& m, const Signal& f,
                             bool interpolate)
{
    // Both vectors start as zeros and `at` gives 0 for times before 0, so the line begins silent.
    std::vector<float> z(n), y(n);
    auto at = [&z](int64_t u) { return u >= 0 ? z[size_t(u)] : 0.0f; };
    for (size_t t = 0; t < n; ++t)
    {
        // For a length of 441 and a modulation of 0.2, c is 0.3 * 441 = 132.3, so d is 132, the
        // fraction about 0.3 and the delay 441 - 132 = 309 samples. The output then blends 0.7 of
        // z(t - 309) with 0.3 of z(t - 308).
        const float c = (0.5f - m(SampleTime(t))) * float(length);
        const float whole = std::floor(c);
        // The lower bound of 1 makes the longest delay one sample less than the line: a modulation
        // of 0.5 gives c = 0, d = 1 and a delay of length - 1. The upper bound is the other end,
        // where -0.5 gives d = length and no delay.
        const int64_t d = std::clamp<int64_t>(int64_t(whole), 1, length);
        const float fraction = c - whole;
        const int64_t delay = length - d;
        // z[t] must be stored before y[t] is worked out, because a delay of 0 reads it at once.
        // The feedback is scaled on the way in, so a moving feedback is heard one delay later,
        // with the value it had when the sample was written.
        z[t] = x(SampleTime(t)) + f(SampleTime(t)) * (t > 0 ? y[t - 1] : 0.0f);
        const int64_t now = int64_t(t);
        y[t] = interpolate ? at(now - delay) * (1.0f - fraction) + at(now - delay + 1) * fraction
                           : at(now - delay);
    }
    return y;
}

// The default 0.25 s at 44.1 kHz is a line of 11025 samples, and the modulation of 0.5 asks for
// the longest delay, 11024. The impulse written at sample 5 is due at 11029, which the run of
// 11100 samples passes. With no feedback it may come out only once, and each other sample must be
// exactly 0.
TEST(Delay, WithItsDefaultsAnImpulseLeavesOneSampleShortOfTheLine)
{
    SoundEngine e(64, 44100.0f);
    DelayRig rig = addDelay(e, false, [](SampleTime t) { return t == 5 ? 1.0f : 0.0f; }, 0.5f, {}, 0.0f, {});
    ASSERT_TRUE(e.start());
    e.run(11100);
    EXPECT_EQ(rig.delay->Length(), 11025);
    for (size_t t = 0; t < rig.out->samples.size(); ++t)
        ASSERT_EQ(rig.out->samples[t], t == 5 + 11024 ? 1.0f : 0.0f) << t;
}

// Length is seconds times rate, kept between one sample and ten seconds. The fractional rate shows
// how the upper limit is made: 10 * 44100.5 would be 441005, but the expected 441000 comes from
// the rate cut to a whole number first.
TEST(Delay, LineLengthFromTheMaximumDelay)
{
    struct Case
    {
        const char* name;
        bool delay2;
        float rate;
        float seconds;
        int32_t length;
        bool keepDefault = false; // no "Delay Time (secs)" value: the module's default
    } cases[] = {
        {"\"Delay\" default 0.25 s", false, 44100.0f, 0.0f, 11025, true},
        {"\"Delay2\" default 1 s", true, 44100.0f, 0.0f, 44100, true},
        {"20 s is cut to 10 s", false, 44100.0f, 20.0f, 441000},
        {"10 s at 48 kHz", false, 48000.0f, 10.0f, 480000},
        {"the cut takes the whole rate", false, 44100.5f, 20.0f, 441000},
        {"0 s", false, 44100.0f, 0.0f, 1},
        {"below 0 s", false, 44100.0f, -1.0f, 1},
        {"NaN", false, 44100.0f, kNaN, 1},
        {"infinity is cut to 10 s", false, 44100.0f, kInf, 441000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(64, c.rate);
        DelayRig rig = addDelay(e, c.delay2, [](SampleTime) { return 0.25f; }, 0.5f, {}, 0.0f, {});
        if (!c.keepDefault) setDelayTime(rig.delay, 0, c.seconds);
        ASSERT_TRUE(e.start());
        e.run(128);
        EXPECT_EQ(rig.delay->Length(), c.length);
        // The length alone would not show a NaN or an infinite time leaking into the sound, so the
        // output is checked as well.
        for (float v : rig.out->samples)
            ASSERT_TRUE(std::isfinite(v));
    }
}

// With a delay of 0 the line equation shrinks to y(t) = x(t) + 0.5 y(t - 1). The two modules reach
// it at different modulations, -0.5 for "Delay" and 0 for "Delay2". A line of one sample has no
// other delay to offer: at 0.3, c is 0.2, d is raised to 1 and the delay is 1 - 1 = 0.
TEST(Delay, NoDelayReadsTheSampleJustWritten)
{
    struct Case
    {
        const char* name;
        bool delay2;
        // In the pin's own scale, where 10 V is 1.0.
        float modulation;
        float seconds;
    } cases[] = {
        {"\"Delay\" at -5 V", false, -0.5f, 0.25f},
        {"\"Delay2\" at 0 V", true, 0.0f, 1.0f},
        {"a line of one sample", false, 0.3f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(64);
        DelayRig rig = addDelay(e, c.delay2, testSignal, c.modulation, {}, 0.5f, {});
        setDelayTime(rig.delay, 0, c.seconds);
        ASSERT_TRUE(e.start());
        e.run(1024);
        float previous = 0.0f;
        for (size_t t = 0; t < rig.out->samples.size(); ++t)
        {
            const float expected = testSignal(SampleTime(t)) + 0.5f * previous;
            ASSERT_EQ(rig.out->samples[t], expected) << t;
            previous = expected;
        }
    }
}

// Three yes or no choices (interpolation, streaming modulation, streaming feedback) give eight
// combinations, each with a process function of its own. Both the choice of function and its
// output are checked, since a more general variant could give the right samples for a simpler
// case.
TEST(Delay, EveryVariantFollowsTheDelayLineEquation)
{
    // The static functions serve the expected values only. Their 0.2 and 0.4 must stay equal to
    // the static values handed to addDelay below, or the model and the module would run with
    // different settings.
    const Signal staticModulation = [](SampleTime) { return 0.2f; };
    // Moves between 0.1 and 0.3, which on a line of 441 samples is a delay between 265 and 353.
    // The interpolated read one sample later than the delay is thus already written in the model.
    const Signal movingModulation = [](SampleTime t)
    { return float(0.2 + 0.1 * std::sin(double(t) / 300.0)); };
    const Signal staticFeedback = [](SampleTime) { return 0.4f; };
    const Signal movingFeedback = [](SampleTime t) { return float(0.3 + 0.2 * std::sin(double(t) / 150.0)); };
    struct Case
    {
        const char* name;
        bool interpolate, modulationStreams, feedbackStreams;
        void (ug_delay::*variant)(int, int);
    } cases[] = {
        {"plain", false, false, false, &ug_delay::ProcessPlain},
        {"modulated", false, true, false, &ug_delay::ProcessModulated},
        {"feedback streams", false, false, true, &ug_delay::ProcessFeedbackStream},
        {"modulated, feedback streams", false, true, true, &ug_delay::ProcessModulatedFeedbackStream},
        {"interpolated", true, false, false, &ug_delay::ProcessInterpolated},
        {"interpolated, modulated", true, true, false, &ug_delay::ProcessInterpolatedModulated},
        {"interpolated, feedback streams", true, false, true, &ug_delay::ProcessInterpolatedFeedbackStream},
        {"interpolated, modulated, feedback streams", true, true, true,
         &ug_delay::ProcessInterpolatedModulatedFeedbackStream},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(64, 44100.0f);
        const Signal& m = c.modulationStreams ? movingModulation : staticModulation;
        const Signal& f = c.feedbackStreams ? movingFeedback : staticFeedback;
        // The static cases pass an empty function on purpose; passing the constant function would
        // make the pin stream and select a modulated or feedback stream variant.
        DelayRig rig = addDelay(e, false, testSignal, 0.2f, c.modulationStreams ? m : Signal{}, 0.4f,
                                c.feedbackStreams ? f : Signal{});
        setDelayTime(rig.delay, 0, 0.01f);
        setInterpolate(rig.delay, 0, c.interpolate);
        ASSERT_TRUE(e.start());
        e.run(3000);
        ASSERT_EQ(rig.delay->Length(), 441);
        EXPECT_TRUE(rig.delay->IsProcessFunction(static_cast<process_func_ptr>(c.variant)));
        const std::vector<float> expected =
            delayLine(441, rig.out->samples.size(), testSignal, m, f, c.interpolate);
        // Guards against a comparison of silence with silence. At most about 353 of the 3000
        // samples pass before the first input comes out, so well over 2000 must be different from
        // 0.
        size_t sounding = 0;
        for (size_t t = 0; t < expected.size(); ++t)
        {
            ASSERT_EQ(rig.out->samples[t], expected[t]) << t;
            sounding += expected[t] != 0.0f;
        }
        EXPECT_GT(sounding, 2000u);
    }
}

// Each case runs twice, first with the odd modulation streaming, then with the static value that
// should sound the same, and the outputs must match sample for sample. The feedback of 0.6 makes
// the test strict: a NaN that got into the line would keep coming round, and a NaN never compares
// equal, not even to another NaN.
TEST(Delay, ModulationItCannotUseKeepsTheLineSound)
{
    struct Case
    {
        const char* name;
        Signal modulation;
        float sameAs; // the static modulation that gives the same output
    } cases[] = {
        {"a NaN sample keeps the offset and fraction",
         [](SampleTime t) { return t % 97 == 50 ? kNaN : 0.2f; }, 0.2f},
        {"+infinity: the longest delay", [](SampleTime) { return kInf; }, 0.5f},
        {"-infinity: no delay", [](SampleTime) { return -kInf; }, -0.5f},
        {"far above the range", [](SampleTime) { return 1e30f; }, 0.5f},
        {"far below the range", [](SampleTime) { return -1e30f; }, -0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> outputs[2];
        for (int run = 0; run < 2; ++run)
        {
            SoundEngine e(64);
            DelayRig rig =
                addDelay(e, false, testSignal, c.sameAs, run == 0 ? c.modulation : Signal{}, 0.6f, {});
            setDelayTime(rig.delay, 0, 0.01f);
            setInterpolate(rig.delay, 0, true);
            ASSERT_TRUE(e.start());
            e.run(2048);
            outputs[run] = rig.out->samples;
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t t = 0; t < outputs[0].size(); ++t)
            ASSERT_EQ(outputs[0][t], outputs[1][t]) << t;
    }
}

// The output may be reported static only after a full line length of silent input. In the first
// case that is 640 + 192 = 832. In the second the line is one sample long, so the 20 silent
// samples up to the notification at 660 are enough and the output settles there rather than at the
// end of the sub-block.
TEST(Delay, AStaticInputSleepsAfterOneLineLengthOfSilenceAndWakes)
{
    constexpr SampleTime kSilenceFrom = 640;
    struct Case
    {
        const char* name;
        float rate;
        float seconds;
        int32_t length;
        SampleTime splitAt; // a notification that ends a stretch of processing mid-block (-1: none)
        SampleTime staticAt;
    } cases[] = {
        {"a line of three sub-blocks", 48000.0f, 0.004f, 192, -1, kSilenceFrom + 192},
        {"a line shorter than a sub-block", 44100.0f, 0.0f, 1, kSilenceFrom + 20, kSilenceFrom + 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(64, c.rate);
        auto* d = e.add<ug_delay>();
        SignalSource* in = e.feed(d, ug_delay::PN_SIGNAL_IN, 0.5f);
        e.feed(d, ug_delay::PN_MODULATION, -0.5f); // no delay: the silence starts with the input's
        e.feed(d, ug_delay::PN_FEEDBACK, 0.0f);
        Recorder* out = e.record(d, ug_delay::PN_SIGNAL_OUT);
        setDelayTime(d, 0, c.seconds);
        ASSERT_TRUE(e.start());
        e.run(int(kSilenceFrom));
        ASSERT_EQ(d->Length(), c.length);
        EXPECT_TRUE(d->inRunList);
        // Set between two runs, the change falls exactly on sample 640, where the next run begins.
        in->Set(0.0f);
        if (c.splitAt >= 0) d->AddEvent(d->MakeEvent(c.splitAt, UET_UI_NOTIFY, 0, 0), true);
        e.run(512);
        EXPECT_FALSE(d->inRunList) << "asleep";
        // The first static state after the input fell silent.
        auto settled = std::find_if(out->states.begin(), out->states.end(),
                                    [](const Recorder::StateChange& s) { return s.state == ST_STATIC; });
        // The search covers the whole recording, so the time check below also demands that the
        // output was not reported static earlier, while the steady 0.5 was still sounding.
        ASSERT_NE(settled, out->states.end());
        EXPECT_EQ(settled->time, c.staticAt);
        EXPECT_EQ(out->states.back().state, ST_STATIC);
        for (size_t t = 0; t < out->samples.size(); ++t)
            ASSERT_EQ(out->samples[t], SampleTime(t) < kSilenceFrom ? 0.5f : 0.0f) << t;

        // A new input wakes it: the output streams again from the input's time.
        const SampleTime wake = e.master->Clock();
        // The clock is read before the new value is set, so `wake` is the first sample that can
        // carry it. With no delay and no feedback the output must be 0.25 from that very sample.
        in->Set(0.25f);
        e.run(256);
        EXPECT_EQ(out->states.back().state, ST_RUN);
        EXPECT_EQ(out->states.back().time, wake);
        for (size_t t = size_t(wake); t < out->samples.size(); ++t)
            ASSERT_EQ(out->samples[t], 0.25f) << t;
    }
}

// Two things are checked in turn: changing to a shorter line allocates nothing, and a refused
// allocation leaves a working line of one sample, reported once, until a later request succeeds.
TEST(Delay, TheLineIsMadeAtOpenAndALongerOneThatCannotBeHadIsOneSampleLong)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    SoundEngine e(64, 44100.0f);
    const Signal feedback = [](SampleTime t) { return float(0.3 + 0.2 * std::sin(double(t) / 150.0)); };
    DelayRig rig = addDelay(
        e, false, testSignal, 0.0f, [](SampleTime t) { return float(0.1 * std::sin(double(t) / 300.0)); },
        0.0f, feedback);
    setInterpolate(rig.delay, 0, true);
    // Room for all the samples this test records, about 6400, so that the recorder's own vector
    // does not grow and get counted as an allocation below.
    rig.out->samples.reserve(20000);
    ASSERT_TRUE(e.start());
    e.run(128);
    EXPECT_EQ(rig.delay->Length(), 11025);
    {
        // The line made at Open serves; a shorter line reuses it.
        AllocationScope scope;
        e.run(2048);
        setDelayTime(rig.delay, e.master->Clock(), 0.1f);
        e.run(2048);
        EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
        EXPECT_EQ(rig.delay->Length(), 4410);
    }
    {
        AllocationScope scope;
        // Refuses blocks from 1 MiB up. Both requests below are cut to 10 s, 441000 samples, which
        // as 4-byte floats take 1764000 bytes and so are refused, while small allocations still
        // succeed.
        scope.refuseFrom(1 << 20);
        const SampleTime from = e.master->Clock();
        setDelayTime(rig.delay, from, 20.0f);
        // Interpolation is turned off at the same sample as the new time, because the equation
        // checked below is the one without it.
        setInterpolate(rig.delay, from, false);
        e.run(1024);
        // A second request that fails too, with a different time, so that the single message
        // checked below means something.
        setDelayTime(rig.delay, e.master->Clock(), 15.0f);
        e.run(1024);
        EXPECT_EQ(rig.delay->Length(), 1);
        // Must stop the test on a mismatch, since the next check reads the first message.
        ASSERT_EQ(e.host.messages.size(), 1u) << "reported once";
        EXPECT_EQ(e.host.messages[0].text,
                  CString(u"Delay: not enough memory for the delay line. The line is one sample long."));
        // The module runs on without delay: y(t) = x(t) + f(t) y(t - 1).
        float previous = rig.out->samples[size_t(from) - 1];
        // Starts from the last sample the old line gave, so the feedback has to carry over the
        // change of line without a gap. The loop runs on across the second refused request as
        // well.
        for (size_t t = size_t(from); t < rig.out->samples.size(); ++t)
        {
            const float expected = testSignal(SampleTime(t)) + feedback(SampleTime(t)) * previous;
            ASSERT_EQ(rig.out->samples[t], expected) << t;
            previous = expected;
        }
    }
    // The scope that refused large blocks has ended, so this request for 44100 samples can be met
    // and the module must leave the one-sample line.
    setDelayTime(rig.delay, e.master->Clock(), 1.0f);
    e.run(128);
    EXPECT_EQ(rig.delay->Length(), 44100) << "memory that can be had again is taken";
}
} // namespace
} // namespace ks::test
