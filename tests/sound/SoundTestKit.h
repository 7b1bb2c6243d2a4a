#pragma once
// Builders for the sound-module tests: a small engine (fake host, master, root container), sources
// whose output is static or follows a function of the sample time, a recorder of one audio input,
// and a one-bin DFT.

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
        for (int i = 0; i < count; ++i)
            samples.push_back(in_[offset + i]);
    }
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type state) override
    {
        states.push_back({time, state});
    }

    struct StateChange
    {
        SampleTime time;
        state_type state;
    };
    std::vector<float> samples;
    std::vector<StateChange> states;

private:
    float* in_ = nullptr;
};

/// A master with a fake host and a root container that owns the modules added to it.
class SoundEngine
{
public:
    explicit SoundEngine(int hostBlockSize = 128, float sampleRate = 44100.0f)
        : master(std::make_unique<KsAudioMaster>(&host)), blockSize(hostBlockSize)
    {
        host.rate = sampleRate;
        master->SetSampleRate(sampleRate);
        master->ChooseSubBlockSize(hostBlockSize);
        root = new ug_container;
        master->RegisterUgWithNewHandle(root);
    }
    ~SoundEngine()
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
    bool start()
    {
        if (!master->SortAndAttach(root)) return false;
        master->running = true;
        return true;
    }
    /// Runs whole host blocks until at least `samples` more samples have been processed.
    void run(int samples)
    {
        for (int done = 0; done < samples; done += blockSize)
            master->Process(blockSize);
    }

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
