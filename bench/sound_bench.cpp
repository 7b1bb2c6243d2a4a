// Rendering cost of the first sound chain: Oscillator (saw) -> SV Filter (low-pass) -> VCA, with
// static controls, at 44.1 kHz in host blocks of 256 samples.

#include "support/SoundChain.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::addSoundChain;
using ks::test::TestEngine;

// The chain on the shared test engine, started and ready to process host blocks of 256.
struct Chain
{
    TestEngine engine{256, 44100.0f};

    Chain()
    {
        ug_vca* vca = addSoundChain(engine, 0.45f).vca;
        engine.feed(vca, ug_vca::PN_VOLUME, 0.8f);
        engine.start();
    }
};

void OscillatorFilterVca(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state)
        chain.engine.master->Process(256);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(OscillatorFilterVca);
} // namespace
