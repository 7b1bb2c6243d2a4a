// Cost per sample of the delay line and of a loop closed through the feedback delay pair, on the
// shared test engine at 44.1 kHz in host blocks of 256 samples. Every input streams from a source
// that writes a constant, so the figures are the delay's own work plus the engine's.

#include "modules/audio/ug_delay.h"
#include "modules/audio/ug_feedback_delay.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::AudioSource;
using ks::test::TestEngine;

constexpr int kDelayBlock = 256;

void setInterpolate(ug_base* m, bool on)
{
    const int32_t value = on ? 1 : 0;
    m->QueuePinEvent(0, ug_delay::PN_INTERPOLATE, DT_BOOL, &value, 4);
}

void run(benchmark::State& state, TestEngine& engine)
{
    engine.start();
    for (auto _ : state)
        engine.master->Process(kDelayBlock);
    state.SetItemsProcessed(state.iterations() * kDelayBlock);
}

// Static modulation and feedback, no interpolation.
void DelayPlain(benchmark::State& state)
{
    TestEngine e(kDelayBlock);
    auto* d = e.add<ug_delay>();
    e.connect(e.add<AudioSource>(0.3f), 0, d, ug_delay::PN_SIGNAL_IN);
    e.feed(d, ug_delay::PN_MODULATION, 0.2f);
    e.feed(d, ug_delay::PN_FEEDBACK, 0.4f);
    run(state, e);
}
BENCHMARK(DelayPlain);

// Interpolated, with "Modulation" and "Feedback" streaming: the offset is computed every sample.
void DelayInterpolatedModulatedFeedback(benchmark::State& state)
{
    TestEngine e(kDelayBlock);
    auto* d = e.add<ug_delay>();
    e.connect(e.add<AudioSource>(0.3f), 0, d, ug_delay::PN_SIGNAL_IN);
    e.connect(e.add<AudioSource>(0.2f), 0, d, ug_delay::PN_MODULATION);
    e.connect(e.add<AudioSource>(0.4f), 0, d, ug_delay::PN_FEEDBACK);
    setInterpolate(d, true);
    run(state, e);
}
BENCHMARK(DelayInterpolatedModulatedFeedback);

// A source and the loop's return meet on a delay whose output goes back through the pair.
void FeedbackLoop(benchmark::State& state)
{
    TestEngine e(kDelayBlock);
    auto* in = e.add<ug_feedback_delay>();
    auto* out = e.add<ug_feedback_delay_out>();
    ug_feedback_delay::Pair(in, out);
    auto* d = e.add<ug_delay>();
    e.connect(e.add<AudioSource>(0.3f), 0, d, ug_delay::PN_SIGNAL_IN);
    e.connect(out, ug_feedback_delay_out::PN_AUDIO_OUT, d, ug_delay::PN_SIGNAL_IN);
    e.connect(d, ug_delay::PN_SIGNAL_OUT, in, ug_feedback_delay::PN_AUDIO_IN);
    e.feed(d, ug_delay::PN_MODULATION, 0.2f);
    e.feed(d, ug_delay::PN_FEEDBACK, 0.0f);
    run(state, e);
}
BENCHMARK(FeedbackLoop);
} // namespace
