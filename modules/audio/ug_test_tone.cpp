/*
 * Open starts the output streaming and works out the phase step. ProcessTone adds that step before
 * each sine, so the first sample is half of sin(step), not 0, and it carries the phase over to the
 * next call.
 */
#include "modules/audio/ug_test_tone.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <cmath>
#include <numbers>
#include <typeinfo>

namespace
{
ks::ModuleRegistration testToneRegistration("1 KHz Tone", 480, 32829, nullptr, &ks::dspFactory<ug_test_tone>,
                                            ModuleFlags::StructureView);
}

ug_test_tone::ug_test_tone()
{
    SetProcessFunction(&ug_test_tone::ProcessTone);
}

ug_base* ug_test_tone::Create()
{
    return new ug_test_tone;
}

void ug_test_tone::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0",
                                       CString(), 0, u"Output Signal", &output_));
}

int ug_test_tone::Open()
{
    ug_base::Open();
    plugs[0]->SetState(sampleClock, ST_RUN);
    phase_ = 0.0f;
    const float rate = master ? master->SampleRate() : 0.0f;
    // Without a known rate the step is 0, which gives silence instead of a division by zero.
    step_ = rate > 0.0f ? kStepPerHertz / rate : 0.0f;
    return 0;
}

void ug_test_tone::ProcessTone(int bufferOffset, int sampleFrames)
{
    float* out = output_ + bufferOffset;
    float phase = phase_;
    const float step = step_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        phase += step;
        out[i] = 0.5f * float(std::sin(double(phase)));
        // At 48000 Hz the step is about 0.131, so one subtraction is enough to bring the phase
        // back into range.
        if (double(phase) > 2.0 * std::numbers::pi) phase -= kTwoPi;
    }
    phase_ = phase;
}
