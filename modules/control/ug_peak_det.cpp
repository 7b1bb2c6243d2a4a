/*
 * Tracks the absolute value of a signal with a level that moves a fraction of the remaining
 * distance on each sample. Attack and Decay voltages become coefficients, worked out once per
 * change while both are steady, or per sample while either streams. OnPlugStateChange switches
 * between those two loops, and both carry on from the same stored level, so a switch causes no
 * jump.
 */
#include "modules/control/ug_peak_det.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration peakDetRegistration("Peak Follower", 441, 303, nullptr, &ks::dspFactory<ug_peak_det>,
                                           ModuleFlags::StructureView);

/// One step of the level towards x.
inline float follow(float level, float x, float attack, float decay)
{
    // A coefficient near 1 means slow movement, because k is the share of the distance that
    // remains. From level 0 towards 1 with k = 0.979, the first step reaches 0.021.
    const float k = x > level ? attack : decay;
    level = x + (level - x) * k;
    // Clears the tiny remainder of a long decay to exactly 0, so the level does not linger among
    // slow denormal numbers.
    return (level + 1e-18f) - 1e-18f;
}
} // namespace

ug_base* ug_peak_det::Create()
{
    return new ug_peak_det;
}

void ug_peak_det::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"", 1,
                                       u"Input signal", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Attack", DR_IN, DT_FSAMPLE, u"8", u"", 1,
                                       u"Rate at which current_level rises to track input level", &attack_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Decay", DR_IN, DT_FSAMPLE, u"7", u"", 1,
                                       u"Rate at which current_level falls to track input level", &decay_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0", u"",
                                       0, u"current_level Signal", &output_));
}

float ug_peak_det::Coefficient(float r, float sampleRate)
{
    // Written as a negated test so that NaN takes the minimum as well; this also rules out
    // division by zero.
    if (!(r >= 0.001f)) r = 0.001f;
    // Example: 1 V is r = 0.1, and at 48000 Hz the exponent is -100 / 4800, so k = 0.979 and the
    // time constant is 48 samples.
    return float(std::exp(-100.0 / (double(sampleRate) * double(r))));
}

int ug_peak_det::Open()
{
    ug_base::Open();
    SetProcessFunction(&ug_peak_det::ProcessFixedRates);
    // Announced once and left streaming, since the level can go on moving after the input has
    // become steady.
    plugs[PN_SIGNAL_OUT]->SetState(sampleClock, ST_RUN);
    return 0;
}

void ug_peak_det::ProcessFixedRates(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float attack = attackCoefficient_;
    const float decay = decayCoefficient_;
    float level = level_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        level = follow(level, std::fabs(in[i]), attack, decay);
        out[i] = level;
    }
    level_ = level;
}

void ug_peak_det::ProcessVaryingRates(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    const float* attack = attack_ + bufferOffset;
    const float* decay = decay_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float rate = master->SampleRate();
    float level = level_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        // Costs two exponentials per sample, and reads both rate buffers even if only one of them
        // streams.
        level = follow(level, std::fabs(in[i]), Coefficient(attack[i], rate), Coefficient(decay[i], rate));
        out[i] = level;
    }
    level_ = level;
}

void ug_peak_det::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    const float rate = master->SampleRate();
    // When a rate stops streaming, its final value is converted here, ready for ProcessFixedRates.
    if (plug->index == PN_ATTACK) attackCoefficient_ = Coefficient(plug->GetValueAtPosition(), rate);
    if (plug->index == PN_DECAY) decayCoefficient_ = Coefficient(plug->GetValueAtPosition(), rate);
    ResetSleepCountdown();
    if (plugs[PN_ATTACK]->state == ST_RUN || plugs[PN_DECAY]->state == ST_RUN)
        SetProcessFunction(&ug_peak_det::ProcessVaryingRates);
    else
        SetProcessFunction(&ug_peak_det::ProcessFixedRates);
}
