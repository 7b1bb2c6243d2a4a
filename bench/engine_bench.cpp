// The engine's per-block cost: streaming sources summed by a "Float Adder2" into one destination,
// run in host blocks of 512 on a 128 grid; and a block of value events through one module.

#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <benchmark/benchmark.h>

#include <typeinfo>

namespace
{
class StreamSource : public ug_base
{
public:
    ug_base* Create() override { return new StreamSource; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0,
                                           CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&StreamSource::Process);
        plugs[0]->SetState(0, ST_RUN);
        return 0;
    }
    void Process(int offset, int count)
    {
        for (int i = 0; i < count; ++i)
            out_[offset + i] = 0.5f;
    }

private:
    float* out_ = nullptr;
};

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

template <class T> T* add(KsAudioMaster& master, ug_container& root)
{
    T* m = new T;
    master.RegisterUgWithNewHandle(m);
    m->CreatePlugsFromListInterface();
    m->CreateAudioBuffers();
    root.AddUg(m);
    return m;
}

void BM_AdderOfSources(benchmark::State& state)
{
    KsAudioMaster master(nullptr);
    master.ChooseSubBlockSize(512);
    auto* root = new ug_container;
    master.RegisterUgWithNewHandle(root);
    auto* sink = add<Sink>(master, *root);
    for (int i = 0; i < state.range(0); ++i)
        sink->ConnectPlugs(add<StreamSource>(master, *root)->plugs[0], sink->plugs[0]);
    master.SortAndAttach(root);
    master.running = true;
    for (auto _ : state)
        master.Process(512);
    state.SetItemsProcessed(state.iterations() * 512);
    delete root;
}
BENCHMARK(BM_AdderOfSources)->Arg(2)->Arg(8)->Arg(32);

void BM_ValueEventsPerBlock(benchmark::State& state)
{
    KsAudioMaster master(nullptr);
    master.ChooseSubBlockSize(512);
    auto* root = new ug_container;
    master.RegisterUgWithNewHandle(root);
    auto* sink = add<Sink>(master, *root);
    master.SortAndAttach(root);
    master.running = true;
    for (auto _ : state)
    {
        const ks::SampleTime start = master.Clock();
        for (int i = 0; i < state.range(0); ++i)
        {
            const float v = float(i);
            sink->QueuePinEvent(start + i * (512 / state.range(0)), 1, DT_FLOAT, &v, 4);
        }
        master.Process(512);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    delete root;
}
BENCHMARK(BM_ValueEventsPerBlock)->Arg(8)->Arg(64);
} // namespace
