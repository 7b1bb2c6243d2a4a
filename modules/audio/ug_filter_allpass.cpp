/*
 * Runs a second-order all-pass section, which shifts the signal's phase and leaves its level
 * alone. coefficientsOf turns a pitch and a resonance sample into the pair c1 and c2, and
 * stepSection applies the pair to one sample. The streaming loop recomputes it for each sample,
 * while the static loop reuses the stored one. state1_ and state2_ carry the section from call to
 * call; once CheckSettled finds them at rest, they hold the input's constant for ProcessSettled to
 * write.
 */
#include "modules/audio/ug_filter_allpass.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/FilterPitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

namespace
{
ks::ModuleRegistration filterAllpassRegistration("All Pass", 467, 301, nullptr,
                                                 &ks::dspFactory<ug_filter_allpass>,
                                                 ModuleFlags::StructureView);

// Near 0 Hz the two poles meet at z = 1; in single precision they reach it (1 - c1 + c2 rounds to 0)
// below about 5e-5 of the sample rate, and the internal values of a constant input then grow
// without bound. 1e-4 keeps them inside the unit circle for every q.
constexpr float kAllpassMinimumFrequency = 1e-4f;
constexpr float kPi = 3.1415927f;

using AllpassCoefficients = ug_filter_allpass::Coefficients;

// The coefficients of one pitch and resonance sample, with the module's fields passed in so that a
// process loop keeps them in registers.
inline AllpassCoefficients coefficientsOf(float pitch, float resonance, int16_t freqScale, float sampleRate,
                                   const float* tableA, const float* tableB)
{
    // Here q works as a bandwidth: a larger one pulls the poles inwards. Resonance 0.5 gives 1.25,
    // and the clamps take effect below 0 and above about 2.33.
    float q = 1.5f * resonance + 0.5f;
    q = q > 0.5f ? q : 0.5f; // NaN too
    q = q < 4.0f ? q : 4.0f;
    float hz = ks::filter::cutoffHz(pitch, freqScale);
    if (freqScale != 0 && !(hz > 0.0f)) hz = 0.0f;
    // From here on the cutoff is a fraction of the sample rate, at most one half. The floor also
    // catches the 0 Hz given to negative cutoffs in 1 V/kHz.
    float w = hz / sampleRate;
    w = w < 0.5f ? w : 0.5f; // NaN takes the limit
    w = w > kAllpassMinimumFrequency ? w : kAllpassMinimumFrequency;
    // Below 0 V the formulas are evaluated directly: with pole radius r = exp(-pi w q), c1 is 2 r
    // cos(2 pi w) and c2 is r squared. The table reads further down stand for the same two.
    if (pitch < 0.0f)
        return {2.0f * std::cos(ks::filter::kTwoPi * w) * std::exp(-kPi * w * q),
                std::exp(-ks::filter::kTwoPi * w * q)};
    // The read position in table A stops at 1; w = 0.5 with q = 4 would otherwise ask for 2. For
    // 440 Hz at 44100 Hz and q = 1.25, v is about 0.0125, which gives c1 near 1.919 and c2 near
    // 0.925.
    float v = w * q;
    v = v < 1.0f ? v : 1.0f;
    return {ks::filter::readInterpolated(tableB, w) * ks::filter::readInterpolated(tableA, 0.5f * v),
            ks::filter::readInterpolated(tableA, v)};
}

// One step of the direct form II section; returns the output. The offset added and taken away flushes
// a decaying state to zero before it turns denormal.
inline float stepSection(float input, AllpassCoefficients c, float& state1, float& state2)
{
    // The output line uses the feedback coefficients in reverse order, which makes the gain 1 at
    // every frequency. The states are internal values, not signal levels: a constant v drives them
    // towards v / (1 - c1 + c2), so 0.5 with c1 = 1.9 and c2 = 0.92 ends near 25.
    const float w0 = input + c.c1 * state1 - c.c2 * state2;
    const float y = c.c2 * w0 + state2 - c.c1 * state1;
    state2 = state1;
    state1 = (w0 + 1e-18f) - 1e-18f;
    return y;
}
} // namespace

ug_filter_allpass::ug_filter_allpass()
    : settling_(*this, static_cast<ug_func>(&ug_filter_allpass::CheckSettled),
                static_cast<process_func_ptr>(&ug_filter_allpass::ProcessSettled), PN_OUTPUT)
{
}

ug_filter_allpass::~ug_filter_allpass() = default;

ug_base* ug_filter_allpass::Create()
{
    return new ug_filter_allpass;
}

void ug_filter_allpass::ListInterface(InterfaceObjectArray& list)
{
    auto audio = [&](const char16_t* name, int32_t direction, const char16_t* def, uint32_t flags,
                     const char16_t* hint, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, direction, DT_FSAMPLE, def, u"",
                                           flags, hint, member));
    };
    audio(u"Signal", DR_IN, u"0", 0x200, u"", &signal_);
    audio(u"Pitch", DR_IN, u"5", 0x1, u"Controls the Filter's 'Cutoff'. 1 Volt per Octave", &pitch_);
    audio(u"Resonance", DR_IN, u"5", 0x1, u"Controls the rollover frequency band width", &resonance_);
    audio(u"Output", DR_OUT, u"0", 0, u"", &output_);
    list.push_back(ks::filter::freqScalePin(&freqScale_));
}

int ug_filter_allpass::Open()
{
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    auto fill = [](double (*f)(double))
    {
        return [f](ULookup& t)
        {
            t.SetSize(ks::filter::kPitchTableSize);
            for (int32_t i = 0; i < ks::filter::kPitchTableSize; ++i)
                t.SetValue(i, float(f(2.0 * std::numbers::pi * i / 512.0)));
        };
    };
    // Entry i stands for position i / 512, a fraction that does not depend on the sample rate, so
    // both tables use the fixed key -1 and serve all rates.
    tableA_ =
        SharedFloatTable(CString(u"ug_filter_allpass A"), -1, fill([](double x) { return std::exp(-x); }))
            ->GetBlock();
    tableB_ = SharedFloatTable(CString(u"ug_filter_allpass B"), -1,
                               fill([](double x) { return 2.0 * std::cos(x); }))
                  ->GetBlock();
    ug_base::Open();
    state1_ = state2_ = 0.0f;
    // The streaming loop computes its own coefficients, so it can run before the first state
    // change has stored any.
    SetProcessFunction(&ug_filter_allpass::ProcessStreamingPitch);
    return 0;
}

// ---- Coefficients ---------------------------------------------------------------------------------

ug_filter_allpass::Coefficients ug_filter_allpass::CoefficientsOf(float pitch, float resonance) const
{
    return coefficientsOf(pitch, resonance, freqScale_, sampleRate_, tableA_, tableB_);
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_filter_allpass::ProcessStaticPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const Coefficients c = coefficients_;
    float s1 = state1_;
    float s2 = state2_;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = stepSection(in[i], c, s1, s2);
    state1_ = s1;
    state2_ = s2;
}

void ug_filter_allpass::ProcessStreamingPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* resonance = resonance_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const int16_t freqScale = freqScale_;
    const float fs = sampleRate_;
    const float* tableA = tableA_;
    const float* tableB = tableB_;
    Coefficients c = coefficients_;
    float s1 = state1_;
    float s2 = state2_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        c = coefficientsOf(pitch[i], resonance[i], freqScale, fs, tableA, tableB);
        out[i] = stepSection(in[i], c, s1, s2);
    }
    coefficients_ = c;
    state1_ = s1;
    state2_ = s2;
}

void ug_filter_allpass::ProcessSettled(int bufferOffset, int sampleFrames)
{
    // state1_ holds the input's constant here, stored by CheckSettled, rather than an internal
    // value of the section.
    std::fill_n(output_ + bufferOffset, sampleFrames, state1_);
    settling_.CountDown(sampleFrames);
}

// ---- Settling and events --------------------------------------------------------------------------

void ug_filter_allpass::CheckSettled()
{
    // Both states feed back, so a NaN or infinity would stay in the loop for good.
    if (!std::isfinite(state1_)) state1_ = 0.0f;
    if (!std::isfinite(state2_)) state2_ = 0.0f;
    if (!settling_.Due(*plugs[PN_SIGNAL])) return;
    const float v = plugs[PN_SIGNAL]->GetValueAtPosition();
    const Coefficients c = coefficients_;
    // Repeats the feedback line and flush of stepSection to predict what the next sample would
    // store. Rest is assumed when that equals the present state, or when the last two states
    // differ by less than 1.5e-6.
    const float next = ((v + c.c1 * state1_) - c.c2 * state2_ + 1e-18f) - 1e-18f;
    if (next == state1_ || std::fabs(state1_ - state2_) < 1.5e-6f)
    {
        // A settled all-pass passes the constant unchanged.
        state1_ = state2_ = v;
        settling_.Hold();
        return;
    }
    settling_.CheckAgainAfter(settling_.OneSecond());
}

void ug_filter_allpass::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    if (pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE)
        SetCoefficients(plugs[PN_PITCH]->GetValueAtPosition(), plugs[PN_RESONANCE]->GetValueAtPosition());
    // The section rings on after its input has stopped changing, so the output is marked as
    // running even when the signal turns static.
    if (pin == PN_SIGNAL) plugs[PN_OUTPUT]->SetState(sampleClock, ST_RUN);
    if (plugs[PN_PITCH]->state == ST_RUN)
        SetProcessFunction(&ug_filter_allpass::ProcessStreamingPitch);
    else
        SetProcessFunction(&ug_filter_allpass::ProcessStaticPitch);
    settling_.StartNow();
}
