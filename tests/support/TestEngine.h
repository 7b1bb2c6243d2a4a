#pragma once
// One small engine for tests (fake host, master, root container that owns the graph) and the modules
// tests hang on it: a probe that records what the engine does to it, audio sources (constant, static
// or a function of the sample time), a recorder of one audio input, and a one-bin DFT.

#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "support/EngineHostFake.h"

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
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

/// One audio output: a static level (changed with Set between blocks) or a function of the time.
class SignalSource : public ug_base
{
public:
    using Function = std::function<float(SampleTime)>;

    explicit SignalSource(float level) : level_(level) {}
    explicit SignalSource(Function f) : function_(std::move(f)) {}

    ug_base* Create() override { return new SignalSource(level_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0",
                                           CString(), 0, CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        if (function_)
        {
            SetProcessFunction(&SignalSource::Stream);
            plugs[0]->SetState(sampleClock, ST_RUN);
        }
        else
        {
            plugs[0]->GetSampleBlock()->SetAll(level_);
            plugs[0]->SetState(sampleClock, ST_STATIC);
            SetProcessFunction(&ug_base::ProcessIdle);
        }
        return 0;
    }
    /// A new static level from the engine's present time on (between blocks).
    void Set(float level)
    {
        level_ = level;
        function_ = nullptr;
        plugs[0]->GetSampleBlock()->SetAll(level);
        plugs[0]->SetState(master->Clock(), ST_STATIC);
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    void Stream(int offset, int count)
    {
        for (int i = 0; i < count; ++i)
            out_[offset + i] = function_(sampleClock + i);
    }

private:
    float level_ = 0.0f;
    Function function_;
    float* out_ = nullptr;
};

/// Records every sample that arrives on its input, and the state changes of the input.
class Recorder : public ug_base
{
public:
    ug_base* Create() override { return new Recorder; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(),
                                           1, CString(), &in_));
    }
    int Open() override
    {
        ug_base::Open();
        flags |= UGF_NEVER_SLEEPS;
        SetProcessFunction(&Recorder::Record);
        return 0;
    }
    void Record(int offset, int count)
    {
        if (!keep)
            return;
        for (int i = 0; i < count; ++i)
            samples.push_back(in_[offset + i]);
    }
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type state) override
    {
        if (keep)
            states.push_back({time, state});
    }

    struct StateChange
    {
        SampleTime time;
        state_type state;
    };
    std::vector<float> samples;
    std::vector<StateChange> states;
    /// False: a sink that keeps nothing (no allocation while it runs).
    bool keep = true;

private:
    float* in_ = nullptr;
};

/// A master with a fake host and a root container that owns the modules added to it.
class TestEngine
{
public:
    explicit TestEngine(int hostBlockSize = 128, float sampleRate = 44100.0f, EventPool::Limits limits = {})
        : master(std::make_unique<KsAudioMaster>(&host, limits)), blockSize(hostBlockSize)
    {
        host.rate = sampleRate;
        master->SetSampleRate(sampleRate);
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
        return addWithCopies<T>(DR_IN, 0, std::forward<Args>(args)...);
    }
    /// Like add, with `copies` more audio plugs of `direction` after the listed ones: the wired
    /// copies of an auto-duplicating pin, as a design makes them (bare plugs).
    template <class T, class... Args> T* addWithCopies(int32_t direction, int copies, Args&&... args)
    {
        T* m = new T(std::forward<Args>(args)...);
        adopt(m, direction, copies);
        return m;
    }
    /// Enters a module made elsewhere (by the catalogue, say) as addWithCopies does; the engine owns it.
    void adopt(ug_base* m, int32_t direction = DR_IN, int copies = 0)
    {
        master->RegisterUgWithNewHandle(m);
        m->CreatePlugsFromListInterface();
        for (int i = 0; i < copies; ++i)
            m->AddPlug(new UPlug(m, direction, DT_FSAMPLE));
        m->CreateAudioBuffers();
        root->AddUg(m);
    }
    ProbeModule* probe(std::vector<TestPin> pins) { return add<ProbeModule>(std::move(pins)); }
    /// A voice clone of `m`, fed by the sources of `m`'s inputs (but input `unfed`, left for the
    /// test to feed). Made after the graph is sorted, as voices are, so it starts with its
    /// original's order.
    template <class T> T* addClone(T* m, int unfed = -1)
    {
        root->SortModules();
        auto* c = static_cast<T*>(m->Clone());
        for (size_t i = 0; i < m->plugs.size(); ++i)
            for (connector* from : m->plugs[i]->connectors)
                if (m->plugs[i]->IsInput() && int(i) != unfed) c->ConnectPlugs(from->from, c->plugs[i]);
        root->AddUg(c);
        return c;
    }
    /// A static source of `level` on input `pin` of `to`.
    SignalSource* feed(ug_base* to, int pin, float level)
    {
        auto* s = add<SignalSource>(level);
        connect(s, 0, to, pin);
        return s;
    }
    SignalSource* feed(ug_base* to, int pin, SignalSource::Function f)
    {
        auto* s = add<SignalSource>(std::move(f));
        connect(s, 0, to, pin);
        return s;
    }
    Recorder* record(ug_base* from, int pin)
    {
        auto* r = add<Recorder>();
        connect(from, pin, r, 0);
        return r;
    }
    bool connect(ug_base* from, int outPlug, ug_base* to, int inPlug)
    {
        return to->ConnectPlugs(from->plugs[size_t(outPlug)], to->plugs[size_t(inPlug)]);
    }
    /// A value for an enumeration or bool pin, at the engine's present time.
    static void setPin(ug_base* m, int pin, int32_t value)
    {
        m->QueuePinEvent(m->GetMaster()->Clock(), pin, m->plugs[size_t(pin)]->datatype, &value, 4);
    }
    /// A text for a text pin, at the engine's present time.
    static void setTextPin(ug_base* m, int pin, const CString& text)
    {
        m->QueuePinEvent(m->GetMaster()->Clock(), pin, DT_TEXT, text.c_str(), text.GetLength() * 2);
    }
    bool start()
    {
        if (!master->SortAndAttach(root))
            return false;
        master->running = true;
        return true;
    }
    /// Runs whole host blocks until at least `samples` more samples have been processed.
    void run(int samples)
    {
        for (int done = 0; done < samples; done += blockSize)
            master->Process(blockSize);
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
    int blockSize;
};

/// The amplitude of the component at `hz` in `x[from .. from + n)` (a plain DFT bin).
inline double amplitudeAt(const std::vector<float>& x, size_t from, size_t n, double hz, double sampleRate)
{
    std::complex<double> sum;
    const double w = -2.0 * std::numbers::pi * hz / sampleRate;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[from + i]) * std::polar(1.0, w * double(i));
    return 2.0 * std::abs(sum) / double(n);
}
} // namespace ks::test
