// Cost per sample of the logic and math modules with every input streaming, on the shared test
// engine at 44.1 kHz in host blocks of 256 samples: the gates and the NOT gate, the clocked modules,
// and the math modules, each rig with its sources and sinks (their work is included); and one
// analysis of the spectrum analyser.

#include "modules/control/ug_freq_anal.h"
#include "support/ControlRigs.h"
#include "support/TestEngine.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace
{
using ks::test::ControlRig;
using ks::test::TestEngine;

constexpr int kBlock = 256;

void run(benchmark::State& state, ControlRig rig)
{
    TestEngine e(kBlock);
    ks::test::addStreamingRig(e, rig);
    e.start();
    for (auto _ : state)
        e.master->Process(kBlock);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void StreamingGates(benchmark::State& state)
{
    run(state, ControlRig::Gates);
}
BENCHMARK(StreamingGates);

void StreamingCounters(benchmark::State& state)
{
    run(state, ControlRig::Counters);
}
BENCHMARK(StreamingCounters);

void StreamingMath(benchmark::State& state)
{
    run(state, ControlRig::Math);
}
BENCHMARK(StreamingMath);
} // namespace

namespace
{
// One analysis of the spectrum analyser: window, FFT of 1024 points, magnitudes, 528 bands and 512
// smoothed bins, on a block of noise.
void FreqAnalyserAnalysis(benchmark::State& state)
{
    TestEngine e(kBlock);
    uint32_t seed = 1;
    auto* analyser = e.add<ug_freq_anal>();
    e.feed(analyser, 0,
           [&seed](ks::SampleTime)
           {
               seed = seed * 1664525u + 1013904223u;
               return float(seed >> 8) / float(1u << 24) - 0.5f;
           });
    std::vector<float> spectrum(1024, -100.0f);
    std::vector<float> bands(ug_freq_anal::kBands);
    analyser->SetDisplays(spectrum.data(), bands.data());
    e.start();
    e.run(1024);
    for (auto _ : state)
        analyser->Analyse();
    benchmark::DoNotOptimize(bands.data());
}
BENCHMARK(FreqAnalyserAnalysis);
} // namespace
