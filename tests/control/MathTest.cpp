// The math modules, the multiplier and the quantiser: results exact to their single-precision
// formulas through every combination of static and streaming inputs; the zero shortcut; rounding
// that leaves the thread's floating-point settings alone.

#include "ControlTestKit.h"
#include "modules/control/ug_math_base.h"
#include "modules/control/ug_math_round.h"
#include "modules/control/ug_multiplier.h"
#include "modules/control/ug_quantiser.h"

#include <cfenv>
#include <functional>
#include <limits>
#include <optional>

namespace ks::test
{
namespace
{
using MakeModule = std::function<ug_base*(TestEngine&)>;
template <class T> MakeModule make()
{
    return [](TestEngine& e) { return e.add<T>(); };
}

/// The input combinations: each input static or streaming.
struct Feed
{
    const char* name;
    bool first, second;
};
const Feed kFeeds[] = {
    {"both static", false, false},
    {"input 1 streams", true, false},
    {"input 2 streams", false, true},
    {"both stream", true, true},
};

/// One two-input module fed constant levels; returns its output samples after `samples`.
std::vector<float> runTwoInputs(const MakeModule& m, float a, float b, const Feed& feed,
                                int samples = 4 * kSubBlock)
{
    TestEngine e(kSubBlock);
    ug_base* module = m(e);
    scripted(e, module, ug_math_base::PN_INPUT1, {{0, a, feed.first}});
    scripted(e, module, ug_math_base::PN_INPUT2, {{0, b, feed.second}});
    Recorder* out = e.record(module, ug_math_base::PN_OUTPUT);
    e.start();
    e.run(samples);
    return out->samples;
}

TEST(TwoInputMath, ResultsThroughEveryPath)
{
    struct Case
    {
        const char* name;
        MakeModule module;
        float a, b, expected;
        // Where the formula of the path with only input 2 streaming rounds otherwise.
        std::optional<float> whenInput2Streams = std::nullopt;
    } cases[] = {
        // The inputs' defaults (8 V each). With input 2 streaming: float(8 V x 0.1) / 8 V.
        {"Divide 8 V by 8 V", make<ug_math_div>(), 0.8f, 0.8f, 0.1f, 0.10000001f},
        {"Multiply 8 V by 8 V", make<ug_math_mult>(), 0.8f, 0.8f, 6.4f},
        {"Subtract 8 V from 8 V", make<ug_math_sub>(), 0.8f, 0.8f, 0.0f},
        {"Divide 5 V by -2 V", make<ug_math_div>(), 0.5f, -0.2f, -0.25f},
        {"Divide 3 V by 4 V", make<ug_math_div>(), 0.3f, 0.4f, 0.075f},
        {"Divide by 0 V", make<ug_math_div>(), 0.5f, 0.0f, kInf},
        {"Divide -5 V by 0 V", make<ug_math_div>(), -0.5f, 0.0f, -kInf},
        {"Divide 0 V by 0 V", make<ug_math_div>(), 0.0f, 0.0f, kNaN},
        {"Multiply 5 V by 2 V", make<ug_math_mult>(), 0.5f, 0.2f, 1.0f},
        {"Multiply -2 V by 4 V", make<ug_math_mult>(), -0.2f, 0.4f, -0.8f},
        {"Subtract 2 V from 5 V", make<ug_math_sub>(), 0.5f, 0.2f, 0.3f},
        // 8 V x 8 V / 10, in single precision.
        {"Ring Modulator 8 V by 8 V", make<ug_multiplier>(), 0.8f, 0.8f, 0.64000005f},
        {"Level Adj 5 V by 2 V", make<ug_multiplier>(), 0.5f, 0.2f, 0.1f},
        // Quantiser: "Signal In", "Step Size" (1 V).
        {"Quantiser 0.49 V", make<ug_quantiser>(), 0.049f, 0.1f, 0.0f},
        {"Quantiser 0.5 V", make<ug_quantiser>(), 0.05f, 0.1f, 0.1f},
        {"Quantiser -0.5 V", make<ug_quantiser>(), -0.05f, 0.1f, 0.0f},
        {"Quantiser 2.5 V", make<ug_quantiser>(), 0.25f, 0.1f, 0.3f},
        {"Quantiser -2.5 V", make<ug_quantiser>(), -0.25f, 0.1f, -0.2f},
        {"Quantiser 3.7 V in 2 V steps", make<ug_quantiser>(), 0.37f, 0.2f, 0.4f},
    };
    for (const Case& c : cases)
    {
        for (const Feed& feed : kFeeds)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
            const bool otherPath = c.whenInput2Streams && feed.second && !feed.first;
            expectLevels(runTwoInputs(c.module, c.a, c.b, feed),
                         {{0, otherPath ? *c.whenInput2Streams : c.expected}});
        }
    }
}

TEST(Quantiser, AStepNotAboveOneNanovoltActsAsThatStep)
{
    const float nanoStep = 1e-9f;
    for (float step : {0.0f, -0.1f, kNaN, 1e-10f})
    {
        SCOPED_TRACE(step);
        for (float in : {0.0f, 0.3f, -0.123f, 0.5f, 1.7f})
        {
            EXPECT_EQ(ug_quantiser::Quantise(in, step), ug_quantiser::Quantise(in, nanoStep)) << in;
            EXPECT_NEAR(ug_quantiser::Quantise(in, step), in, 1e-7f) << in;
        }
        expectLevels(runTwoInputs(make<ug_quantiser>(), 0.3f, step, kFeeds[1]),
                     {{0, ug_quantiser::Quantise(0.3f, nanoStep)}});
    }
}

TEST(Rounding, CeilAndFloorToWholeVolts)
{
    struct Case
    {
        const char* name;
        MakeModule module;
        float in, expected;
    } cases[] = {
        {"Ceil 5 V", make<ug_math_ceil>(), 0.5f, 0.5f},
        {"Ceil 5.1 V", make<ug_math_ceil>(), 0.51f, 0.6f},
        {"Ceil -5.1 V", make<ug_math_ceil>(), -0.51f, -0.5f},
        {"Ceil 5.0000004 V is 5 V", make<ug_math_ceil>(), 0.50000004f, 0.5f},
        {"Ceil 5.000004 V is 6 V", make<ug_math_ceil>(), 0.5000004f, 0.6f},
        {"Floor 5 V", make<ug_math_floor>(), 0.5f, 0.5f},
        {"Floor -5.1 V", make<ug_math_floor>(), -0.51f, -0.6f},
        {"Floor 5.9 V", make<ug_math_floor>(), 0.59f, 0.5f},
        {"Floor 4.9999996 V is 5 V", make<ug_math_floor>(), 0.49999996f, 0.5f},
        {"Floor 4.999996 V is 4 V", make<ug_math_floor>(), 0.4999996f, 0.4f},
    };
    for (const Case& c : cases)
    {
        for (bool streaming : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (streaming ? ", streaming" : ", static"));
            // The host's rounding mode is the host's: the modules round without touching it.
            for (int mode : {FE_DOWNWARD, FE_TONEAREST})
            {
                ASSERT_EQ(std::fesetround(mode), 0);
                TestEngine e(kSubBlock);
                ug_base* m = c.module(e);
                scripted(e, m, ug_generic_1_1::PN_SIGNAL_IN, {{0, c.in, streaming}});
                Recorder* out = e.record(m, ug_generic_1_1::PN_SIGNAL_OUT);
                e.start();
                e.run(2 * kSubBlock);
                EXPECT_EQ(std::fegetround(), mode);
                std::fesetround(FE_TONEAREST);
                if (mode == FE_TONEAREST) expectLevels(out->samples, {{0, c.expected}});
            }
        }
    }
}

TEST(TwoInputMath, AStaticZeroFactorHoldsAStaticZero)
{
    struct Case
    {
        const char* name;
        MakeModule module;
        int zeroInput; // the static input at 0 V; the other streams
        bool holds;    // the zero shortcut applies
    } cases[] = {
        {"Multiply, input 2 at 0 V", make<ug_math_mult>(), ug_math_base::PN_INPUT2, true},
        {"Multiply, input 1 at 0 V", make<ug_math_mult>(), ug_math_base::PN_INPUT1, true},
        {"Ring Modulator, input 2 at 0 V", make<ug_multiplier>(), ug_math_base::PN_INPUT2, true},
        {"Level Adj, input 1 at 0 V", make<ug_multiplier>(), ug_math_base::PN_INPUT1, true},
        {"Subtract keeps computing", make<ug_math_sub>(), ug_math_base::PN_INPUT2, false},
        {"Divide keeps computing", make<ug_math_div>(), ug_math_base::PN_INPUT1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(kSubBlock);
        ug_base* m = c.module(e);
        const int other =
            c.zeroInput == ug_math_base::PN_INPUT1 ? ug_math_base::PN_INPUT2 : ug_math_base::PN_INPUT1;
        scripted(e, m, c.zeroInput, {{0, 0.0f}});
        e.feed(m, other, [](SampleTime t) { return 0.1f + 0.001f * float(t % 50); });
        Recorder* out = e.record(m, ug_math_base::PN_OUTPUT);
        ASSERT_TRUE(e.start());
        e.run(4 * kSubBlock);
        ASSERT_FALSE(out->states.empty());
        EXPECT_EQ(out->states.back().state, c.holds ? ST_STATIC : ST_RUN);
        EXPECT_EQ(e.inRunList(m), !c.holds) << "a held zero sleeps a sub-block later";
        if (c.holds)
        {
            for (float v : out->samples)
                ASSERT_EQ(v, 0.0f);
        }
    }
}
} // namespace
} // namespace ks::test
