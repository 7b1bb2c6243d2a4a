// "SV Filter" in a running engine: coefficients, the four responses against the recursion's own
// transfer function, stability at the extremes (including a negative 1 V/kHz cutoff), the cheaper
// low-pass-only path and settling.

#include "SoundTestKit.h"
#include "modules/audio/ug_filter_sv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ks::test
{
namespace
{
// Recorders sit in the order low-pass, high-pass, band-pass, band-reject, the order
// theoreticalGains returns too, so one index serves both. An entry stays null when its output is
// not recorded.
struct FilterRig
{
    ug_filter_sv* filter;
    Recorder* outputs[4];
};

// Pitch and resonance are in units of 10 V: a pitch of 0.5 is 5 V, which is 440 Hz at frequency
// scale 0. With allOutputs false only the low-pass pin gets a recorder, and that alone is what
// lets the filter take its low-pass-only path.
FilterRig addFilter(SoundEngine& e, SignalSource::Function signal, float pitch, float resonance,
                    bool allOutputs = true, int freqScale = 0)
{
    auto* f = e.add<ug_filter_sv>();
    e.feed(f, ug_filter_sv::PN_SIGNAL, std::move(signal));
    e.feed(f, ug_filter_sv::PN_PITCH, pitch);
    e.feed(f, ug_filter_sv::PN_RESONANCE, resonance);
    SoundEngine::setPin(f, ug_filter_sv::PN_FREQ_SCALE, freqScale);
    FilterRig rig{f, {}};
    // This relies on the four output pins having consecutive numbers from PN_LOW_PASS on.
    for (int i = 0; i < (allOutputs ? 4 : 1); ++i)
        rig.outputs[i] = e.record(f, ug_filter_sv::PN_LOW_PASS + i);
    return rig;
}

SignalSource::Function sine(double hz, float amplitude)
{
    return [=](SampleTime t)
    { return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(t) / kRate)); };
}

SignalSource::Function noise()
{
    // The generator state lives in the closure, so each call of noise() and each copy of an unused
    // source starts the same sequence, whose first value is 1015568748 / 2^31, about 0.473. The
    // sample time is ignored: the values depend on the number of calls, not on t.
    return [state = uint32_t(1)](SampleTime) mutable
    {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) / 2147483648.0f;
    };
}

/// Low-pass, high-pass, band-pass and band-reject gains of the recursion at `hz`.
std::array<double, 4> theoreticalGains(double f, double q, double hz)
{
    using C = std::complex<double>;
    // d is the delay of one sample at hz. At 0 Hz it would be 1 and the divisions by 1 - d below
    // would fail, so hz must not be 0.
    const C d = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    // Per sample the recursion does low += f * band, high = in - low - q * band, band += f * high.
    // With d for the previous sample, low is f * d / (1 - d) * band and high is (1 - d) / f *
    // band; putting both into in = high + q * d * band + low gives this quotient for an input of
    // 1.
    const C band = 1.0 / ((1.0 - d) / f + q * d + f * d / (1.0 - d));
    const C low = f * d / (1.0 - d) * band;
    const C high = band * (1.0 - d) / f;
    // Band-reject adds the complex values before taking the magnitude, because low and high are
    // nearly opposite in phase at the cutoff and cancel there.
    return {std::abs(low), std::abs(high), std::abs(band), std::abs(high + low)};
}

TEST(StateVariableFilter, CoefficientsFollowPitchAndResonance)
{
    SoundEngine e;
    FilterRig a = addFilter(e, sine(100, 0.1f), 0.5f, 0.0f);
    FilterRig b = addFilter(e, sine(100, 0.1f), 0.5f, 1.0f);
    ASSERT_TRUE(e.start());
    e.run(128);
    EXPECT_EQ(a.filter->DampingValue(), 2.0f);
    EXPECT_FLOAT_EQ(a.filter->Limit(), 0.78f);
    EXPECT_NEAR(a.filter->Coefficient(), 2.0 * std::numbers::pi * 440.0 / kRate, 1e-6);
    // Full resonance leaves a small damping rather than 0, at which the recursion would ring
    // without decaying.
    EXPECT_NEAR(b.filter->DampingValue(), 0.0016f, 1e-6f);
    // The limit is a quadratic: its constant term alone gives the 0.78 checked above for no
    // resonance, and 511 gives (6.53 + 4.60 + 7.8) * 0.1, about 1.893.
    EXPECT_NEAR(b.filter->Limit(), (2.5e-5 * 511 * 511 + 0.009 * 511 + 7.8) * 0.1, 1e-5);
}

TEST(StateVariableFilter, ResponsesMatchTheRecursion)
{
    struct Case
    {
        const char* name;
        float pitch;
        float resonance;
    } cases[] = {{"440 Hz, no resonance", 0.5f, 0.0f}, {"880 Hz, resonance 5 V", 0.6f, 0.5f}};
    for (const Case& c : cases)
    {
        for (double hz : {110.0, 440.0, 880.0, 3520.0})
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(hz));
            SoundEngine e;
            FilterRig rig = addFilter(e, sine(hz, 0.1f), c.pitch, c.resonance);
            ASSERT_TRUE(e.start());
            e.run(4410 + 8192);
            // The reference takes the coefficients the filter really uses, so this test judges the
            // recursion alone; the mapping from pitch and resonance is checked in the test above.
            const auto expected = theoreticalGains(rig.filter->Coefficient(), rig.filter->DampingValue(), hz);
            for (int o = 0; o < 4; ++o)
            {
                const double gain = amplitudeAt(rig.outputs[o]->samples, 8192, 4410, hz, kRate) / 0.1;
                // The tolerance has a fixed part for gains near 0 and a relative one for resonant
                // peaks: a gain of 2 may be off by 0.015.
                EXPECT_NEAR(gain, expected[size_t(o)], 0.005 + 0.005 * expected[size_t(o)]) << "output " << o;
            }
        }
    }
    // The response itself: low-pass passes low, high-pass passes high, band-pass peaks at the cutoff.
    const auto below = theoreticalGains(2.0 * std::numbers::pi * 440.0 / kRate, 2.0, 110.0);
    // These checks involve no filter; they make sure the reference has the right shape. At damping
    // 2 an analogue low-pass an eighth of the way down, at 8 times the cutoff, has a gain of 1 /
    // (1 + 64), about 0.015.
    const auto above = theoreticalGains(2.0 * std::numbers::pi * 440.0 / kRate, 2.0, 3520.0);
    EXPECT_GT(below[0], 0.9);
    EXPECT_LT(above[0], 0.05);
    EXPECT_GT(above[1], 0.9);
}

TEST(StateVariableFilter, StaysFiniteAtTheExtremes)
{
    struct Case
    {
        const char* name;
        float pitch;
        float resonance;
        int freqScale;
    } cases[] = {
        {"10 V, full resonance", 1.0f, 1.0f, 0}, {"far above the table", 3.0f, 1.0f, 0},
        {"negative pitch", -2.0f, 0.5f, 0},      {"negative cutoff at 1 V/kHz", -0.5f, 0.5f, 1},
        {"30 kHz at 1 V/kHz", 3.0f, 1.0f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e;
        FilterRig rig = addFilter(e, noise(), c.pitch, c.resonance, true, c.freqScale);
        ASSERT_TRUE(e.start());
        e.run(44100);
        // Whatever the pitch, the coefficient must end up above 0 and no higher than the limit for
        // the current resonance, even where the requested cutoff is negative.
        EXPECT_LE(rig.filter->Coefficient(), rig.filter->Limit());
        EXPECT_GT(rig.filter->Coefficient(), 0.0f);
        for (Recorder* r : rig.outputs)
            for (float v : r->samples)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.0f) << v;
    }
}

TEST(StateVariableFilter, StreamingNegativeCutoffAtOneVoltPerKilohertzStaysFinite)
{
    SoundEngine e;
    auto* f = e.add<ug_filter_sv>();
    e.feed(f, ug_filter_sv::PN_SIGNAL, noise());
    // Functions make pitch and resonance streaming inputs, unlike the static values of the test
    // above. The pitch runs from -3 V to about -3.1 V and starts over every 100 samples, so the
    // cutoff changes while staying negative.
    e.feed(f, ug_filter_sv::PN_PITCH, [](SampleTime t) { return -0.3f - 0.0001f * float(t % 100); });
    e.feed(f, ug_filter_sv::PN_RESONANCE, [](SampleTime) { return 0.9f; });
    SoundEngine::setPin(f, ug_filter_sv::PN_FREQ_SCALE, 1);
    Recorder* lp = e.record(f, ug_filter_sv::PN_LOW_PASS);
    Recorder* bp = e.record(f, ug_filter_sv::PN_BAND_PASS);
    ASSERT_TRUE(e.start());
    e.run(44100);
    for (const Recorder* r : {lp, bp})
        for (float v : r->samples)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.0f) << v;
}

TEST(StateVariableFilter, LowPassOnlyMatchesTheFullRecursionToRoundingLevel)
{
    // The low-pass-only path folds the high-pass value into its band update; its output may differ
    // from the full recursion's only at rounding level, over seconds and at strong resonance too.
    SignalSource::Function saw = [](SampleTime t) { return float(t % 100) * 0.02f - 1.0f; };
    // The bound is relative to the output's peak (full scale where the output stays below it). At
    // a damping of 0.1 the output rings at four times full scale and the coefficients' own rounding
    // moves the ringing by a few units in the last place.
    struct Case
    {
        const char* name;
        SignalSource::Function signal;
        float pitch;
        float resonance;
        double bound;
    } cases[] = {{"noise, 3.5 kHz", noise(), 0.55f, 0.3f, 1e-6},
                 {"saw, 2 kHz, damping 0.5", saw, 0.71844f, 0.75f, 1e-6},
                 {"saw, 880 Hz, damping 0.1", saw, 0.6f, 0.95f, 3e-6},
                 {"noise, near the limit", noise(), 0.95f, 0.2f, 1e-6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e;
        // Each filter gets its own copy of the signal, noise state included, so both see identical
        // samples.
        FilterRig all = addFilter(e, c.signal, c.pitch, c.resonance, true);
        FilterRig lowOnly = addFilter(e, c.signal, c.pitch, c.resonance, false);
        ASSERT_TRUE(e.start());
        e.run(3 * 44100);
        EXPECT_FALSE(all.filter->LowPassOnly());
        ASSERT_TRUE(lowOnly.filter->LowPassOnly());
        const float f = lowOnly.filter->Coefficient();
        const float q = lowOnly.filter->DampingValue();
        // Putting high = in - (low + f * band) - q * band into band += f * high leaves the old
        // band value with the factor 1 - f * q - f * f. The comparison is exact, so the order of
        // the float operations matters.
        EXPECT_EQ(lowOnly.filter->BandFeedbackValue(), 1.0f - f * q - f * f);
        const std::vector<float>& expected = all.outputs[0]->samples;
        const std::vector<float>& got = lowOnly.outputs[0]->samples;
        ASSERT_EQ(got.size(), expected.size());
        double worst = 0.0, peak = 0.0;
        for (size_t i = 0; i < got.size(); ++i)
        {
            worst = std::max(worst, std::fabs(double(got[i]) - double(expected[i])));
            peak = std::max(peak, std::fabs(double(expected[i])));
        }
        // With a peak of 4 and a bound of 3e-6 the outputs may differ by 1.2e-5; with a peak below
        // 1 the bound applies as it stands.
        EXPECT_LE(worst, c.bound * std::max(1.0, peak)) << "peak " << peak;
        // Two silent outputs would agree perfectly, so the comparison only counts if something
        // came through.
        EXPECT_GT(peak, 0.1) << "the filter passes the signal";
    }
}

TEST(StateVariableFilter, LowPassOnlyGivesTheSameSamplesForEveryPieceLength)
{
    // The low-pass-only path takes four samples per step; pieces that end inside a quad (host
    // blocks of every length, sub-blocks of 13) must give exactly the samples of whole quads.
    const int lengths[] = {1, 2, 3, 5, 7, 11, 13, 37, 4, 64};
    auto render = [&](int subBlock, bool irregular)
    {
        SoundEngine e(subBlock);
        FilterRig rig = addFilter(e, noise(), 0.6f, 0.9f, false);
        // The lambda returns a value, so the ASSERT macros, which return nothing, cannot be used
        // in it.
        EXPECT_TRUE(e.start());
        int done = 0;
        for (int i = 0; done < 4000; ++i)
        {
            const int n = irregular ? lengths[i % std::size(lengths)] : subBlock;
            // Calling the master directly makes every piece a host block of exactly n samples.
            e.master->Process(n);
            done += n;
        }
        EXPECT_TRUE(rig.filter->LowPassOnly());
        std::vector<float> samples = rig.outputs[0]->samples;
        // The renderings overshoot by different amounts: 4032 samples in blocks of 64, 4004 in
        // blocks of 13 and 4011 with the irregular lengths. Cutting them to 4000 makes them
        // comparable.
        samples.resize(4000);
        return samples;
    };
    const std::vector<float> whole = render(64, false);
    for (const auto& [subBlock, irregular] : {std::pair{64, true}, std::pair{13, false}, std::pair{13, true}})
    {
        SCOPED_TRACE(testing::Message()
                     << "sub-block " << subBlock << (irregular ? ", irregular pieces" : ""));
        const std::vector<float> got = render(subBlock, irregular);
        ASSERT_EQ(got.size(), whole.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], whole[i]) << "sample " << i;
    }
}

TEST(StateVariableFilter, AStaticInputSettlesAndSleeps)
{
    SoundEngine e(64);
    auto* f = e.add<ug_filter_sv>();
    e.feed(f, ug_filter_sv::PN_SIGNAL, 1.0f);
    e.feed(f, ug_filter_sv::PN_PITCH, 0.5f);
    e.feed(f, ug_filter_sv::PN_RESONANCE, 0.5f);
    SoundEngine::setPin(f, ug_filter_sv::PN_FREQ_SCALE, 0);
    Recorder* out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = e.record(f, ug_filter_sv::PN_LOW_PASS + i);
    ASSERT_TRUE(e.start());
    e.run(640);
    // At rest low can only hold still if band is 0, and then high = in - low must be 0 as well, so
    // low equals the input and band-reject, high + low, does too. The values must be reached
    // exactly, not just approached.
    EXPECT_EQ(out[0]->samples.back(), 1.0f);
    EXPECT_EQ(out[1]->samples.back(), 0.0f);
    EXPECT_EQ(out[2]->samples.back(), 0.0f);
    EXPECT_EQ(out[3]->samples.back(), 1.0f);
    EXPECT_FALSE(f->inRunList) << "asleep";
    ASSERT_FALSE(out[0]->states.empty());
    EXPECT_EQ(out[0]->states.back().state, ST_STATIC);
}
} // namespace
} // namespace ks::test
