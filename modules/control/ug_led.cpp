/*
 * Gathers over-threshold samples or peaks while audio runs and turns them into a display value at
 * regular polls. Open picks a pair of functions for the mode: the process function gathers into
 * accumulated_, and the poll compares that with displayed_ and publishes a difference. A poll that
 * carries on queues its successor, so one chain runs, with pollArmed_ telling whether it does.
 * Once the input has settled the chain ends, and OnPlugStateChange starts it again.
 */
#include "modules/control/ug_led.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "modules/control/ug_control.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// The panel half (Ctl_LED) lives with the panel controls; the record names its class.
constexpr char kLedDocumentClass[] = "Ctl_LED";
ks::ModuleRegistration ledRegistration("LED Indicator", 449, 32828,
                                       &ks::namedDocumentFactory<kLedDocumentClass>, &ks::dspFactory<ug_led>,
                                       ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr float kLit = 100.0f;
constexpr int32_t kLedPollsPerSecond = 6;
} // namespace

ug_led::ug_led() : ug_led(kLed) {}

ug_led::ug_led(Mode mode) : mode_(mode)
{
    flags |= UGF_METER | UGF_BARRIER;
}

ug_base* ug_led::Create()
{
    return new ug_led;
}

void ug_led::ListSignalIn(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"",
                                       PinFlags::LinearInput, u"Input signal", &input_));
}

void ug_led::ListPatchValue(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&patchValue_, typeid(float), u"patchValue", DR_OUT, DT_FLOAT, u"0",
                                       u"", 0x10102));
    list.push_back(
        new InterfaceObject(nullptr, typeid(float), u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x10502));
    list.push_back(
        new InterfaceObject(nullptr, typeid(bool), u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x500));
}

// The order of the pins must agree with the Pin enum, because the code reaches them as
// plugs[PN_SIGNAL_IN] and plugs[PN_PATCH_VALUE].
void ug_led::ListInterface(InterfaceObjectArray& list)
{
    ListSignalIn(list);
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Threshold", DR_IN, DT_FSAMPLE, u"3.333",
                                       u"100, 0, 10, 0", PinFlags::LinearInput,
                                       u"Voltage where light switches on", &threshold_));
    list.push_back(new InterfaceObject(nullptr, typeid(int16_t), u"Appearance", DR_IN, DT_ENUM, u"0", u"LED",
                                       PinFlags::Private, u"Not currently Used"));
    ug_control::ListPrivateMidi(list);
    ListPatchValue(list);
}

int ug_led::Open()
{
    ug_base::Open();
    if (mode_ == kPeakMeter)
    {
        threshold_ = nullptr;
        modeProcess_ = static_cast<process_func_ptr>(&ug_led::ProcessPeak);
        modePoll_ = &ug_led::PollPeakMeter;
    }
    else
    {
        modeProcess_ = static_cast<process_func_ptr>(&ug_led::ProcessThreshold);
        modePoll_ = &ug_led::PollLed;
    }
    SetProcessFunction(modeProcess_);
    // No LED level equals -1, so the first LED poll publishes even when the light is off.
    displayed_ = -1.0f;
    // At 44100 Hz this gives 7350 samples. The minimum of 1 keeps a poll from queueing its
    // successor at its own time.
    pollInterval_ = std::max(1, int32_t(master->SampleRate()) / kLedPollsPerSecond);
    QueuePoll(0);
    pollArmed_ = true;
    return 0;
}

void ug_led::QueuePoll(ks::SampleTime time)
{
    RunDelayed(time, static_cast<ug_func>(modePoll_));
}

void ug_led::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    Resume();
    if (plug->index != PN_SIGNAL_IN || (state != ST_STATIC && state != ST_RUN)) return;
    SetProcessFunction(modeProcess_);
    // With a poll already queued, a second one would start a parallel chain and double the rate.
    if (!pollArmed_)
    {
        accumulated_ = 0.0f;
        pollArmed_ = true;
        QueuePoll(time + pollInterval_);
    }
    stopAfterNextPoll_ = false;
}

void ug_led::Publish(ks::SampleTime time)
{
    patchValue_ = displayed_ * 10.0f;
    SendPinValue(time, plugs[PN_PATCH_VALUE]);
}

void ug_led::ProcessThreshold(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    const float* threshold = threshold_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if (threshold[i] < in[i])
        {
            accumulated_ = kLit;
            // One hit decides the whole interval, so the remaining samples are skipped until
            // PollLed restores the process function.
            SetProcessFunction(&ug_base::ProcessNothing);
            if (displayed_ != kLit)
            {
                displayed_ = kLit;
                Publish(sampleClock + i);
            }
            return;
        }
    }
}

void ug_led::PollLed()
{
    // A light that came on was already published at its exact sample by ProcessThreshold, so after
    // the first poll this mainly reports switching off.
    if (accumulated_ != displayed_)
    {
        displayed_ = accumulated_;
        Publish(sampleClock);
    }
    // The flag was set one poll earlier, so the settled input has been compared for a full
    // interval. A steady input above the threshold therefore leaves the LED lit during sleep.
    if (stopAfterNextPoll_)
    {
        pollArmed_ = false;
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    else
    {
        accumulated_ = 0.0f;
        SetProcessFunction(modeProcess_);
        QueuePoll(sampleClock + pollInterval_);
    }
    if (plugs[PN_SIGNAL_IN]->state != ST_RUN) stopAfterNextPoll_ = true;
}

void ug_led::ProcessPeak(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float a = accumulated_;
    for (int i = 0; i < sampleFrames; ++i)
        a = std::max(a, in[i]);
    accumulated_ = a;
}

float ug_led::PeakLevel(float a, int16_t response)
{
    if (response == kLinear) return a * 100.0f;
    // Each step rounded to a float, as the meter has always shown it.
    const float twice = std::max(2.0f * a, 1e-12f);
    // A peak of 0.5 gives 0 dB and a level of 90; 0.05 gives -10 dB and 67.5. The 1e-12 minimum
    // keeps the logarithm finite for zero or negative peaks.
    const float decibels = float(10.0f * float(std::log10(twice)));
    const float c = float(2.25f * decibels) + 90.0f;
    return c < -100.0f ? -100.0f : c;
}

void ug_led::PollPeakMeter()
{
    const float a = accumulated_;
    const float c = PeakLevel(a, response_);
    // Only falls are limited: from 90 towards -100 the polls show 70, 50, 30 and so on, while a
    // rise is taken whole.
    const float step = std::max(c - displayed_, -20.0f);
    if (step != 0.0f)
    {
        displayed_ += step;
        Publish(sampleClock);
    }
    // The current input value seeds the next interval's peak, so a held level stays up. Polling
    // ends only when that value equals the last peak and the display has arrived.
    const float g = plugs[PN_SIGNAL_IN]->GetValueAtPosition();
    if (a == g && step == 0.0f && plugs[PN_SIGNAL_IN]->state != ST_RUN)
    {
        pollArmed_ = false;
        return;
    }
    QueuePoll(sampleClock + pollInterval_);
    accumulated_ = g;
}
