// The engine's per-block cost: streaming sources summed by a "Float Adder2" into one destination,
// run in host blocks of 512 on a 128 grid; and a block of value events through one module.

#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <typeinfo>

namespace
{
using ks::test::AudioSource;
using ks::test::TestEngine;

// A destination whose process function does nothing, so the timings hold the engine's work and
// that of the sources. Pin 0 takes the audio and pin 1 the value events; the benchmarks address
// them by their place in the list.
class Sink : public ug_base
{
public:
    ug_base* Create() override { return new Sink; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(float), u"Value", DR_IN, DT_FLOAT, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&Sink::Process);
        return 0;
    }
    void Process(int, int) {}
};

void BM_AdderOfSources(benchmark::State& state)
{
    TestEngine engine(512);
    auto* sink = engine.add<Sink>();
    // Every source goes to the same pin, so the argument sets how many signals must be summed.
    for (int i = 0; i < state.range(0); ++i)
        engine.connect(engine.add<AudioSource>(0.5f), 0, sink, 0);
    engine.start();
    for (auto _ : state)
        engine.master->Process(512);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_AdderOfSources)->Arg(2)->Arg(8)->Arg(32);

void BM_ValueEventsPerBlock(benchmark::State& state)
{
    TestEngine engine(512);
    auto* sink = engine.add<Sink>();
    engine.start();
    KsAudioMaster& master = *engine.master;
    for (auto _ : state)
    {
        // Read again each pass, because event times are absolute and the block moves on.
        const ks::SampleTime start = master.Clock();
        for (int i = 0; i < state.range(0); ++i)
        {
            const float v = float(i);
            // Spreads the events evenly over the coming block: 8 events fall 64 samples apart, the
            // last at 448; 64 fall 8 apart, the last at 504.
            sink->QueuePinEvent(start + i * (512 / state.range(0)), 1, DT_FLOAT, &v, 4);
        }
        master.Process(512);
    }
    // Counts events, not samples.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValueEventsPerBlock)->Arg(8)->Arg(64);
} // namespace
