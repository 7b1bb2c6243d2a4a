/*
 * Edge-triggered sampling built on two members that outlive a block, the armed flag and the held
 * value, so an edge is found even when it falls on a block border. Open caches the buffer pointers
 * the block routines use, and OnPlugStateChange picks the routine from the states of the two
 * inputs. The output is 0 until the first edge.
 */
#include "modules/control/ug_sample_hold.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration sampleHoldRegistration("Sample and Hold", 465, 303, nullptr,
                                              &ks::dspFactory<ug_sample_hold>, ModuleFlags::StructureView);
}

ug_base* ug_sample_hold::Create()
{
    return new ug_sample_hold;
}

void ug_sample_hold::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Audio", DR_IN, DT_FSAMPLE, u"8", u"", 0x200));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Hold", DR_IN, DT_FSAMPLE, u"8", u"", 1,
                                       u"Freezes input signal on leading edge"));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"0", u"", 0));
}

int ug_sample_hold::Open()
{
    ug_base::Open();
    audio_ = plugs[PN_AUDIO]->GetSamplePtr();
    hold_ = plugs[PN_HOLD]->GetSamplePtr();
    output_ = plugs[PN_OUTPUT]->GetSamplePtr();
    SetProcessFunction(&ug_sample_hold::Process);
    return 0;
}

void ug_sample_hold::Process(int bufferOffset, int sampleFrames)
{
    const float* audio = audio_ + bufferOffset;
    const float* hold = hold_ + bufferOffset;
    float* out = output_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if (armed_)
        {
            // If "Hold" runs 0, 1, 1, 0, 2, samples are taken at indexes 1 and 4; index 2 is
            // skipped because the flag is already down.
            if (hold[i] > 0.0f)
            {
                held_ = audio[i];
                armed_ = false;
            }
        }
        else if (!(hold[i] > 0.0f))
        {
            armed_ = true;
        }
        out[i] = held_;
    }
}

void ug_sample_hold::ProcessThenSleep(int bufferOffset, int sampleFrames)
{
    Process(bufferOffset, sampleFrames);
    // The slice is written in full before counting, so the constant value is in place when the
    // routine goes idle.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_sample_hold::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    // The held value moves only on an edge of "Hold", so a state change on "Audio" alone is not
    // passed on.
    if (plug->index == PN_HOLD) plugs[PN_OUTPUT]->SetState(time, state);
    if (plugs[PN_AUDIO]->state == ST_RUN || plugs[PN_HOLD]->state == ST_RUN)
    {
        SetProcessFunction(&ug_sample_hold::Process);
        return;
    }
    ResetSleepCountdown();
    SetProcessFunction(&ug_sample_hold::ProcessThenSleep);
}
