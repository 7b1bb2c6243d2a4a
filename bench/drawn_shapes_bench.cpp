// Cost per sample of "Phase Dist Osc" (static and streaming pitch), a wave shaper on a streaming
// input and "Multistage Env" ramping under a streaming "Overall Level", at 44.1 kHz in host blocks
// of 256 samples. Streaming inputs come from constant streaming sources, which cost a store a sample.

#include "document/WaveShapeText.h"
#include "modules/audio/ug_envelope_ms.h"
#include "modules/audio/ug_oscillator_pd.h"
#include "modules/audio/ug_wave_shaper.h"
#include "support/EnvelopeEditorStandIn.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::AudioSource;
using ks::test::TestEngine;

constexpr int kShapesBlock = 256;

void feedStreaming(TestEngine& e, ug_base* to, int pin, float level)
{
    auto* source = e.add<AudioSource>(level, true);
    e.connect(source, 0, to, pin);
}

void runShapes(benchmark::State& state, TestEngine& engine)
{
    for (auto _ : state)
        engine.master->Process(kShapesBlock);
    state.SetItemsProcessed(state.iterations() * kShapesBlock);
}

void PhaseDistOsc(benchmark::State& state, bool streamingPitch)
{
    TestEngine engine(kShapesBlock, 44100.0f);
    auto* osc = engine.add<ug_oscillator_pd>();
    if (streamingPitch)
        feedStreaming(engine, osc, ug_oscillator_pd::PN_PITCH, 0.45f);
    else
        engine.feed(osc, ug_oscillator_pd::PN_PITCH, 0.45f);
    engine.feed(osc, ug_oscillator_pd::PN_DEPTH, 0.6f);
    // A phase wave and a resonant wave in turn.
    TestEngine::setPin(osc, ug_oscillator_pd::PN_WAVE1, ug_oscillator_pd::WAVE_SQUARE);
    TestEngine::setPin(osc, ug_oscillator_pd::PN_WAVE2, ug_oscillator_pd::WAVE_RESO2);
    engine.start();
    runShapes(state, engine);
}

void PhaseDistOscStaticPitch(benchmark::State& state)
{
    PhaseDistOsc(state, false);
}
BENCHMARK(PhaseDistOscStaticPitch);

void PhaseDistOscStreamingPitch(benchmark::State& state)
{
    PhaseDistOsc(state, true);
}
BENCHMARK(PhaseDistOscStreamingPitch);

void WaveShaperStreamingInput(benchmark::State& state)
{
    TestEngine engine(kShapesBlock, 44100.0f);
    auto* shaper = engine.add<ug_wave_shaper>();
    feedStreaming(engine, shaper, ug_wave_shaper::PN_IN, 0.123f);
    TestEngine::setTextPin(shaper, ug_wave_shaper::PN_SHAPE, CString(ks::kDefaultPointsShape));
    engine.start();
    runShapes(state, engine);
}
BENCHMARK(WaveShaperStreamingInput);

void MultistageEnvelopeStreamingOverallLevel(benchmark::State& state)
{
    ks::test::EnvelopeEditorStandIn editor;
    TestEngine engine(kShapesBlock, 44100.0f);
    auto* env = engine.add<ug_envelope_ms>();
    editor.Attach(env);
    // Segments of hours, so that the envelope ramps for the whole run.
    editor.Prepare({{1.0f, 10000.0f}, {0.0f, 20000.0f}});
    engine.feed(env, ug_envelope_ms::PN_GATE, 0.5f);
    feedStreaming(engine, env, ug_envelope_ms::PN_OVERALL, 0.8f);
    engine.start();
    runShapes(state, engine);
}
BENCHMARK(MultistageEnvelopeStreamingOverallLevel);
} // namespace
