/*
 * Limits a signal against two bounds that may themselves vary from sample to sample.
 * OnPlugStateChange looks at the three inputs together and switches between a per-sample loop and
 * a single calculation that ends in idling. Both process functions go through Clip, so they agree
 * on the order of the tests. The buffer pointers they use are the members whose addresses
 * ListInterface hands over with the pins.
 */
#include "modules/audio/ug_clipper.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration clipperRegistration("Clipper", 419, 317, nullptr, &ks::dspFactory<ug_clipper>,
                                           ModuleFlags::StructureView);
}

ug_base* ug_clipper::Create()
{
    return new ug_clipper;
}

void ug_clipper::ListInterface(InterfaceObjectArray& list)
{
    // The pins must stay in the order of the Pin enum, which is used to index plugs.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal In", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::InputMark, CString(), &signal_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Hi Limit", DR_IN, DT_FSAMPLE, u"5",
                                       CString(), PinFlags::InputMark,
                                       u"Clips any input signal above this voltage", &hiLimit_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Lo Limit", DR_IN, DT_FSAMPLE, u"-2",
                                       u"-100, 0, 0, -10", PinFlags::InputMark,
                                       u"Clips any input signal below this voltage", &loLimit_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"",
                                       CString(), 0, CString(), &output_));
}

int ug_clipper::Open()
{
    ug_base::Open();
    // Starts with the general loop, which is right for steady and moving inputs alike, until the
    // first state change allows a cheaper choice.
    SetProcessFunction(&ug_clipper::ProcessStreaming);
    return 0;
}

void ug_clipper::OnPlugStateChange(ks::SampleTime time, UPlug*, state_type)
{
    // The output takes the highest state among the inputs, so one moving limit is enough to keep
    // it streaming even when the signal is steady. This relies on ST_STOP being the lowest state
    // and ST_RUN the highest.
    state_type highest = ST_STOP;
    for (int pin : {PN_SIGNAL_IN, PN_LO_LIMIT, PN_HI_LIMIT})
        highest = std::max(highest, plugs[size_t(pin)]->getState());
    if (highest == ST_RUN)
    {
        SetProcessFunction(&ug_clipper::ProcessStreaming);
    }
    else
    {
        SetProcessFunction(&ug_clipper::ProcessStatic);
        // Without a fresh countdown, ProcessStatic could idle before the new value had filled the
        // output.
        ResetSleepCountdown();
    }
    plugs[PN_SIGNAL_OUT]->SetState(time, highest);
}

void ug_clipper::ProcessStreaming(int bufferOffset, int sampleFrames)
{
    const float* s = signal_ + bufferOffset;
    const float* h = hiLimit_ + bufferOffset;
    const float* l = loLimit_ + bufferOffset;
    float* out = output_ + bufferOffset;
    // With limits of 0.5 and -0.2, a sample of 0.7 gives 0.5, one of -0.3 gives -0.2, and 0.1
    // passes unchanged.
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = Clip(s[i], h[i], l[i]);
}

void ug_clipper::ProcessStatic(int bufferOffset, int sampleFrames)
{
    // Static inputs hold the same value throughout the stretch, so its first position stands for
    // the rest.
    const float v = Clip(signal_[bufferOffset], hiLimit_[bufferOffset], loLimit_[bufferOffset]);
    std::fill(output_ + bufferOffset, output_ + bufferOffset + sampleFrames, v);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}
