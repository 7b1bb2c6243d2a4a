// Rendering cost of the "Wave Player": a stereo 16-bit file (embedded in the design, looped over its
// whole length so that it never ends) at 5 V (its own pitch) and 6.5 V (interpolated between
// frames), at 44.1 kHz in host blocks of 256 samples.

#include "modules/audio/ug_wave_player.h"
#include "support/TestEngine.h"
#include "support/WavBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestEngine;

void WavePlayerStereo(benchmark::State& state)
{
    constexpr uint32_t kFrames = 441000;
    std::vector<int16_t> samples(2 * kFrames);
    uint32_t x = 1;
    for (int16_t& s : samples)
    {
        x = x * 214013u + 2531011u;
        s = int16_t(int32_t(x >> 16) - 32768);
    }
    TestEngine engine(256, 44100.0f);
    engine.host.embed(u"bench.wav", ks::test::wavImage(ks::test::wavFormatChunk(1, 2, 44100, 16),
                                                       ks::test::pcm16Bytes(samples),
                                                       ks::test::wavLoopChunk(0, kFrames - 1)));
    auto* player = engine.add<ug_wave_player>();
    engine.feed(player, ug_wave_in::PN_GATE, 1.0f);
    engine.feed(player, ug_wave_in::PN_PITCH, float(state.range(0)) / 100.0f);
    const CString name(u"bench.wav");
    *player->plugs[ug_wave_in::PN_FILE_NAME]->Storage<CString>() = name;
    if (!engine.start())
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state)
        engine.master->Process(256);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(WavePlayerStereo)->Arg(50)->Arg(65);
} // namespace
