// Frequency responses of the one-pole, all-pass, ladder and parametric filters: sines through a
// running engine, measured with a DFT bin over whole cycles, against the transfer function of each
// recursion with its stored coefficients.

#include "FilterTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace ks::test
{
namespace
{
using Complex = std::complex<double>;

double onePoleLowPass(ug_base* m, Complex d)
{
    const double a = static_cast<ug_filter_1pole*>(m)->Coefficient();
    return std::abs((1.0 - a) / (1.0 - a * d));
}

double onePoleHighPass(ug_base* m, Complex d)
{
    const double a = static_cast<ug_filter_1pole*>(m)->Coefficient();
    return std::abs(a * (1.0 - d) / (1.0 - a * d));
}

double allPass(ug_base*, Complex)
{
    return 1.0;
}

double equaliser(ug_base* m, Complex d)
{
    const auto c = static_cast<ug_filter_eq_parametric*>(m)->StoredCoefficients();
    const Complex numerator = double(c.b0) + double(c.b1) * d + double(c.b2) * d * d;
    return std::abs(numerator / (1.0 + double(c.a1) * d + double(c.a2) * d * d));
}

// Four one-pole stages with the output fed back one sample late; the soft clip is linear at a low
// level.
double ladder(ug_base* m, Complex d)
{
    const auto c = static_cast<ug_filter_biquad*>(m)->StoredCoefficients();
    const Complex stage = double(c.p) * (1.0 + d) / (1.0 + double(c.k) * d);
    const Complex four = stage * stage * stage * stage;
    return std::abs(four / (1.0 + double(c.feedback) * d * four));
}

struct Case
{
    const char* name;
    FilterKind kind;
    FilterSetup setup; // the signal is the test sine
    double amplitude;
    double (*gain)(ug_base*, Complex d); // |H| at z^-1 = d with the stored coefficients
    double centreDecibels = 0.0;         // the gain at 440 Hz, when not 0
};

const Case kCases[] = {
    {"one-pole low-pass at 440 Hz", FilterKind::LowPass, {0.0f, 0.5f}, 0.1, onePoleLowPass},
    {"one-pole high-pass at 440 Hz", FilterKind::HighPass, {0.0f, 0.5f}, 0.1, onePoleHighPass},
    {"all-pass at 440 Hz, resonance 5 V", FilterKind::AllPass, {0.0f, 0.5f, 0.5f}, 0.1, allPass},
    {"EQ +1 V at 440 Hz", FilterKind::Equaliser, {0.0f, 0.5f, 0.1f, 0.1f}, 0.1, equaliser, 10.0},
    {"EQ -1 V at 440 Hz", FilterKind::Equaliser, {0.0f, 0.5f, 0.1f, -0.1f}, 0.1, equaliser, -10.0},
    {"ladder at 1760 Hz, resonance 0 V", FilterKind::Ladder, {0.0f, 0.7f, 0.0f}, 0.01, ladder},
    {"ladder at 1760 Hz, resonance 5 V", FilterKind::Ladder, {0.0f, 0.7f, 0.5f}, 0.01, ladder},
};

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(FilterResponse, SinesMatchEachRecursion)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        const double fs = rate;
        // The DFT window is one second: a whole number of cycles at every test frequency.
        const size_t settle = 8192, window = size_t(rate);
        for (const Case& c : kCases)
        {
            for (double hz : {100.0, 440.0, 2000.0, 10000.0})
            {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(hz)) + " Hz at " +
                             std::to_string(int(rate)));
                SoundEngine e(128, rate);
                FilterSetup setup = c.setup;
                setup.signal = sine(hz, c.amplitude, fs);
                FilterRig rig = addFilter(e, c.kind, setup);
                ASSERT_TRUE(e.start());
                e.run(int(settle + window));
                const Complex d = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
                const double measured =
                    amplitudeAt(rig.output->samples, settle, window, hz, fs) / c.amplitude;
                EXPECT_NEAR(decibels(measured), decibels(c.gain(rig.module, d)), 0.1);
                if (c.centreDecibels != 0.0 && hz == 440.0)
                {
                    EXPECT_NEAR(decibels(measured), c.centreDecibels, 0.1);
                }
            }
        }
    }
}
} // namespace
} // namespace ks::test
