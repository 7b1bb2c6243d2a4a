// "WaveShaper" and "WaveShaper2" in a running engine: curves from points and from formulas, the
// read at and beyond the ends, sleep on a static input, the curve shared by voices, evaluator state
// per engine, no allocation while a curve is rebuilt, and a running formula shaper against the
// curve its editor draws.

#include "SoundTestKit.h"
#include "document/ExpressionEvaluator.h"
#include "document/WaveShapeText.h"
#include "modules/audio/ug_wave_shaper.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace ks::test
{
namespace
{
using Shaper = ug_wave_shaper;

template <class T> struct ShaperRig
{
    T* shaper;
    SignalSource* in;
    Recorder* out;
};

template <class T> ShaperRig<T> addShaper(SoundEngine& e, const CString& shape, float volts)
{
    auto* shaper = e.add<T>();
    SignalSource* in = e.feed(shaper, Shaper::PN_IN, volts / 10.0f);
    TestEngine::setTextPin(shaper, Shaper::PN_SHAPE, shape);
    return {shaper, in, e.record(shaper, Shaper::PN_OUT)};
}

// The output in volts for a static input in volts.
template <class T> float shapeOnce(const CString& shape, float volts)
{
    SoundEngine e;
    ShaperRig<T> rig = addShaper<T>(e, shape, volts);
    if (!e.start()) return std::numeric_limits<float>::quiet_NaN();
    e.run(128);
    return rig.out->samples.back() * 10.0f;
}

// The curve of a shaper after its shape arrived.
template <class T> std::vector<float> curveOf(const CString& shape)
{
    SoundEngine e;
    ShaperRig<T> rig = addShaper<T>(e, shape, 0.0f);
    if (!e.start()) return {};
    e.run(128);
    return {rig.shaper->Curve(), rig.shaper->Curve() + Shaper::kCurveSize};
}
} // namespace

TEST(WaveShaper, DefaultPointsGiveTheIdentityLine)
{
    const std::vector<float> curve = curveOf<ug_wave_shaper>(CString(kDefaultPointsShape));
    ASSERT_EQ(curve.size(), size_t(Shaper::kCurveSize));
    for (int i = 0; i < Shaper::kLastEntry; ++i)
    {
        const float identity = float(i) / 512.0f - 0.5f;
        // Pieces starting on a whole entry (at -5 V and 0 V) are exact. The others start between two
        // entries and reach their end level over the whole entries left, which leaves them up to 2e-3
        // (20 mV) off the line between the points.
        const bool exact = i < 51 || (i >= 256 && i < 307);
        ASSERT_NEAR(curve[size_t(i)], identity, exact ? 1e-6f : 2e-3f) << i;
    }
    // Every piece still starts on its point.
    for (int volts = -5; volts < 5; ++volts)
        EXPECT_NEAR(Shaper::ShapeSample(curve.data(), float(volts) / 10.0f), float(volts) / 10.0f, 1e-6f)
            << volts;
    EXPECT_EQ(curve[512], 2.0f * curve[511] - curve[510]) << "+5 V continues the last two entries";

    EXPECT_NEAR(shapeOnce<ug_wave_shaper>(CString(kDefaultPointsShape), 2.5f), 2.5f, 0.005f);
    EXPECT_NEAR(shapeOnce<ug_wave_shaper>(CString(kDefaultPointsShape), 7.0f), 5.0f, 0.02f);
}

TEST(WaveShaper, ShapesFromPointsAndFormulas)
{
    const float sine5 = float(5.0 * std::sin(5.0 / std::numbers::pi));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        bool formula;
        const char16_t* shape;
        float in; // volts
        float out;
        float tolerance;
    } cases[] = {
        {"x: identity", true, u"x", 2.5f, 2.5f, 1e-5f},
        {"x: -5 V", true, u"x", -5.0f, -5.0f, 1e-5f},
        {"x: beyond -5 V", true, u"x", -8.0f, -5.0f, 1e-5f},
        {"x: beyond +5 V", true, u"x", 7.0f, 5.0f, 1e-5f},
        {"x: between two entries", true, u"x", 0.01f, 0.01f, 1e-5f},
        {"default formula at +5 V", true, u"5 * sin(x/PI)", 5.0f, sine5, 1e-5f},
        {"default formula at 0 V", true, u"5 * sin(x/PI)", 0.0f, 0.0f, 1e-6f},
        {"empty formula is the default", true, u"", 5.0f, sine5, 1e-5f},
        {"+5 V reads the formula at 5 V", true, u"x*x/5", 5.0f, 5.0f, 1e-5f},
        {"empty points are the identity", false, u"", -3.0f, -3.0f, 1e-4f},
        {"a step", false, u"(-5,-5)(-1,-5)(1,5)(5,5)", -2.0f, -5.0f, 1e-5f},
        // Entries no piece reaches hold the last level computed; +5 V continues it.
        {"points short of +5 V", false, u"(-5,-5)(0,2)", 4.0f, 2.0f, 0.05f},
        {"points short of +5 V at +5 V", false, u"(-5,-5)(0,2)", 5.0f, 2.0f, 0.05f},
        {"NaN reads entry 0", false, u"(-5,3)(5,-3)", nan, 3.0f, 1e-5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float out = c.formula ? shapeOnce<ug_wave_shaper2>(CString(c.shape), c.in)
                                    : shapeOnce<ug_wave_shaper>(CString(c.shape), c.in);
        EXPECT_NEAR(out, c.out, c.tolerance);
    }
    const std::vector<float> held = curveOf<ug_wave_shaper>(CString(u"(-5,-5)(0,2)"));
    for (size_t i = 256; i < held.size() - 1; ++i)
        ASSERT_EQ(held[i], held[255]) << i;
}

TEST(WaveShaper, RunningFormulaShaperFollowsTheEditorsCurve)
{
    // The editor draws a formula with the GUI side's evaluator; a running "WaveShaper2" must shape a
    // streaming input with the same curve (up to the straight lines between its table entries).
    constexpr int kWaveShaperRunSamples = 1024;
    const auto ramp = [](SampleTime t) { return -5.0 + 10.0 * double(t % kWaveShaperRunSamples) / 1023.0; };
    const auto sine = [](SampleTime t) { return 4.5 * std::sin(2.0 * std::numbers::pi * double(t) / 256.0); };
    struct Case
    {
        const char* name;
        const char16_t* shape;
        std::function<double(SampleTime)> volts;
        float tolerance; // volts
    } cases[] = {
        {"default formula, ramp", u"5 * sin(x/PI)", ramp, 1e-4f},
        {"default formula, sine", u"5 * sin(x/PI)", sine, 1e-4f},
        {"parabola, ramp", u"x*x/5 - 2.5", ramp, 1e-4f},
        {"tanh, sine", u"5*tanh(1.5*x/5) + 0.3*sin(3*x)", sine, 1e-3f},
        {"faulty formula, ramp", u"sin(x", ramp, 1e-4f},
        {"faulty formula, sine", u"x+", sine, 1e-4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(128);
        auto* shaper = e.add<ug_wave_shaper2>();
        e.feed(shaper, Shaper::PN_IN, [&c](SampleTime t) { return float(c.volts(t) / 10.0); });
        TestEngine::setTextPin(shaper, Shaper::PN_SHAPE, CString(c.shape));
        Recorder* out = e.record(shaper, Shaper::PN_OUT);
        ASSERT_TRUE(e.start());
        e.run(kWaveShaperRunSamples);
        ASSERT_EQ(out->samples.size(), size_t(kWaveShaperRunSamples));
        for (int t = 0; t < kWaveShaperRunSamples; ++t)
        {
            // The input as the shaper saw it (a float of volts / 10).
            const double x = double(float(c.volts(t) / 10.0)) * 10.0;
            const float drawn = EvaluateWaveShapeFormula(guiSideEvaluator(), CString(c.shape), x);
            ASSERT_NEAR(out->samples[size_t(t)] * 10.0f, drawn, c.tolerance) << "at " << x << " V";
        }
    }
}

TEST(WaveShaper, StaticInputSleepsAndANewShapeWakesIt)
{
    SoundEngine e(128);
    ShaperRig<ug_wave_shaper2> rig = addShaper<ug_wave_shaper2>(e, CString(u"x"), 2.5f);
    ASSERT_TRUE(e.start());
    e.run(128);
    EXPECT_FLOAT_EQ(rig.out->samples.back(), 0.25f);
    ASSERT_FALSE(rig.out->states.empty());
    EXPECT_EQ(rig.out->states.back().state, ST_STATIC);
    e.run(256);
    EXPECT_FALSE(e.inRunList(rig.shaper)) << "asleep after one countdown";

    TestEngine::setTextPin(rig.shaper, Shaper::PN_SHAPE, CString(u"-x"));
    e.run(128);
    EXPECT_FLOAT_EQ(rig.out->samples.back(), -0.25f);
    EXPECT_EQ(rig.out->states.back().time, 384);
    EXPECT_EQ(rig.out->states.back().state, ST_STATIC);
    e.run(256);
    EXPECT_FALSE(e.inRunList(rig.shaper));

    // A streaming input is shaped sample by sample, and keeps the module awake.
    SoundEngine s(128);
    auto* shaper = s.add<ug_wave_shaper2>();
    s.feed(shaper, Shaper::PN_IN, [](SampleTime t) { return float(t % 100) / 100.0f - 0.5f; });
    TestEngine::setTextPin(shaper, Shaper::PN_SHAPE, CString(u"-x"));
    Recorder* out = s.record(shaper, Shaper::PN_OUT);
    ASSERT_TRUE(s.start());
    s.run(512);
    for (size_t i = 0; i < out->samples.size(); ++i)
        ASSERT_NEAR(out->samples[i], -(float(i % 100) / 100.0f - 0.5f), 1e-6f) << i;
    EXPECT_TRUE(s.inRunList(shaper));
}

TEST(WaveShaper, VoicesShareOneCurve)
{
    SoundEngine e(128);
    ShaperRig<ug_wave_shaper> voice0 = addShaper<ug_wave_shaper>(e, CString(u"(-5,5)(5,-5)"), 2.0f);
    auto* clone = e.addClone(voice0.shaper);
    Recorder* cloneOut = e.record(clone, Shaper::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(128);
    EXPECT_EQ(clone->Curve(), voice0.shaper->Curve());
    EXPECT_NEAR(cloneOut->samples.back(), -0.2f, 1e-5f) << "the clone reads the curve its original built";

    // A new shape for one voice is the curve of both.
    TestEngine::setTextPin(voice0.shaper, Shaper::PN_SHAPE, CString(u"(-5,-5)(5,5)"));
    voice0.in->Set(0.1f); // wakes the clone's source too
    e.run(128);
    EXPECT_NEAR(cloneOut->samples.back(), 0.1f, 1e-5f);
}

TEST(WaveShaper, FormulaVariablesStayWithinTheirEngine)
{
    SoundEngine a;
    ShaperRig<ug_wave_shaper2> first = addShaper<ug_wave_shaper2>(a, CString(u"k = 2"), 2.5f);
    auto* second = a.add<ug_wave_shaper2>();
    a.feed(second, Shaper::PN_IN, -0.25f);
    Recorder* secondOut = a.record(second, Shaper::PN_OUT);
    ASSERT_TRUE(a.start());
    a.run(128);
    EXPECT_NEAR(first.out->samples.back(), 0.2f, 1e-6f) << "an assignment's value";
    // Later formulas of the same engine see the variable, in every wave shaper of that engine.
    TestEngine::setTextPin(second, Shaper::PN_SHAPE, CString(u"k * x / 2"));
    a.run(128);
    EXPECT_NEAR(secondOut->samples.back(), -0.25f, 1e-6f);

    SoundEngine b;
    ShaperRig<ug_wave_shaper2> other = addShaper<ug_wave_shaper2>(b, CString(u"k * x / 2"), 2.5f);
    ASSERT_TRUE(b.start());
    b.run(128);
    EXPECT_NEAR(other.out->samples.back(), 0.0f, 1e-6f) << "k is unknown in another engine";
}

TEST(WaveShaper, RebuildingACurveAllocatesNothing)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    SoundEngine e(128);
    auto* points = e.add<ug_wave_shaper>();
    auto* formula = e.add<ug_wave_shaper2>();
    e.feed(points, Shaper::PN_IN, 0.1f);
    e.feed(formula, Shaper::PN_IN, 0.1f);
    TestEngine::setTextPin(points, Shaper::PN_SHAPE, CString(kDefaultPointsShape));
    TestEngine::setTextPin(formula, Shaper::PN_SHAPE, CString(kDefaultFormulaShape));
    ASSERT_TRUE(e.start());
    e.run(128);
    const CString longFormula(u"5*tanh(1.5*x/5) + 0.3*sin(3*x) - 0.1*cos(x*x/4) + min(max(x,-4.5),4.5)*0.05");
    TestEngine::setTextPin(points, Shaper::PN_SHAPE,
                           CString(u"(-5.0,5.0)(-4.0,3.0)(-3.0,1.0)(-2.0,-1.0)(5.0,5.0)"));
    TestEngine::setTextPin(formula, Shaper::PN_SHAPE, longFormula);
    const float before = formula->Curve()[400];
    {
        AllocationScope scope;
        e.master->Process(128);
        EXPECT_EQ(scope.allocations(), 0u) << "first allocation of " << scope.firstSize() << " bytes";
    }
    EXPECT_NE(formula->Curve()[400], before) << "the curve was rebuilt";
}
} // namespace ks::test
