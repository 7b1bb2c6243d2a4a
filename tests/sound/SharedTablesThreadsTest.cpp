// Engines of several plug-in instances open their oscillators, filters and VCAs on their own
// threads at the same moment: the process-wide wavetables are built once and read by all, and each
// engine fills its own list of shared lookup tables.

#include "SoundTestKit.h"
#include "modules/audio/ug_filter_sv.h"
#include "modules/audio/ug_oscillator2.h"
#include "modules/control/ug_vca.h"

#include <gtest/gtest.h>

#include <thread>

namespace ks::test
{
namespace
{
std::vector<float> renderChain(float sampleRate)
{
    SoundEngine e(64, sampleRate);
    auto* osc = e.add<ug_oscillator2>();
    e.feed(osc, ug_oscillator2::PN_PITCH, 0.5f);
    e.feed(osc, ug_oscillator2::PN_PULSE_WIDTH, 0.0f);
    e.feed(osc, ug_oscillator2::PN_SYNC, 0.0f);
    e.feed(osc, ug_oscillator2::PN_PHASE_MOD, 0.0f);
    e.feed(osc, ug_oscillator2::PN_PM_DEPTH, 0.5f);
    SoundEngine::setPin(osc, ug_oscillator2::PN_WAVEFORM, ug_oscillator2::WS_SAW);
    auto* filter = e.add<ug_filter_sv>();
    e.connect(osc, ug_oscillator2::PN_OUT, filter, ug_filter_sv::PN_SIGNAL);
    e.feed(filter, ug_filter_sv::PN_PITCH, 0.6f);
    e.feed(filter, ug_filter_sv::PN_RESONANCE, 0.5f);
    auto* vca = e.add<ug_vca>();
    e.connect(filter, ug_filter_sv::PN_LOW_PASS, vca, ug_vca::PN_SIGNAL);
    e.feed(vca, ug_vca::PN_VOLUME, [](SampleTime t) { return float(t % 100) * 0.01f; });
    Recorder* out = e.record(vca, ug_vca::PN_OUTPUT);
    if (!e.start()) return {};
    e.run(1024);
    return out->samples;
}

TEST(SoundTablesThreads, EnginesOpeningAtOnceShareOneSetOfTables)
{
    std::vector<float> results[4];
    const float rates[4] = {44100.0f, 48000.0f, 44100.0f, 48000.0f};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = renderChain(rates[i]); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(results[0].size(), 1024u);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);
    EXPECT_NE(results[0], results[1]);
}
} // namespace
} // namespace ks::test
