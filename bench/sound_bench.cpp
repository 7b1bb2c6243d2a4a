// Rendering cost of the first sound chain: Oscillator (saw) -> SV Filter (low-pass) -> VCA, with
// static controls, at 44.1 kHz in host blocks of 256 samples.

#include "engine/EngineHost.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/audio/ug_filter_sv.h"
#include "modules/audio/ug_oscillator2.h"
#include "modules/control/ug_vca.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <typeinfo>

namespace
{
class BenchHost : public ks::EngineHost
{
public:
    interThreadQue* dspToGuiQueue() override { return nullptr; }
    ULookup* lookupTable(const CString&, int32_t, bool) override { return nullptr; }
    float sampleRate() override { return 44100.0f; }
    CString resolveFilePath(const CString& name, const CString&) override { return name; }
    const ks::HostTimeInfo* timeInfo(int32_t) override { return nullptr; }
    intptr_t callHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    void postMessageBox(const CString&, unsigned) override {}
};

/// A static audio level.
class Constant : public ug_base
{
public:
    explicit Constant(float level) : level_(level) {}
    ug_base* Create() override { return new Constant(level_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        plugs[0]->GetSampleBlock()->SetAll(level_);
        plugs[0]->SetState(sampleClock, ST_STATIC);
        SetProcessFunction(&ug_base::ProcessIdle);
        return 0;
    }

private:
    float level_;
};

struct Chain
{
    BenchHost host;
    std::unique_ptr<KsAudioMaster> master = std::make_unique<KsAudioMaster>(&host);
    ug_container* root = new ug_container;

    template <class T, class... Args> T* add(Args&&... args)
    {
        T* m = new T(std::forward<Args>(args)...);
        master->RegisterUgWithNewHandle(m);
        m->CreatePlugsFromListInterface();
        m->CreateAudioBuffers();
        root->AddUg(m);
        return m;
    }
    void feed(ug_base* to, int pin, float level)
    {
        Constant* c = add<Constant>(level);
        to->ConnectPlugs(c->plugs[0], to->plugs[size_t(pin)]);
    }
    static void setPin(ug_base* m, int pin, int32_t value)
    {
        m->QueuePinEvent(0, pin, m->plugs[size_t(pin)]->datatype, &value, 4);
    }

    Chain()
    {
        master->SetSampleRate(44100.0f);
        master->ChooseSubBlockSize(256);
        master->RegisterUgWithNewHandle(root);
        auto* osc = add<ug_oscillator2>();
        feed(osc, ug_oscillator2::PN_PITCH, 0.45f);
        feed(osc, ug_oscillator2::PN_PULSE_WIDTH, 0.0f);
        feed(osc, ug_oscillator2::PN_SYNC, 0.0f);
        feed(osc, ug_oscillator2::PN_PHASE_MOD, 0.0f);
        feed(osc, ug_oscillator2::PN_PM_DEPTH, 0.5f);
        setPin(osc, ug_oscillator2::PN_WAVEFORM, ug_oscillator2::WS_SAW);
        auto* filter = add<ug_filter_sv>();
        filter->ConnectPlugs(osc->plugs[ug_oscillator2::PN_OUT], filter->plugs[ug_filter_sv::PN_SIGNAL]);
        feed(filter, ug_filter_sv::PN_PITCH, 0.6f);
        feed(filter, ug_filter_sv::PN_RESONANCE, 0.5f);
        auto* vca = add<ug_vca>();
        vca->ConnectPlugs(filter->plugs[ug_filter_sv::PN_LOW_PASS], vca->plugs[ug_vca::PN_SIGNAL]);
        feed(vca, ug_vca::PN_VOLUME, 0.8f);
        master->SortAndAttach(root);
        master->running = true;
    }
    ~Chain()
    {
        delete root;
        master.reset();
    }
};

void OscillatorFilterVca(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state)
        chain.master->Process(256);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(OscillatorFilterVca);
} // namespace
