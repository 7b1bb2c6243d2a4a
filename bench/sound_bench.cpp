// Rendering cost of the first sound chain: Oscillator (saw) -> SV Filter (low-pass) -> VCA, with
// static controls, at 44.1 kHz in host blocks of 256 samples.

#include "modules/audio/ug_filter_sv.h"
#include "modules/audio/ug_oscillator2.h"
#include "modules/control/ug_vca.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestEngine;

// The chain on the shared test engine, started and ready to process host blocks of 256.
struct Chain
{
    TestEngine engine{256, 44100.0f};

    Chain()
    {
        auto* osc = engine.add<ug_oscillator2>();
        engine.feed(osc, ug_oscillator2::PN_PITCH, 0.45f);
        engine.feed(osc, ug_oscillator2::PN_PULSE_WIDTH, 0.0f);
        engine.feed(osc, ug_oscillator2::PN_SYNC, 0.0f);
        engine.feed(osc, ug_oscillator2::PN_PHASE_MOD, 0.0f);
        engine.feed(osc, ug_oscillator2::PN_PM_DEPTH, 0.5f);
        TestEngine::setPin(osc, ug_oscillator2::PN_WAVEFORM, ug_oscillator2::WS_SAW);
        auto* filter = engine.add<ug_filter_sv>();
        engine.connect(osc, ug_oscillator2::PN_OUT, filter, ug_filter_sv::PN_SIGNAL);
        engine.feed(filter, ug_filter_sv::PN_PITCH, 0.6f);
        engine.feed(filter, ug_filter_sv::PN_RESONANCE, 0.5f);
        auto* vca = engine.add<ug_vca>();
        engine.connect(filter, ug_filter_sv::PN_LOW_PASS, vca, ug_vca::PN_SIGNAL);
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
