// Coefficients of the one-pole, all-pass, ladder and parametric filters in a running engine, against
// double evaluations of their formulas; the shared tables entry by entry.

#include "FilterTestKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace ks::test
{
namespace
{
constexpr double kPi = std::numbers::pi;

// One octave per 0.1 of pitch, where 0.1 stands for 1 V: 0.5 gives 440 * 2^0 = 440 Hz, 0 gives 440
// / 32 = 13.75 Hz and -0.1 gives 440 / 64 = 6.875 Hz.
double octaveHz(double pitch)
{
    return 440.0 * std::pow(2.0, 10.0 * pitch - 5.0);
}

// The linear interpolation the filters use, over a double function of the table position.
double interpolated(const std::function<double(double)>& f, double x)
{
    // Positions 0 to 1 span 512 steps. For x = 0.01, p is 5.12, so the result lies 0.12 of the way
    // from entry 5 to entry 6. At x = 1 the upper neighbour is entry 513, with weight 0.
    const double p = x * 512.0;
    const double i = std::floor(p);
    const double a = f(i / 512.0);
    return a + (f((i + 1.0) / 512.0) - a) * (p - i);
}

const ULookup* sharedTable(TestEngine& e, const char16_t* name, int32_t rate)
{
    return e.host.tables.GetFloatTable(CString(name), rate);
}

// Comparing bit patterns is stricter than == on floats: it asks for the stored table value itself,
// not a close recalculation, and it tells 0 from -0.
uint32_t bits(float v)
{
    return std::bit_cast<uint32_t>(v);
}

// One filter per row on one engine, each with its static pitch and resonance; started and run one
// block so that every coefficient is set.
template <class Row>
std::vector<FilterRig> runRows(TestEngine& e, FilterKind kind, const std::vector<Row>& rows)
{
    // The rigs come back in the order of rows, so callers pair rigs[i] with rows[i].
    std::vector<FilterRig> rigs;
    for (const Row& r : rows)
        rigs.push_back(addFilter(e, kind, {0.0f, r.pitch, r.resonance, 0.0f, r.freqScale}));
    EXPECT_TRUE(e.start());
    e.run(e.blockSize);
    return rigs;
}

TEST(FilterCoefficients, SharedTablesMatchTheirFormulas)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        const double fs = rate;
        // o is the cutoff as a fraction of half the rate, capped at 1, where kp would be 3.6 - 1.6
        // - 1 = 1. Entry 256 (440 Hz) at 44100 Hz gives o = 0.01995 and kp = -0.9288. At the two
        // rates tested the cap is not reached, as entry 513 is about 14272 Hz.
        auto kp = [fs](double i)
        {
            const double o = 2.0 * std::min(octaveHz(i / 512.0), 0.5 * fs) / fs;
            return 3.6 * o - 1.6 * o * o - 1.0;
        };
        struct Case
        {
            const char* name;
            // The filter whose opening fills the table. The ladder and the EQ are both listed with
            // the same two tables, so the entries must come out alike whichever of them opens
            // first.
            FilterKind opensFirst;
            const char16_t* table;
            // Tables that depend on the sample rate are keyed by it; the two all-pass tables are
            // functions of the normalised position alone and use -1.
            int32_t key;
            std::function<double(double)> entry;
        } cases[] = {
            {"1 pole l", FilterKind::LowPass, u"1 pole l", int32_t(rate),
             [fs](double i)
             { return std::exp(-2.0 * kPi * std::min(octaveHz(i / 512.0), 0.495 * fs) / fs); }},
            {"all-pass A", FilterKind::AllPass, u"ug_filter_allpass A", -1,
             [](double i) { return std::exp(-2.0 * kPi * i / 512.0); }},
            {"all-pass B", FilterKind::AllPass, u"ug_filter_allpass B", -1,
             [](double i) { return 2.0 * std::cos(2.0 * kPi * i / 512.0); }},
            {"ladder kp", FilterKind::Ladder, u"Moog LP kp", int32_t(rate), kp},
            {"ladder scale", FilterKind::Ladder, u"Moog LP Scale", int32_t(rate),
             [kp](double i) { return std::exp((1.0 - (kp(i) + 1.0) * 0.5) * 1.386249); }},
            {"ladder kp filled by the EQ", FilterKind::Equaliser, u"Moog LP kp", int32_t(rate), kp},
            {"ladder scale filled by the EQ", FilterKind::Equaliser, u"Moog LP Scale", int32_t(rate),
             [kp](double i) { return std::exp((1.0 - (kp(i) + 1.0) * 0.5) * 1.386249); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(rate)));
            // A new engine per case holds just the one filter, so the entries checked are not
            // filled by a filter from an earlier case.
            SoundEngine e(128, rate);
            addFilter(e, c.opensFirst, {});
            ASSERT_TRUE(e.start());
            const ULookup* t = sharedTable(e, c.table, c.key);
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(t->IsInitialised());
            // 512 steps need entries 0 to 512, and one more so that interpolation at position 1
            // still has an upper neighbour to read.
            ASSERT_EQ(t->GetSize(), 514);
            for (int32_t i = 0; i < 514; ++i)
                ASSERT_NEAR(t->GetValue(i), c.entry(double(i)), 1e-6) << "entry " << i;
        }
    }
}

struct PitchRow
{
    const char* name;
    float pitch;
    int freqScale;
    double hz; // the cutoff the row stands for
    int entry; // the table entry it reads bit for bit, or -1 (formula)
    float resonance = 0.5f;
};

// The rows depend on the rate through the limit of 0.495 fs, which is 21829.5 Hz at 44100. At 1
// V/kHz a pitch of 3.0 means 30000 Hz and is cut to that limit, while 10 V at 1 V/octave means
// 14080 Hz, below the limit at both rates.
std::vector<PitchRow> pitchRows(double fs)
{
    return {
        {"5 V: 440 Hz from entry 256", 0.5f, 0, 440.0, 256},
        {"0 V: 13.75 Hz from entry 0", 0.0f, 0, 13.75, 0},
        {"-1 V: 6.875 Hz by formula", -0.1f, 0, 6.875, -1},
        {"1 V at 1 V/kHz: 1000 Hz", 0.1f, 1, 1000.0, -1},
        {"30 V at 1 V/kHz: the 0.495 fs limit", 3.0f, 1, 0.495 * fs, -1},
        {"15 V reads 10 V", 1.5f, 0, std::min(14080.0, 0.495 * fs), 512},
        {"NaN reads 10 V", kNaN, 0, std::min(14080.0, 0.495 * fs), 512},
        {"NaN at 1 V/kHz: the limit", kNaN, 1, 0.495 * fs, -1},
        {"negative at 1 V/kHz: 0 Hz", -0.5f, 1, 0.0, -1},
    };
}

TEST(FilterCoefficients, OnePoleFollowsPitch)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        const auto rows = pitchRows(rate);
        SoundEngine e(128, rate);
        const auto rigs = runRows(e, FilterKind::LowPass, rows);
        const ULookup* table = sharedTable(e, u"1 pole l", int32_t(rate));
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(std::string(rows[i].name) + " at " + std::to_string(int(rate)));
            const float a = static_cast<ug_filter_1pole*>(rigs[i].module)->Coefficient();
            // At 440 Hz and a rate of 44100 the exponent is -0.06269 and the coefficient 0.93924;
            // a cutoff of 0 Hz gives 1.
            EXPECT_NEAR(a, std::exp(-2.0 * kPi * rows[i].hz / rate), 1e-6);
            // Rows that fall on a table entry must return that entry's own bits; the others are
            // held to the formula alone.
            if (rows[i].entry >= 0)
            {
                EXPECT_EQ(bits(a), bits(table->GetValue(rows[i].entry)));
            }
        }
    }
}

TEST(FilterCoefficients, LadderFollowsPitchAndResonance)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        auto rows = pitchRows(rate);
        rows.push_back({"resonance 10 V at 5 V", 0.5f, 0, 440.0, 256, 1.0f});
        rows.push_back({"resonance -5 V", 0.5f, 0, 440.0, 256, -0.5f});
        SoundEngine e(128, rate);
        const auto rigs = runRows(e, FilterKind::Ladder, rows);
        const ULookup* kp = sharedTable(e, u"Moog LP kp", int32_t(rate));
        const ULookup* scale = sharedTable(e, u"Moog LP Scale", int32_t(rate));
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(std::string(rows[i].name) + " at " + std::to_string(int(rate)));
            const auto c = static_cast<ug_filter_biquad*>(rigs[i].module)->StoredCoefficients();
            // For 440 Hz at 44100, k = -0.9288, p = 0.0356 and s = 3.807, so a resonance of 0.5
            // feeds back about 1.90. The sign of the resonance is kept: -0.5 gives -1.90.
            const double o = 2.0 * rows[i].hz / rate;
            const double k = 3.6 * o - 1.6 * o * o - 1.0;
            const double p = (k + 1.0) * 0.5;
            const double s = std::exp((1.0 - p) * 1.386249);
            EXPECT_NEAR(c.k, k, 1e-6);
            EXPECT_NEAR(c.p, p, 1e-6);
            // s can reach about 4, so the tolerance is scaled with it to stay relative.
            EXPECT_NEAR(c.scale, s, 1e-6 * s);
            EXPECT_NEAR(c.feedback, s * rows[i].resonance, 1e-6 * s);
            if (rows[i].entry >= 0)
            {
                EXPECT_EQ(bits(c.k), bits(kp->GetValue(rows[i].entry)));
                EXPECT_EQ(bits(c.scale), bits(scale->GetValue(rows[i].entry)));
            }
        }
    }
}

TEST(FilterCoefficients, AllPassFollowsPitchAndResonance)
{
    constexpr double fs = 44100.0;
    struct Row
    {
        const char* name;
        float pitch;
        float resonance;
        int freqScale;
        double w; // normalised centre frequency
        double q;
    };
    const std::vector<Row> rows = {
        {"5 V, resonance 0: q 0.5", 0.5f, 0.0f, 0, 440.0 / fs, 0.5},
        {"resonance -10 V: q 0.5", 0.5f, -1.0f, 0, 440.0 / fs, 0.5},
        {"resonance 10 V: q 2.0", 0.5f, 1.0f, 0, 440.0 / fs, 2.0},
        {"resonance 30 V: q 4.0", 0.5f, 3.0f, 0, 440.0 / fs, 4.0},
        {"resonance NaN: q 0.5", 0.5f, kNaN, 0, 440.0 / fs, 0.5},
        {"1000 Hz at 1 V/kHz", 0.1f, 0.0f, 1, 1000.0 / fs, 0.5},
        {"above half the rate", 3.0f, 0.0f, 1, 0.5, 0.5},
        {"NaN pitch: half the rate", kNaN, 0.0f, 0, 0.5, 0.5},
        {"-1 V by formula", -0.1f, 1.0f, 0, 6.875 / fs, 2.0},
        {"0 Hz at 1 V/kHz: the lowest frequency", 0.0f, 0.0f, 1, 1e-4, 0.5},
        {"negative at 1 V/kHz: the lowest frequency", -0.5f, 0.0f, 1, 1e-4, 0.5},
    };
    SoundEngine e(128, float(fs));
    const auto rigs = runRows(e, FilterKind::AllPass, rows);
    auto a = [](double u) { return std::exp(-2.0 * kPi * u); };
    auto b = [](double u) { return 2.0 * std::cos(2.0 * kPi * u); };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        const auto c = static_cast<ug_filter_allpass*>(rigs[i].module)->StoredCoefficients();
        double c1, c2;
        // A negative pitch is compared with the exact formulas, any other pitch, NaN included,
        // with values interpolated as from the tables. The difference matters: at 440 Hz the
        // straight line between entries 5 and 6 of the cosine table is about 1.5e-5 off the curve,
        // more than the 1e-6 allowed.
        if (r.pitch < 0.0f)
        {
            c1 = 2.0 * std::cos(2.0 * kPi * r.w) * std::exp(-kPi * r.w * r.q);
            c2 = std::exp(-2.0 * kPi * r.w * r.q);
        }
        else
        {
            const double v = std::min(r.w * r.q, 1.0);
            // a(v / 2) squared is a(v), so c1 carries the square root of c2, the pole radius,
            // times twice the cosine of the pole angle.
            c1 = interpolated(b, r.w) * interpolated(a, 0.5 * v);
            c2 = interpolated(a, v);
        }
        EXPECT_NEAR(c.c1, c1, 1e-6);
        EXPECT_NEAR(c.c2, c2, 1e-6);
    }
}

TEST(FilterCoefficients, EqualiserFollowsTheCookbook)
{
    constexpr double fs = 44100.0;
    struct Row
    {
        const char* name;
        float pitch;
        float resonance;
        float boost;
        int freqScale;
        double hz; // 0: the flat section
    };
    const std::vector<Row> rows = {
        {"+10 dB at 440 Hz, one octave", 0.5f, 0.1f, 0.1f, 0, 440.0},
        {"-10 dB at 1000 Hz (1 V/kHz), two octaves", 0.1f, 0.2f, -0.1f, 1, 1000.0},
        {"-5 V (0.43 Hz): the lowest centre, 1e-4 of the rate", -0.5f, 0.1f, 0.1f, 0, 1e-4 * fs},
        {"0 Hz: flat", 0.0f, 0.1f, 0.1f, 1, 0.0},
        {"half the rate: flat", float(fs / 2.0 / 10000.0), 0.1f, 0.1f, 1, 0.0},
        {"negative centre: flat", -0.2f, 0.1f, 0.1f, 1, 0.0},
        {"negative bandwidth: flat", 0.5f, -0.1f, 0.1f, 0, 0.0},
        {"NaN pitch: flat", kNaN, 0.1f, 0.1f, 0, 0.0},
    };
    SoundEngine e(128, float(fs));
    std::vector<FilterRig> rigs;
    for (const Row& r : rows)
        rigs.push_back(
            addFilter(e, FilterKind::Equaliser, {0.0f, r.pitch, r.resonance, r.boost, r.freqScale}));
    ASSERT_TRUE(e.start());
    e.run(128);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        const auto c = static_cast<ug_filter_eq_parametric*>(rigs[i].module)->StoredCoefficients();
        // These values pass the input through unchanged, and rows with hz = 0 expect exactly them.
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        if (r.hz > 0.0)
        {
            // A boost of 0.1 means 10 dB. gain is the square root of the amplitude ratio at the
            // centre: 10^(10 / 40) = 1.778, and 1.778 squared is 3.162, which is 10 dB.
            const double gain = std::pow(10.0, 100.0 * r.boost / 40.0);
            const double w = 2.0 * kPi * r.hz / fs;
            // 10 * resonance is the bandwidth in octaves. For the first row, one octave at 440 Hz,
            // w = 0.06269 and alpha = 0.02217, which leads to a0 = 1.01246 and b0 = 1.0266.
            const double alpha =
                std::sin(w) * std::sinh(std::log(2.0) / 2.0 * 10.0 * r.resonance * w / std::sin(w));
            const double a0 = 1.0 + alpha / gain;
            b0 = (1.0 + alpha * gain) / a0;
            b1 = a1 = -2.0 * std::cos(w) / a0;
            b2 = (1.0 - alpha * gain) / a0;
            a2 = (1.0 - alpha / gain) / a0;
        }
        EXPECT_NEAR(c.b0, b0, 1e-6);
        EXPECT_NEAR(c.b1, b1, 1e-6);
        EXPECT_NEAR(c.b2, b2, 1e-6);
        EXPECT_NEAR(c.a1, a1, 1e-6);
        EXPECT_NEAR(c.a2, a2, 1e-6);
    }
}

// In the cookbook formulas, no boost makes gain 1 and no bandwidth makes alpha 0; either way the
// numerator equals the denominator. The output is compared with the input at the same index, so a
// filter that added a delay would fail too.
TEST(FilterCoefficients, EqualiserIsFlatWithoutBoostOrBandwidth)
{
    struct Row
    {
        const char* name;
        float resonance;
        float boost;
    } rows[] = {{"boost 0 V", 0.1f, 0.0f}, {"resonance 0 V", 0.0f, 0.1f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        SoundEngine e(128);
        FilterRig rig = addFilter(e, FilterKind::Equaliser, {noise(0.5f), 0.5f, r.resonance, r.boost, 0});
        Recorder* in = e.record(rig.signal, 0);
        ASSERT_TRUE(e.start());
        e.run(4096);
        ASSERT_EQ(in->samples.size(), rig.output->samples.size());
        for (size_t i = 0; i < in->samples.size(); ++i)
            ASSERT_NEAR(rig.output->samples[i], in->samples[i], 1e-6) << i;
    }
}
} // namespace
} // namespace ks::test
