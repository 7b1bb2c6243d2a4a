// The one-in-one-out modules ("Inverter", "Denormal Detector", "Denormal Cleaner") and the "Clipper":
// their results bit for bit, and how they settle, sleep and wake with their inputs.

#include "SoundTestKit.h"
#include "modules/audio/ug_clipper.h"
#include "modules/audio/ug_denormal_detect.h"
#include "modules/audio/ug_denormal_stop.h"
#include "modules/audio/ug_inverter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace ks::test
{
namespace
{
using MakeModule = std::function<ug_generic_1_1*(SoundEngine&)>;
// Wraps the module type in a function, so that modules of different classes fit in one table of
// cases and each run can add a new one to its own engine. T must derive from ug_generic_1_1 for
// the returned pointer to convert.
template <class T> MakeModule maker()
{
    return [](SoundEngine& e) { return e.add<T>(); };
}

// Builds a float from its exact bits, which is how the tables name denormals and -0.0 without
// depending on decimal rounding.
float pattern(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// Inputs and results are held as bits because a float comparison takes -0.0 and +0.0 as equal and
// would miss a wrong sign, which is the whole point of the first inverter row.
TEST(OneInOneOut, ResultsBitForBit)
{
    struct Case
    {
        const char* name;
        MakeModule make;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {"inverter: +0.0 gives -0.0", maker<ug_inverter>(), 0x00000000, 0x80000000},
        {"inverter: -5.0 gives 5.0", maker<ug_inverter>(), std::bit_cast<uint32_t>(-5.0f),
         std::bit_cast<uint32_t>(5.0f)},
        {"detector: 0.0", maker<ug_denormal_detect>(), 0x00000000, 0x00000000},
        {"detector: -0.0", maker<ug_denormal_detect>(), 0x80000000, 0x00000000},
        {"detector: smallest denormal", maker<ug_denormal_detect>(), 0x00000001,
         std::bit_cast<uint32_t>(5.0f)},
        {"detector: its negative", maker<ug_denormal_detect>(), 0x80000001, std::bit_cast<uint32_t>(5.0f)},
        {"detector: denormal 0x00700000", maker<ug_denormal_detect>(), 0x00700000, 0x00000000},
        {"detector: a normal number", maker<ug_denormal_detect>(), std::bit_cast<uint32_t>(0.3f), 0x00000000},
        {"cleaner: -0.0 gives +0.0", maker<ug_denormal_stop>(), 0x80000000, 0x00000000},
        {"cleaner: 0x000FFFFF gives +0.0", maker<ug_denormal_stop>(), 0x000FFFFF, 0x00000000},
        {"cleaner: 0x00100000 passes", maker<ug_denormal_stop>(), 0x00100000, 0x00100000},
        {"cleaner: negative denormal 0x807FFFFF passes", maker<ug_denormal_stop>(), 0x807FFFFF, 0x807FFFFF},
        {"cleaner: 1.0 passes", maker<ug_denormal_stop>(), std::bit_cast<uint32_t>(1.0f),
         std::bit_cast<uint32_t>(1.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Static and streaming inputs go through the same operation.
        for (bool streaming : {false, true})
        {
            SoundEngine e(kSubBlock);
            ug_generic_1_1* m = c.make(e);
            const float in = pattern(c.in);
            if (streaming)
                e.feed(m, ug_generic_1_1::PN_SIGNAL_IN, [in](SampleTime) { return in; });
            else
                e.feed(m, ug_generic_1_1::PN_SIGNAL_IN, in);
            Recorder* out = e.record(m, ug_generic_1_1::PN_SIGNAL_OUT);
            ASSERT_TRUE(e.start());
            // Two sub-blocks, so the samples after the first one are covered as well: a static
            // input has to leave its result standing there.
            e.run(2 * kSubBlock);
            for (float v : out->samples)
                ASSERT_EQ(std::bit_cast<uint32_t>(v), c.out) << "streaming " << streaming;
        }
    }
}

// Follows a module through its states: streaming, one sub-block that fills the output after the
// input turns static, idle, out of the run list, and woken by the next level.
TEST(OneInOneOut, SettlesWithItsInputForOneSubBlockThenSleepsAndWakes)
{
    struct Case
    {
        const char* name;
        MakeModule make;
        // Each level differs from the one before in its result too, so an output that was not
        // refreshed shows: the detector goes from 5.0 for the smallest denormal to 0.0 for 0.5.
        float first, second;          // the static levels; the input streams 0.25 before them
        float settledOne, settledTwo; // the outputs they give
    } cases[] = {
        {"Inverter", maker<ug_inverter>(), 0.5f, -0.125f, -0.5f, 0.125f},
        {"Denormal Detector", maker<ug_denormal_detect>(), pattern(1), 0.5f, 5.0f, 0.0f},
        {"Denormal Cleaner", maker<ug_denormal_stop>(), pattern(0x80000000), 0.75f, 0.0f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(kSubBlock);
        ug_generic_1_1* m = c.make(e);
        SignalSource* source = e.feed(m, ug_generic_1_1::PN_SIGNAL_IN, [](SampleTime) { return 0.25f; });
        Recorder* out = e.record(m, ug_generic_1_1::PN_SIGNAL_OUT);
        ASSERT_TRUE(e.start());
        e.run(2 * kSubBlock);
        // Two sub-blocks of streaming report the output state once, not once per sub-block.
        ASSERT_EQ(out->states.size(), 1u);
        EXPECT_EQ(out->states[0].state, ST_RUN);
        EXPECT_TRUE(m->IsProcessFunction(static_cast<process_func_ptr>(&ug_generic_1_1::ProcessStreaming)));

        // Sets a static level and checks the two sub-blocks that follow. Its ASSERTs leave only
        // the lambda, so the test itself continues after a failure.
        const auto settle = [&](float level, float expected)
        {
            // Read before Set, as this is the time the output's state change must carry and the
            // first sample that must hold the new result.
            const SampleTime t = e.master->Clock();
            source->Set(level);
            e.run(kSubBlock);
            // The output state changes at the input's time; one sub-block holds the result, then idle.
            ASSERT_FALSE(out->states.empty());
            EXPECT_EQ(out->states.back().time, t);
            EXPECT_EQ(out->states.back().state, ST_STATIC);
            EXPECT_TRUE(m->IsProcessFunction(&ug_base::ProcessIdle));
            // The idle function runs in this second sub-block, after which the module has left the
            // run list.
            e.run(kSubBlock);
            EXPECT_FALSE(m->inRunList) << "asleep";
            // Goes on to the end of the recording, so it also covers the sub-block in which the
            // module no longer computes anything.
            for (size_t i = size_t(t); i < out->samples.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(out->samples[i]), std::bit_cast<uint32_t>(expected)) << i;
        };
        settle(c.first, c.settledOne);
        // Leaves the module asleep for three sub-blocks, so the next level has to wake it rather
        // than catch it still running.
        e.run(3 * kSubBlock);
        settle(c.second, c.settledTwo); // the new level wakes it
    }
}

// Tests the clipping function by itself first and then the module in the engine, where the signal
// is static or streaming while both limits stay static.
TEST(Clipper, ClipsBetweenItsLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        // With the limits crossed, the upper one is decided first and its result is final: 0.3 is
        // above hi = 0.0 and gives 0.0, though that is below lo = 0.5. Only -0.1, which is not
        // above hi, reaches the lower limit and gives 0.5. Comparisons with NaN are false, so
        // neither limit takes hold in the last row.
        float signal, hi, lo, expected;
    } cases[] = {
        {"7 V with the defaults", 0.7f, 0.5f, -0.2f, 0.5f},
        {"-3 V with the defaults", -0.3f, 0.5f, -0.2f, -0.2f},
        {"inside the limits", 0.1f, 0.5f, -0.2f, 0.1f},
        {"hi below lo: 3 V gives hi", 0.3f, 0.0f, 0.5f, 0.0f},
        {"hi below lo: -1 V gives lo", -0.1f, 0.0f, 0.5f, 0.5f},
        {"a NaN limit lets the signal pass", 0.3f, nan, nan, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ug_clipper::Clip(c.signal, c.hi, c.lo), c.expected);
        for (bool streaming : {false, true})
        {
            SCOPED_TRACE(streaming ? "streaming signal" : "all static");
            SoundEngine e(kSubBlock);
            auto* m = e.add<ug_clipper>();
            if (streaming)
                e.feed(m, ug_clipper::PN_SIGNAL_IN, [&c](SampleTime) { return c.signal; });
            else
                e.feed(m, ug_clipper::PN_SIGNAL_IN, c.signal);
            e.feed(m, ug_clipper::PN_HI_LIMIT, c.hi);
            e.feed(m, ug_clipper::PN_LO_LIMIT, c.lo);
            Recorder* out = e.record(m, ug_clipper::PN_SIGNAL_OUT);
            ASSERT_TRUE(e.start());
            e.run(kSubBlock);
            // All static: one sub-block filled, the output static, then asleep.
            EXPECT_EQ(m->IsProcessFunction(&ug_base::ProcessIdle), !streaming);
            e.run(kSubBlock);
            // A streaming signal keeps the module in the run list even though its value is
            // constant; what counts is the input's state, not its samples.
            EXPECT_EQ(m->inRunList, streaming);
            ASSERT_FALSE(out->states.empty());
            EXPECT_EQ(out->states.back().state, streaming ? ST_RUN : ST_STATIC);
            // Covers both sub-blocks, so in the static case the value must still stand after the
            // module has gone to sleep.
            for (float v : out->samples)
                ASSERT_EQ(v, c.expected);
        }
    }
}
} // namespace
} // namespace ks::test
