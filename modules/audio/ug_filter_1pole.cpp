/*
 * Runs a one-pole recursion over the signal and writes either its state or the input less the
 * state, depending on lowPass_. Open prepares the shared coefficient table and starts with the
 * streaming loop; after that OnPlugStateChange picks the loop by the state of "Pitch" and restarts
 * the settling check. CheckSettled decides when a constant input has been reached and hands over
 * to ProcessSettled. The loops work on local copies of state_ and store it back at the end of each
 * call.
 */
#include "modules/audio/ug_filter_1pole.h"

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
ks::ModuleRegistration lowPassRegistration("1 Pole LP", 458, 301, nullptr, &ks::dspFactory<ug_filter_1pole>,
                                           ModuleFlags::StructureView);
ks::ModuleRegistration highPassRegistration("1 Pole HP", 501, 301, nullptr,
                                            &ks::dspFactory<ug_filter_1pole_hp>, ModuleFlags::StructureView);

// One step of the recursion; returns the low-pass value. The offset added and taken away flushes a
// decaying state to zero before it turns denormal.
inline float stepFilter(float input, float a, float& y)
{
    // The coefficient weighs the old state against the input: 0 follows the input at once, 1 holds
    // the state. With a = 0.9, input 1 and y = 0, two steps give 0.1 and then 0.19.
    y = input + a * (y - input);
    // Values below about 5e-26 vanish beside 1e-18, while signal-sized ones pass unchanged.
    // Compiler settings that allow floats to be reassociated could cancel the pair and lose the
    // flush.
    y = (y + 1e-18f) - 1e-18f;
    return y;
}

// The pole coefficient of one pitch sample, with the module's fields passed in so that a process
// loop keeps them in registers.
inline float coefficientOf(float pitch, int16_t freqScale, const float* table, float limit, float sampleRate)
{
    // This path needs no clamp to the limit, because Open already applied it to the table's
    // entries.
    if (freqScale == 0 && !(pitch < 0.0f))
        return ks::filter::readInterpolated(table, ks::filter::tablePosition(pitch));
    float hz = ks::filter::cutoffHz(pitch, freqScale);
    hz = hz < limit ? hz : limit; // NaN takes the limit
    // A negative cutoff (1 V/kHz) would put the pole outside the unit circle: 0 Hz holds the state.
    if (hz < 0.0f) hz = 0.0f;
    // At 44100 Hz a cutoff of 440 Hz gives exp(-0.0627), about 0.939; the limit of 21829.5 Hz
    // gives about 0.045.
    return std::exp(-ks::filter::kTwoPi * hz / sampleRate);
}
} // namespace

ug_filter_1pole::ug_filter_1pole()
    : settling_(*this, static_cast<ug_func>(&ug_filter_1pole::CheckSettled),
                static_cast<process_func_ptr>(&ug_filter_1pole::ProcessSettled), PN_OUTPUT)
{
}

ug_filter_1pole::~ug_filter_1pole() = default;

ug_base* ug_filter_1pole::Create()
{
    return new ug_filter_1pole;
}

void ug_filter_1pole::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal", DR_IN, DT_FSAMPLE, u"0", u"",
                                       0x200, u"", &signal_));
    list.push_back(new InterfaceObject(
        nullptr, typeid(float*), u"Pitch", DR_IN, DT_FSAMPLE, u"5", u"", 0x1,
        u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable", &pitch_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"0", u"", 0,
                                       u"", &output_));
    list.push_back(ks::filter::freqScalePin(&freqScale_));
}

int ug_filter_1pole::Open()
{
    // Queued rather than called, so that the value it sets outlasts the zero given to state_ at
    // the end of Open.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_filter_1pole::InitialiseState));
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    cutoffLimit_ = 0.495f * sampleRate_;
    const double fs = sampleRate_;
    const double limit = cutoffLimit_;
    // The entries depend on the sample rate, so the rate is part of the table's key. The fill
    // function captures plain copies and not this, since the table is shared between instances.
    table_ = SharedFloatTable(CString(u"1 pole l"), int32_t(fs),
                              [fs, limit](ULookup& t)
                              {
                                  t.SetSize(ks::filter::kPitchTableSize);
                                  for (int32_t i = 0; i < ks::filter::kPitchTableSize; ++i)
                                  {
                                      const double hz = std::min(ks::filter::tableEntryHz(i), limit);
                                      t.SetValue(i, float(std::exp(-2.0 * std::numbers::pi * hz / fs)));
                                  }
                              })
                 ->GetBlock();
    ug_base::Open();
    // coefficient_ starts at 0, which would pass the input straight through. The streaming loop
    // computes it from the pitch buffer until the first state change chooses a loop.
    InstallProcess(true);
    state_ = 0.0f;
    return 0;
}

// ---- Coefficient ----------------------------------------------------------------------------------

float ug_filter_1pole::CoefficientOf(float pitch) const
{
    return coefficientOf(pitch, freqScale_, table_, cutoffLimit_, sampleRate_);
}

// ---- Process functions ----------------------------------------------------------------------------

template <bool LowPass> void ug_filter_1pole::ProcessStaticPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float a = coefficient_;
    float y = state_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float s = in[i];
        stepFilter(s, a, y);
        out[i] = LowPass ? y : s - y;
    }
    state_ = y;
}

template <bool LowPass> void ug_filter_1pole::ProcessStreamingPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const int16_t freqScale = freqScale_;
    const float* table = table_;
    const float limit = cutoffLimit_;
    const float fs = sampleRate_;
    float a = coefficient_;
    float y = state_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float s = in[i];
        a = coefficientOf(pitch[i], freqScale, table, limit, fs);
        stepFilter(s, a, y);
        out[i] = LowPass ? y : s - y;
    }
    state_ = y;
    coefficient_ = a;
}

void ug_filter_1pole::ProcessSettled(int bufferOffset, int sampleFrames)
{
    // CheckSettled has set state_ to the input's value, so the low-pass equals the input and the
    // high-pass, input less state, is 0.
    std::fill_n(output_ + bufferOffset, sampleFrames, lowPass_ ? state_ : 0.0f);
    settling_.CountDown(sampleFrames);
}

// ---- Settling and events --------------------------------------------------------------------------

void ug_filter_1pole::InstallProcess(bool pitchStreams)
{
    if (lowPass_)
        SetProcessFunction(pitchStreams ? &ug_filter_1pole::ProcessStreamingPitch<true>
                                        : &ug_filter_1pole::ProcessStaticPitch<true>);
    else
        SetProcessFunction(pitchStreams ? &ug_filter_1pole::ProcessStreamingPitch<false>
                                        : &ug_filter_1pole::ProcessStaticPitch<false>);
}

void ug_filter_1pole::InitialiseState()
{
    // Starting from a constant input's own value avoids a ramp up from 0; a running input keeps
    // the zero start.
    if (plugs[PN_SIGNAL]->state != ST_RUN) state_ = plugs[PN_SIGNAL]->GetValueAtPosition();
}

void ug_filter_1pole::CheckSettled()
{
    // The recursion feeds state_ back into itself, so a NaN or infinity would otherwise stay for
    // good.
    if (!std::isfinite(state_)) state_ = 0.0f;
    if (!settling_.Due(*plugs[PN_SIGNAL])) return;
    const float v = plugs[PN_SIGNAL]->GetValueAtPosition();
    const float next = v + coefficient_ * (state_ - v);
    // Settled means that rounding keeps one more step from moving the state, or that the state is
    // within 1e-6 of the input. With v = 0.5 and state_ = 0.4999995 the gap is about 5e-7, so the
    // state snaps to v.
    if (next == state_ || std::fabs(v - state_) < 1e-6f)
    {
        state_ = v;
        settling_.Hold();
        return;
    }
    settling_.CheckAgainAfter(settling_.OneSecond());
}

void ug_filter_1pole::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    if (pin == PN_PITCH || pin == PN_FREQ_SCALE) SetPitch(plugs[PN_PITCH]->GetValueAtPosition());
    // The output keeps moving while the filter approaches a settled input.
    if (pin == PN_SIGNAL) plugs[PN_OUTPUT]->SetState(sampleClock, ST_RUN);
    // Installing a loop here also replaces ProcessSettled, so the filter runs again whichever pin
    // changed.
    InstallProcess(plugs[PN_PITCH]->state == ST_RUN);
    settling_.StartNow();
}

// ---- High-pass ------------------------------------------------------------------------------------

ug_filter_1pole_hp::ug_filter_1pole_hp()
{
    // lowPass_ has to be set before Open, where InstallProcess reads it to choose the template
    // instance.
    MakeHighPass();
}

ug_filter_1pole_hp::~ug_filter_1pole_hp() = default;

ug_base* ug_filter_1pole_hp::Create()
{
    return new ug_filter_1pole_hp;
}
