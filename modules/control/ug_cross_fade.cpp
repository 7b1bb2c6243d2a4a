/*
 * Mixes two inputs by a pair of gains that come from the mix voltage and the fade law. While the
 * mix streams, the gains are worked out per sample, by ProcessLinearLaw or ProcessCurveLaw;
 * otherwise OnPlugStateChange has CalcGains store them and the static functions reuse them. If the
 * inputs are static as well, the output is written for one sleep countdown before the module
 * idles. The buffers, gains and curve are members of the pan base class, used here under the roles
 * this module gives them.
 */
#include "modules/control/ug_cross_fade.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration crossFadeRegistration("X-Mix", 442, 303, nullptr, &ks::dspFactory<ug_cross_fade>,
                                             ModuleFlags::StructureView);
} // namespace

ug_base* ug_cross_fade::Create()
{
    return new ug_cross_fade;
}

void ug_cross_fade::ListInterface(InterfaceObjectArray& list)
{
    // The pan's members are bound to this module's own pins, in the order of its own Pin enum; the
    // handler finds its plugs by those indexes.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input A", DR_IN, DT_FSAMPLE, u"0", u"",
                                       0x200, u"", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input B", DR_IN, DT_FSAMPLE, u"0", u"",
                                       0x200, u"", &inputB_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Mix", DR_IN, DT_FSAMPLE, u"0", u"5,-5,5,-5",
                                       1, u"Varies the mix from +5V - Input A, to -5V - Input B", &pan_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"5", u"",
                                       0, u"", &leftOut_));
    list.push_back(new InterfaceObject(&fadeLaw_, typeid(int16_t), u"Fade Law", DR_IN, DT_ENUM, u"1",
                                       u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", 0x40000,
                                       u"Chooses different cross fade laws"));
}

// ---- Process functions ----------------------------------------------------------------------------
// The stored gains: leftGain_ weighs "Input B", rightGain_ "Input A".

void ug_cross_fade::ProcessStaticGains(int bufferOffset, int sampleFrames)
{
    const float* a = input_ + bufferOffset;
    const float* b = inputB_ + bufferOffset;
    float* out = leftOut_ + bufferOffset;
    const float gainB = leftGain_;
    const float gainA = rightGain_;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = b[i] * gainB + gainA * a[i];
}

void ug_cross_fade::ProcessStaticGainsThenSleep(int bufferOffset, int sampleFrames)
{
    // Mixing before counting means that the call which ends the countdown still fills its range.
    ProcessStaticGains(bufferOffset, sampleFrames);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_cross_fade::ProcessLinearLaw(int bufferOffset, int sampleFrames)
{
    const float* a = input_ + bufferOffset;
    const float* b = inputB_ + bufferOffset;
    const float* mix = pan_ + bufferOffset;
    float* out = leftOut_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float g = PanPosition(mix[i]);
        // The two weights add up to 1: at g = 0.25 the output is 0.75 of "Input A" and 0.25 of
        // "Input B", and equal inputs pass unchanged at any position.
        out[i] = (1.0f - g) * a[i] + g * b[i];
    }
}

void ug_cross_fade::ProcessCurveLaw(int bufferOffset, int sampleFrames)
{
    const float* a = input_ + bufferOffset;
    const float* b = inputB_ + bufferOffset;
    const float* mix = pan_ + bufferOffset;
    float* out = leftOut_ + bufferOffset;
    const float* t = curve_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float g = PanPosition(mix[i]);
        // One curve serves both gains, read from opposite ends. At g = 0.5 both reads fall on the
        // same place, so the two inputs weigh the same.
        leftGain_ = ks::ReadCurve(t, g);
        rightGain_ = ks::ReadCurve(t, 1.0f - g);
        out[i] = rightGain_ * a[i] + b[i] * leftGain_;
    }
}

// ---- Events ---------------------------------------------------------------------------------------

void ug_cross_fade::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    UPlug* mix = plugs[PN_MIX];
    const int which = plug->index;
    if (which == PN_FADE_LAW) SelectCurve();
    // ProcessLinearLaw keeps its gain local and leaves the stored pair as it was, so the static
    // functions depend on this call when the mix stops streaming. An event on an audio input skips
    // it, since the gains do not depend on the inputs.
    if ((which == PN_MIX || which == PN_FADE_LAW) && state != ST_RUN) CalcGains(mix->GetValueAtPosition());

    state_type out = std::max(plugs[PN_INPUT_A]->state, plugs[PN_INPUT_B]->state);
    if (mix->state == ST_RUN)
    {
        if (fadeLaw_ != LAW_EQUAL_INTENSITY)
            SetProcessFunction(&ug_cross_fade::ProcessCurveLaw);
        else
            SetProcessFunction(&ug_cross_fade::ProcessLinearLaw);
        // A moving mix makes the output move even between two static inputs, so their states do
        // not count here.
        out = ST_RUN;
    }
    else if (out == ST_RUN)
    {
        SetProcessFunction(&ug_cross_fade::ProcessStaticGains);
    }
    else
    {
        // Each event that leaves everything static grants a full countdown, so new gains or input
        // values are written out before the module idles again.
        ResetSleepCountdown();
        SetProcessFunction(&ug_cross_fade::ProcessStaticGainsThenSleep);
    }
    // A change of the mix or the law moves the output too: announced like a change of an input.
    plugs[PN_SIGNAL_OUT]->SetState(time, std::max(out, state));
}
