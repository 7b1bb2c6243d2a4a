// A hosted plug-in's cost in the engine: the hosting test plug-in (2 in, 2 out) through the direct
// routine, which hands it the engine's buffers, and through the re-blocked one ("Data Alignment
// Fix"), which copies every sample twice and calls it with 32 samples at a time.

#include "support/TestEngine.h"
#include "vsthost/VST_Wrapper.h"
#include "vsthost/ug_vst_plugin.h"

#include <benchmark/benchmark.h>

namespace
{
class QuietOwner : public VST_HostApp
{
public:
    void WantIdle() override {}
    void CancelIdle() override {}
    void ProcessEvents(VstEvents*) override {}
    VstTimeInfo* GetTime(int32_t) override { return &time_; }
    int32_t GetSampleRate() override { return 44100; }
    int32_t GetBlockSize() override { return 96; }
    int32_t OpenFileSelector(int32_t, const CString&, CString&) override { return 0; }

private:
    VstTimeInfo time_;
};

void BM_HostedPlugin(benchmark::State& state)
{
    const bool reblocked = state.range(0) != 0;
    QuietOwner owner;
    VST_Wrapper wrapper(&owner);
    if (wrapper.Load(CString::FromUtf8(KS_HOSTING_PLUGIN)) != 0)
    {
        state.SkipWithError("the hosting test plug-in does not load");
        return;
    }
    ks::test::TestEngine engine(96);
    auto* module = engine.add<ug_vst_plugin>(wrapper.GetNumInputs(), wrapper.GetNumOutputs());
    module->SetWrapper(&wrapper);
    for (int32_t i = 0; i < wrapper.GetNumInputs(); ++i)
        engine.feed(module, 3 + i, [](ks::SampleTime t) { return float(t % 100) * 0.01f; });
    const int alignment = module->GetPlugCount() - 3;
    module->plugs[size_t(alignment)]->SetValueFromText(reblocked ? u"1" : u"0");
    engine.start();
    for (auto _ : state)
        engine.master->Process(96);
    state.SetItemsProcessed(state.iterations() * 96);
    state.SetLabel(reblocked ? "re-blocked" : "direct");
}
BENCHMARK(BM_HostedPlugin)->Arg(0)->Arg(1);
} // namespace
