// Cost per sample of the logic and math modules with every input streaming, on the shared test
// engine at 44.1 kHz in host blocks of 256 samples: the gates and the NOT gate, the clocked modules,
// and the math modules, each rig with its sources and sinks (their work is included).

#include "support/ControlRigs.h"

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
