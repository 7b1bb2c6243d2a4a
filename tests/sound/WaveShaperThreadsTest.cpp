// Two engines rebuild formula curves on their own audio threads at the same moment: each evaluates
// with its own evaluator, so a variable one engine assigns never reaches the other.

#include "SoundTestKit.h"
#include "modules/audio/ug_wave_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>

namespace ks::test
{
namespace
{
// Rebuilds the curve `rounds` times with formulas of a variable q the engine set to `q` first;
// returns the number of curves that did not match.
int rebuildCurves(float q, int rounds, std::latch& ready)
{
    SoundEngine e(64);
    auto* shaper = e.add<ug_wave_shaper2>();
    e.feed(shaper, ug_wave_shaper::PN_IN, 0.25f);
    TestEngine::setTextPin(shaper, ug_wave_shaper::PN_SHAPE, CString(q > 0.0f ? u"q = 1" : u"q = -1"));
    if (!e.start()) return rounds;
    ready.arrive_and_wait();
    e.run(64);
    int wrong = 0;
    for (int n = 1; n <= rounds; ++n)
    {
        const int scale = n % 3 + 1;
        TestEngine::setTextPin(shaper, ug_wave_shaper::PN_SHAPE,
                               CString(u"q * x * ") + CString(std::to_string(scale).c_str()));
        e.run(64);
        // Entry 384 is the curve at 2.5 V.
        if (std::fabs(shaper->Curve()[384] - q * 0.25f * float(scale)) > 1e-5f) ++wrong;
    }
    return wrong;
}
} // namespace

TEST(WaveShaperThreads, TwoEnginesRebuildFormulaCurvesAtOnce)
{
    constexpr int kRounds = 150;
    std::latch ready(2);
    int wrong[2] = {-1, -1};
    std::thread up([&] { wrong[0] = rebuildCurves(1.0f, kRounds, ready); });
    std::thread down([&] { wrong[1] = rebuildCurves(-1.0f, kRounds, ready); });
    up.join();
    down.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}
} // namespace ks::test
