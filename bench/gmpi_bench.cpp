// The gmpi DSP host's cost per block: one module of the fixture library "gain" per voice (a module
// instance in each voice clone, as a polyphonic part holds them), each fed the same streaming
// signal and sent one value event a block, so that every block hands each module its buffers and
// an event record.
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/ug_plugin3.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestEngine;

constexpr int kGmpiBlock = 96;

void GmpiHostVoices(benchmark::State& state)
{
    const auto voices = int(state.range(0));
    ModuleRegistry registry;
    registry.LoadModuleFile(CString(), u"gain.ksm", CString::FromUtf8(KS_GAIN_LIBRARY));
    auto* record = dynamic_cast<Module_Info3*>(registry.FindById(u"Test Gain"));
    if (!record)
    {
        state.SkipWithError("the fixture library \"gain\" did not register");
        return;
    }
    TestEngine e(kGmpiBlock);
    auto* first = dynamic_cast<ug_plugin3*>(record->CreateDspObject());
    if (!first)
    {
        state.SkipWithError("the fixture library made no module");
        return;
    }
    e.master->RegisterUgWithNewHandle(first);
    first->CreatePlugsFromListInterface();
    first->CreateAudioBuffers();
    e.root->AddUg(first);
    std::vector<ug_base*> hosts{first};
    for (int v = 1; v < voices; ++v)
        if (ug_base* clone = first->Clone())
        {
            e.root->AddUg(clone);
            hosts.push_back(clone);
        }
    auto* source = e.add<ks::test::SignalSource>([](ks::SampleTime t) { return float(t % 97) / 97.0f; });
    for (ug_base* h : hosts)
        e.connect(source, 0, h, 0);
    if (int(hosts.size()) != voices || !e.start())
    {
        state.SkipWithError("the voices were not made");
        return;
    }
    e.run(kGmpiBlock);

    float level = 0.0f;
    for (auto _ : state)
    {
        level = level < 1.0f ? level + 0.01f : 0.0f;
        for (ug_base* h : hosts)
            h->QueuePinEvent(e.master->Clock() + 7, 2, DT_FLOAT, &level, 4);
        e.master->Process(kGmpiBlock);
        benchmark::DoNotOptimize(hosts.back()->plugs[1]->GetSamplePtr()[kGmpiBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kGmpiBlock);
    state.counters["voices"] = voices;
}
BENCHMARK(GmpiHostVoices)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);
} // namespace
