/*
 * Multiplies a signal by a gain derived from a volume, with as little work per sample as the two
 * input states allow. Open obtains the tables, then OnPlugStateChange keeps gain_ (for a steady
 * volume) and entries_ (for a running one) in step with the curve and picks the process function.
 * The tables hold the same curves as CurveGain, so a volume that goes from running to static lands
 * on nearly the same gain. gain_ is stale while the volume runs, so ProcessCurve and ProcessLinear
 * do not read it.
 */
#include "modules/control/ug_vca.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/audio/SampleVectors.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration vcaRegistration("VCA", 413, 303, nullptr, &ks::dspFactory<ug_vca>,
                                       ModuleFlags::StructureView);

using ks::kCurveTableSize;

// 1 / (1 - e^-3) in single precision.
float exponentialScale()
{
    // e^-3 is about 0.0498, so the result is about 1.0524. It stretches the exponential curve to
    // run from 0 at no volume to 1 at full volume.
    const float e3 = float(std::exp(-3.0));
    return float(1.0 / (1.0 - double(e3)));
}

float flushDenormal(float v)
{
    return (v + 1e-18f) - 1e-18f;
}
} // namespace

ug_vca::ug_vca() = default;
ug_vca::~ug_vca() = default;

ug_base* ug_vca::Create()
{
    return new ug_vca;
}

void ug_vca::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Signal", DR_IN, DT_FSAMPLE, u"0", u"", 0x200,
                            u"The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V "
                            u"multiplied by 2 V = 1V, (5 * 2 ) / 10 ",
                            &signal_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Volume", DR_IN, DT_FSAMPLE, u"8", u"", 1,
                                       u"", &volume_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"0", u"", 0,
                                       u"", &output_));
    list.push_back(
        new InterfaceObject(&responseCurve_, typeid(int16_t), u"Response Curve", DR_IN, DT_ENUM, u"1",
                            u"Exponential=1,Linear,Decibel,Decibel (old)=0", 0,
                            u"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db "
                            u"(silence)"));
}

// ---- Curves and tables ----------------------------------------------------------------------------

float ug_vca::DecibelCurve(float v)
{
    // At v = 0.9, c is -0.389 and the gain 10^-0.194, about 0.64 or -3.9 dB. The halving turns
    // decades of power into decades of amplitude.
    const float c = (v - 1.0f) * 3.8888888f;
    float gain = float(std::pow(10.0, double(c * 0.5f)));
    // The sine is 1 at v = 0.1, so the fade joins without a step; at 0.05 it is 0.71 and at 0 it
    // is 0.
    if (v < 0.1f) gain = gain * float(std::sin(double(v * 1.5707964f * 10.0f)));
    return gain;
}

float ug_vca::CurveGain(int curve, float v)
{
    // Written as a negation so that NaN gives 0 as well as zero and negative volumes.
    if (!(v > 0.0f)) return 0.0f;
    float gain;
    switch (curve)
    {
    case CURVE_DECIBEL_OLD:
    {
        float c = (v - 1.0f) * 5.0f;
        // Below v = 0.2 the slope triples: v = 0.1 gives c = -4.5, which becomes -5.5. At c = -4
        // both branches agree.
        if (c < -4.0f) c = (c + 4.0f) * 3.0f - 4.0f;
        gain = float(std::pow(10.0, double(c)));
        break;
    }
    case CURVE_EXPONENTIAL:
        // v = 0.5 gives 1 - (1 - 0.223) * 1.0524, about 0.18.
        gain = float(1.0 - (1.0 - std::exp(3.0 * (double(v) - 1.0))) * double(exponentialScale()));
        break;
    case CURVE_DECIBEL:
        gain = DecibelCurve(v);
        break;
    default: // Linear, and values the enumeration does not offer
        gain = v;
        break;
    }
    // The curves do not all reach 0 by themselves; this factor falls from 1 at v = 0.001 to 0, so
    // v = 0.0005 halves the gain.
    if (v < 0.001f) gain = v * gain * 1000.0f;
    return flushDenormal(gain);
}

const ULookup* ug_vca::CreateExponentialTable()
{
    return SharedFloatTable(CString(u"UVCA Trunc Exp Curve"), -1,
                                [](ULookup& t)
                                {
                                    t.SetSize(kCurveTableSize);
                                    const double k = exponentialScale();
                                    for (int i = 0; i < kCurveTableSize; ++i)
                                        t.SetValue(
                                            i, float(1.0 - (1.0 - std::exp(-3.0 * (1.0 - i / 512.0))) * k));
                                });
}

const ULookup* ug_vca::CreateDecibelTable()
{
    return CreateDecibelTable(*this);
}

const ULookup* ug_vca::CreateDecibelTable(ug_base& module)
{
    return module.SharedFloatTable(CString(u"db Curve"), -1,
                                   [](ULookup& t)
                                   {
                                       t.SetSize(kCurveTableSize);
                                       for (int i = 0; i < kCurveTableSize; ++i)
                                           t.SetValue(i, DecibelCurve(float(i) / 512.0f));
                                       t.SetValue(0, 0.0f);
                                   });
}

const ULookup* ug_vca::CreateOldDecibelTable()
{
    return SharedFloatTable(CString(u"db Curve - old"), -1,
                                [](ULookup& t)
                                {
                                    t.SetSize(kCurveTableSize);
                                    for (int i = 1; i < kCurveTableSize; ++i)
                                    {
                                        // a is ten times the c of CurveGain: i = 256 gives -25 and
                                        // a gain of 10^-2.5, about 0.0032.
                                        float a = float(i) * 50.0f / 512.0f - 50.0f;
                                        if (a < -40.0f) a = (a + 40.0f) * 3.0f - 40.0f;
                                        t.SetValue(i, float(std::pow(10.0, double(a * 0.1f))));
                                    }
                                    // The formula would give 10^-7 here; 0 makes volumes that read
                                    // entry 0 silent.
                                    t.SetValue(0, 0.0f);
                                });
}

int ug_vca::Open()
{
    // All three are obtained now so that a later curve change only swaps a pointer.
    exponentialTable_ = CreateExponentialTable();
    decibelTable_ = CreateDecibelTable();
    oldDecibelTable_ = CreateOldDecibelTable();
    // Until "Response Curve" arrives a streaming volume reads the default curve.
    entries_ = exponentialTable_->GetBlock();
    return ug_base::Open();
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_vca::ProcessCurve(int bufferOffset, int sampleFrames)
{
    const float* signal = signal_ + bufferOffset;
    const float* volume = volume_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float* t = entries_;
    const int curve = responseCurve_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float v = volume[i];
        float gain;
        if (v > 1.0f)
        {
            // The table ends at full volume, so louder values are computed from the formula sample
            // by sample.
            gain = CurveGain(curve, v);
        }
        else
        {
            // Negative and NaN volumes read entry 0; the index stays inside the table.
            gain = ks::ReadCurve(t, v);
        }
        out[i] = gain * signal[i];
    }
}

void ug_vca::ProcessLinear(int bufferOffset, int sampleFrames)
{
    const float* signal = signal_ + bufferOffset;
    const float* volume = volume_ + bufferOffset;
    float* out = output_ + bufferOffset;
    ks::multiplyWherePositive(signal, volume, out, sampleFrames);
}

void ug_vca::ProcessStaticGain(int bufferOffset, int sampleFrames)
{
    const float* signal = signal_ + bufferOffset;
    float* out = output_ + bufferOffset;
    ks::scaleSamples(signal, gain_, out, sampleFrames);
}

void ug_vca::ProcessStaticGainThenSleep(int bufferOffset, int sampleFrames)
{
    float* out = output_ + bufferOffset;
    // One sample stands for the stretch: either both inputs are steady, or gain_ or the signal is
    // 0.
    const float value = gain_ * signal_[bufferOffset];
    std::fill(out, out + sampleFrames, value);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

// ---- Events ---------------------------------------------------------------------------------------

bool ug_vca::HasPolyphonicInput()
{
    return (plugs[PN_SIGNAL]->flags & PF_POLY_DESTINATION) && (plugs[PN_VOLUME]->flags & PF_POLY_DESTINATION);
}

void ug_vca::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    UPlug* signal = plugs[PN_SIGNAL];
    UPlug* volume = plugs[PN_VOLUME];
    const float volumeValue = volume->GetValueAtPosition();

    if (input->index == PN_CURVE)
    {
        switch (responseCurve_)
        {
        case CURVE_DECIBEL_OLD:
            entries_ = oldDecibelTable_->GetBlock();
            break;
        case CURVE_EXPONENTIAL:
            entries_ = exponentialTable_->GetBlock();
            break;
        case CURVE_DECIBEL:
            entries_ = decibelTable_->GetBlock();
            break;
        default:
            break;
        }
        gain_ = CurveGain(responseCurve_, volumeValue);
    }
    if (input->index == PN_VOLUME && state != ST_RUN) gain_ = CurveGain(responseCurve_, volumeValue);

    state_type out = std::max(signal->state, volume->state);
    // A steady signal of 0 silences the output even under a running volume, so the result counts
    // as static; a stale gain_ does not matter then, being multiplied by 0.
    if (signal->state != ST_RUN && signal->GetValueAtPosition() == 0.0f) out = ST_STATIC;

    // volumeValue == volumeValue is false only for NaN, so a NaN volume is not taken as silent
    // here.
    const bool volumeSilent = responseCurve_ == CURVE_LINEAR
                                  ? volumeValue == 0.0f
                                  : !(volumeValue > 0.0f) && volumeValue == volumeValue;
    // Tested first because a volume at rest on silence overrides a running signal and lets the
    // module sleep.
    if (volume->state != ST_RUN && volumeSilent)
    {
        out = ST_STATIC;
        ResetSleepCountdown();
        SetProcessFunction(&ug_vca::ProcessStaticGainThenSleep);
    }
    else if (out < ST_RUN)
    {
        ResetSleepCountdown();
        SetProcessFunction(&ug_vca::ProcessStaticGainThenSleep);
    }
    else if (volume->state != ST_RUN)
    {
        SetProcessFunction(&ug_vca::ProcessStaticGain);
    }
    else if (responseCurve_ == CURVE_LINEAR)
    {
        SetProcessFunction(&ug_vca::ProcessLinear);
    }
    else
    {
        SetProcessFunction(&ug_vca::ProcessCurve);
    }
    plugs[PN_OUTPUT]->SetState(time, out);
}
