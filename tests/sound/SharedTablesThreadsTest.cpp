// Engines of several plug-in instances open their oscillators, filters and VCAs on their own
// threads at the same moment: the process-wide wavetables are built once and read by all, and each
// engine fills its own list of shared lookup tables.

#include "SoundTestKit.h"
#include "support/SoundChain.h"

#include <gtest/gtest.h>

#include <thread>

namespace ks::test
{
namespace
{
std::vector<float> renderChain(float sampleRate)
{
    SoundEngine e(64, sampleRate);
    ug_vca* vca = addSoundChain(e, 0.5f).vca;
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
