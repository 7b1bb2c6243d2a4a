#pragma once
// Builders for engine tests: a probe module that records what the engine does to it, a streaming
// audio source, and a small engine (fake host, master, root container) that owns the graph.

#include "support/EngineHostFake.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace ks::test
{
struct TestPin
{
    const char16_t* name;
    int32_t direction;
    int32_t datatype;
    uint32_t flags = 0;
};

/// A module with the given pins that records its process calls, handled events and state changes.
class ProbeModule : public ug_base
{
public:
    struct ProcessCall
    {
        int offset;
        int count;
        SampleTime clock;
        bool operator==(const ProcessCall&) const = default;
    };
    struct StateChange
    {
        SampleTime time;
        int pin;
        state_type state;
    };
    struct Handled
    {
        SampleTime time;
        int32_t type;
        int32_t parm1;
    };

    explicit ProbeModule(std::vector<TestPin> pins = {}) : pins_(std::move(pins)) {}

    ug_base* Create() override { return new ProbeModule(pins_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        for (const TestPin& p : pins_)
            list.push_back(new InterfaceObject(nullptr, typeid(void), p.name, p.direction, p.datatype, u"0", CString(),
                                               p.flags));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&ProbeModule::Process);
        return 0;
    }
    void Process(int offset, int count)
    {
        processCalls.push_back({offset, count, sampleClock});
        if (onProcess)
            onProcess(*this, offset, count);
    }
    void HandleEvent(KestruneEvent* e) override
    {
        handled.push_back({e->timeStamp, e->eventType, e->parm1});
        if (onEvent)
            onEvent(*this, e);
        ug_base::HandleEvent(e);
    }
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type state) override
    {
        stateChanges.push_back({time, input->index, state});
        if (onStateChange)
            onStateChange(*this, time, input, state);
    }
    void Mark() { marks.push_back(sampleClock); }

    std::vector<ProcessCall> processCalls;
    std::vector<StateChange> stateChanges;
    std::vector<Handled> handled;
    std::vector<SampleTime> marks;
    std::function<void(ProbeModule&, int, int)> onProcess;
    std::function<void(ProbeModule&, KestruneEvent*)> onEvent;
    std::function<void(ProbeModule&, SampleTime, UPlug*, state_type)> onStateChange;

private:
    std::vector<TestPin> pins_;
};

/// One audio output that streams a constant level from the start, or stays static.
class AudioSource : public ug_base
{
public:
    explicit AudioSource(float level = 1.0f, bool streaming = true) : level(level), streaming(streaming) {}

    ug_base* Create() override { return new AudioSource(level, streaming); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0,
                                           CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        if (streaming)
        {
            SetProcessFunction(&AudioSource::Stream);
            plugs[0]->SetState(sampleClock, ST_RUN);
        }
        else
        {
            plugs[0]->GetSampleBlock()->SetAll(level);
            plugs[0]->SetState(sampleClock, ST_STATIC);
            SetProcessFunction(&ug_base::ProcessIdle);
        }
        return 0;
    }
    void Stream(int offset, int count)
    {
        for (int i = 0; i < count; ++i)
            out_[offset + i] = level;
    }

    float level;
    bool streaming;

private:
    float* out_ = nullptr;
};

/// A master with a fake host and a root container that owns the modules added to it.
class TestEngine
{
public:
    explicit TestEngine(int hostBlockSize = 128, EventPool::Limits limits = {})
        : master(std::make_unique<KsAudioMaster>(&host, limits))
    {
        master->ChooseSubBlockSize(hostBlockSize);
        root = new ug_container;
        master->RegisterUgWithNewHandle(root);
    }
    ~TestEngine()
    {
        delete root;
        master.reset();
    }

    template <class T, class... Args> T* add(Args&&... args)
    {
        T* m = new T(std::forward<Args>(args)...);
        master->RegisterUgWithNewHandle(m);
        m->CreatePlugsFromListInterface();
        m->CreateAudioBuffers();
        root->AddUg(m);
        return m;
    }
    ProbeModule* probe(std::vector<TestPin> pins) { return add<ProbeModule>(std::move(pins)); }

    bool connect(ug_base* from, int outPlug, ug_base* to, int inPlug)
    {
        return to->ConnectPlugs(from->plugs[size_t(outPlug)], to->plugs[size_t(inPlug)]);
    }
    bool start()
    {
        if (!master->SortAndAttach(root))
            return false;
        master->running = true;
        return true;
    }
    /// Modules in run-list order.
    std::vector<EventProcessor*> runList() const
    {
        std::vector<EventProcessor*> out;
        for (EventProcessor* m = master->RunListHead(); m; m = m->runNext)
            out.push_back(m);
        return out;
    }
    bool inRunList(EventProcessor* m) const { return m->inRunList; }

    EngineHostFake host;
    std::unique_ptr<KsAudioMaster> master;
    ug_container* root;
};
} // namespace ks::test
