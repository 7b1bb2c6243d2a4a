#include "modules/control/ug_monostable.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/Saturate.h"
#include "modules/control/LogicLevels.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration monostableRegistration("Monostable", 489, 325, nullptr, &ks::dspFactory<ug_monostable>,
                                              ModuleFlags::StructureView);

// The longest pulse: far beyond any run, and far from overflowing a sample time.
constexpr double kLongestPulse = 4.6e18;
} // namespace

ug_monostable::ug_monostable()
{
    SetProcessFunction(&ug_monostable::Process);
}

ug_base* ug_monostable::Create()
{
    return new ug_monostable;
}

void ug_monostable::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"", 1,
                                       u"", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Pulse Length", DR_IN, DT_FSAMPLE, u"0.1",
                                       u"", 1, u"10 Volt = 1 Second"));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"", u"",
                                       0, u"", &output_));
}

int ug_monostable::Open()
{
    // The initial 0 V is static from the start.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_monostable::AnnounceOutput));
    return ug_base::Open();
}

void ug_monostable::AnnounceOutput()
{
    plugs[PN_SIGNAL_OUT]->SetState(sampleClock, ST_STATIC);
}

void ug_monostable::CheckTrigger(ks::SampleTime time, int position)
{
    if (!ApplyOnOffHysteresis(input_[position], inputHigh_)) return;
    if (!inputHigh_ || outputValue_ != 0.0f) return; // no retrigger during a pulse

    outputValue_ = ks::kLogicHighLevel;
    SetProcessFunction(&ug_monostable::Process);
    ResetSleepCountdown();
    plugs[PN_SIGNAL_OUT]->SetState(time, ST_STATIC);

    const float* lengthPin = plugs[PN_PULSE_LENGTH]->GetSamplePtr();
    float length = master->SampleRate() * (lengthPin ? lengthPin[position] : 0.0f);
    if (!(length >= 1.0f)) length = 1.0f;
    const ks::SampleTime samples = ks::saturateToInt64(std::min(double(length), kLongestPulse));
    pulseEnd_ = time + samples;
    // A pulse that outlasts the sleep countdown must wake the module for its end (one exactly as
    // long would otherwise end with the module asleep).
    if (samples >= SubBlockSize()) RunDelayed(pulseEnd_, static_cast<ug_func>(&ug_monostable::EndPulse));
}

void ug_monostable::EndPulse()
{
    EndPulseAt(sampleClock);
}

void ug_monostable::EndPulseAt(ks::SampleTime time)
{
    outputValue_ = ks::kLogicLowLevel;
    pulseEnd_ = -1;
    SetProcessFunction(&ug_monostable::Process);
    ResetSleepCountdown();
    plugs[PN_SIGNAL_OUT]->SetState(time, ST_STATIC);
}

int ug_monostable::Scan(const float* in, float* out, int count)
{
    const int n = ks::LogicRunLength(in, count, inputHigh_);
    std::fill_n(out, n, outputValue_);
    return n;
}

void ug_monostable::Process(int bufferOffset, int sampleFrames)
{
    ks::SampleTime t = sampleClock;
    int position = bufferOffset;
    int remain = sampleFrames;
    while (remain > 0)
    {
        // A pulse also ends when it should have ended while its voice slept.
        if (pulseEnd_ >= 0 && t >= pulseEnd_) EndPulseAt(t);
        int n = remain;
        if (pulseEnd_ >= 0) n = int(std::min<ks::SampleTime>(n, pulseEnd_ - t));
        const int done = Scan(input_ + position, output_ + position, n);
        t += done;
        position += done;
        remain -= done;
        if (inputPlugState_ != ST_RUN)
        {
            sleepCount -= done;
            if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
        }
        // The sample that ends a run switches the input; it starts the next run.
        if (done < n) CheckTrigger(t, position);
    }
}

void ug_monostable::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (plug->index != PN_SIGNAL_IN) return;
    inputPlugState_ = state;
    if (state == ST_RUN)
        SetProcessFunction(&ug_monostable::Process);
    else
        CheckTrigger(time, GetBlockPosition());
}
