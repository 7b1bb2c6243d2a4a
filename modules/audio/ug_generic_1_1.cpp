/*
 * Switches a module with one input and one output between endless processing and a countdown to
 * idle, as the state of its input dictates. Both process functions hand the samples to the
 * subclass's ProcessSamples and differ only in the countdown.
 */
#include "modules/audio/ug_generic_1_1.h"

#include <typeinfo>

void ug_generic_1_1::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::InputMark, CString(), &input));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"",
                                       CString(), 0, CString(), &output));
}

int ug_generic_1_1::Open()
{
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    return ug_base::Open();
}

void ug_generic_1_1::OnPlugStateChange(ks::SampleTime time, UPlug*, state_type state)
{
    // Downstream modules stream or settle together with this one.
    if (plugs.size() > PN_SIGNAL_OUT) plugs[PN_SIGNAL_OUT]->SetState(time, state);
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
        return;
    }
    // Every settled value restarts the count, so one that arrives during an earlier countdown
    // still gets its full run.
    ResetSleepCountdown();
    SetProcessFunction(&ug_generic_1_1::ProcessUntilSettled);
}

void ug_generic_1_1::ProcessStreaming(int bufferOffset, int sampleFrames)
{
    ProcessSamples(bufferOffset, sampleFrames);
}

void ug_generic_1_1::ProcessUntilSettled(int bufferOffset, int sampleFrames)
{
    ProcessSamples(bufferOffset, sampleFrames);
    // Counted after processing, so the stretch that uses up the count is still written in full.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}
