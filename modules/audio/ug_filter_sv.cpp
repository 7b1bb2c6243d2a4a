#include "modules/audio/ug_filter_sv.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/SampleVectors.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration filterSvRegistration("SV Filter", 412, 301, nullptr, &ks::dspFactory<ug_filter_sv>,
                                            ModuleFlags::StructureView);

constexpr int32_t kTableSize = 514;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMinimumCoefficient = 1e-5f;

// One step of the recursion; returns the high-pass value. The offset added and taken away flushes
// a decaying band state to zero before it turns denormal.
inline float stepFilter(float input, float f, float q, float& low, float& band)
{
    low = low + f * band;
    const float high = (input - q * band) - low;
    band = band + f * high;
    band = (band + 1e-18f) - 1e-18f;
    return high;
}

float limitResonance(float r)
{
    if (!(r > 0.0f)) return 0.0f;
    return r < 0.9992f ? r : 0.9992f;
}
} // namespace

ug_filter_sv::ug_filter_sv()
    : settling_(*this, static_cast<ug_func>(&ug_filter_sv::CheckSettled),
                static_cast<process_func_ptr>(&ug_filter_sv::ProcessSettled), PN_LOW_PASS, 4)
{
}

ug_filter_sv::~ug_filter_sv() = default;

ug_base* ug_filter_sv::Create()
{
    return new ug_filter_sv;
}

void ug_filter_sv::ListInterface(InterfaceObjectArray& list)
{
    auto audio = [&](const char16_t* name, int32_t direction, const char16_t* def, uint32_t flags,
                     const char16_t* hint, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, direction, DT_FSAMPLE, def, u"",
                                           flags, hint, member));
    };
    audio(u"Signal", DR_IN, u"0", 0x200, u"", &signal_);
    audio(u"Pitch", DR_IN, u"5", 1, u"Controls the Filter's 'Cutoff'. 1 Volt per Octave", &pitch_);
    audio(u"Resonance", DR_IN, u"5", 1, u"Emphasises the Cutoff frequency", &resonance_);
    audio(u"Low Pass", DR_OUT, u"0", 0, u"", &lowPass_);
    audio(u"Hi Pass", DR_OUT, u"0", 0, u"", &highPass_);
    audio(u"Band Pass", DR_OUT, u"0", 0, u"", &bandPass_);
    audio(u"Band Reject", DR_OUT, u"0", 0, u"", &bandReject_);
    list.push_back(new InterfaceObject(&freqScale_, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                                       u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

int ug_filter_sv::Open()
{
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_filter_sv::InitialiseState));
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    const float fs = sampleRate_;
    cutoffTable_ = SharedFloatTable(CString(u"ug_filter_sv Cutoff"), int32_t(fs),
                                    [fs](ULookup& t)
                                    {
                                        t.SetSize(kTableSize);
                                        for (int i = 0; i < kTableSize; ++i)
                                        {
                                            const float hz =
                                                float(440.0 * std::pow(2.0, 10.0 * i / 512.0 - 5.0));
                                            t.SetValue(i, kTwoPi * std::min(hz, 0.5f * fs) / fs);
                                        }
                                    });
    limitTable_ = SharedFloatTable(CString(u"ug_filter_sv Resonance Limit"), -1,
                                   [](ULookup& t)
                                   {
                                       t.SetSize(kTableSize);
                                       for (int i = 0; i < kTableSize; ++i)
                                       {
                                           const float x = float(i);
                                           t.SetValue(i, (2.5e-5f * x * x + 0.009f * x + 7.8f) * 0.1f);
                                       }
                                   });
    cutoffEntries_ = cutoffTable_->GetBlock();
    limitEntries_ = limitTable_->GetBlock();
    ug_base::Open();
    SetProcessFunction(&ug_filter_sv::ProcessAllOutputs);
    const bool bandUsed = plugs[PN_BAND_PASS]->IsConnected() || plugs[PN_BAND_REJECT]->IsConnected();
    lowPassOnly_ = !bandUsed && !plugs[PN_HIGH_PASS]->IsConnected();
    highPassOnly_ = !bandUsed && !plugs[PN_LOW_PASS]->IsConnected();
    return 0;
}

// ---- Coefficients ---------------------------------------------------------------------------------

float ug_filter_sv::Damping(float resonance)
{
    return 2.0f - 2.0f * limitResonance(resonance);
}

float ug_filter_sv::BandFeedback(float f, float q)
{
    return 1.0f - f * q - f * f;
}

ug_filter_sv::FourSteps ug_filter_sv::FourStepWeights(float f, float q)
{
    // Four steps of low' = low + f band, band' = k band + f (in - low) followed as weights of the
    // states and inputs before the first: entries 0, 1 are the states, 2 + m the m-th input.
    const double fd = f;
    const double k = 1.0 - fd * double(q) - fd * fd;
    double low[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double band[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    FourSteps w;
    for (int step = 0; step < 4; ++step)
    {
        for (int e = 0; e < 6; ++e)
        {
            const double nextLow = low[e] + fd * band[e];
            band[e] = k * band[e] - fd * low[e] + (e == 2 + step ? fd : 0.0);
            low[e] = nextLow;
        }
        w.lowLow[step] = float(low[0]);
        w.lowBand[step] = float(low[1]);
        w.lowIn0[step] = float(low[2]);
        w.lowIn1[step] = float(low[3]);
        w.lowIn2[step] = float(low[4]);
    }
    w.bandLow = float(band[0]);
    w.bandBand = float(band[1]);
    for (int m = 0; m < 4; ++m)
        w.bandIn[m] = float(band[2 + m]);
    return w;
}

void ug_filter_sv::SetStaticCoefficients()
{
    const float f = f_;
    const float k = BandFeedback(f, q_);
    bandFeedback_ = k;
    fourSteps_ = FourStepWeights(f, q_);
}

float ug_filter_sv::ResonanceLimit(float resonance) const
{
    return limitEntries_[int(512.0f * limitResonance(resonance))];
}

float ug_filter_sv::CutoffByFormula(float pitch, float limit) const
{
    const double hz =
        freqScale_ == 0 ? 440.0 * std::pow(2.0, 10.0 * double(pitch) - 5.0) : double(pitch) * 10000.0;
    float f = float(double(kTwoPi) * hz / double(sampleRate_));
    // A negative pitch at 1 V/kHz would make the recursion diverge; NaN becomes the limit below.
    if (f < kMinimumCoefficient) f = kMinimumCoefficient;
    return f < limit ? f : limit;
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_filter_sv::ProcessAllOutputs(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* resonance = resonance_ + bufferOffset;
    float* lp = lowPass_ + bufferOffset;
    float* hp = highPass_ + bufferOffset;
    float* bp = bandPass_ + bufferOffset;
    float* br = bandReject_ + bufferOffset;
    float low = low_;
    float band = band_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float q = Damping(resonance[i]);
        const float f = ComputeCutoff(pitch[i], ResonanceLimit(resonance[i]));
        const float high = stepFilter(in[i], f, q, low, band);
        lp[i] = low;
        hp[i] = high;
        bp[i] = band;
        br[i] = high + low;
    }
    low_ = low;
    band_ = band;
}

namespace
{
/// The static low-pass path's weights in registers.
struct FilterSvQuad
{
    explicit FilterSvQuad(const ug_filter_sv::FourSteps& w)
        : lowLow(ks::Float4::load(w.lowLow)), lowBand(ks::Float4::load(w.lowBand)),
          lowIn0(ks::Float4::load(w.lowIn0)), lowIn1(ks::Float4::load(w.lowIn1)),
          lowIn2(ks::Float4::load(w.lowIn2)), bandLow(ks::Float4::splat(w.bandLow)),
          bandBand(ks::Float4::splat(w.bandBand)), bandIn0(ks::Float4::splat(w.bandIn[0])),
          bandIn1(ks::Float4::splat(w.bandIn[1])), bandIn2(ks::Float4::splat(w.bandIn[2])),
          bandIn3(ks::Float4::splat(w.bandIn[3]))
    {
    }

    /// The low-pass states after one to four steps from `low` and `band` (each in all lanes). Each
    /// state enters the sums as late as its own recursion allows: a low-pass state waits for one
    /// product, one sum and the broadcast, a band state for one product and two sums per quad.
    ks::Float4 lows(ks::Float4 low, ks::Float4 band, ks::Float4 in) const
    {
        const ks::Float4 inputs =
            (lowIn0 * in.broadcast<0>() + lowIn1 * in.broadcast<1>()) + lowIn2 * in.broadcast<2>();
        return lowLow * low + (lowBand * band + inputs);
    }
    /// The band state after four steps, in all lanes.
    ks::Float4 band(ks::Float4 low, ks::Float4 band, ks::Float4 in) const
    {
        const ks::Float4 inputs = (bandIn0 * in.broadcast<0>() + bandIn1 * in.broadcast<1>()) +
                                  (bandIn2 * in.broadcast<2>() + bandIn3 * in.broadcast<3>());
        return bandLow * low + (bandBand * band + inputs);
    }

    ks::Float4 lowLow, lowBand, lowIn0, lowIn1, lowIn2;
    ks::Float4 bandLow, bandBand, bandIn0, bandIn1, bandIn2, bandIn3;
};
} // namespace

void ug_filter_sv::ProcessLowPassStatic(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* lp = lowPass_ + bufferOffset;
    // The recursion of stepFilter with the high-pass value folded into the band update,
    //   low' = low + f band,  band' = k band + f (in - low),
    // taken four samples at a time with the weights of four steps: the states wait for one
    // product and at most two sums per four samples instead of the whole chain per sample, and
    // the four outputs come in one register. The low-pass output of a step never needs that step's input,
    // so a piece that ends inside a quad writes its outputs from the inputs it has (the others
    // zero, their weights zero) and keeps them; the next piece completes the quad with the same
    // arithmetic: where pieces end never changes the rounding. Flush-to-zero, set around every
    // process call, keeps a decaying state out of the denormal range.
    const FilterSvQuad w(fourSteps_);
    ks::Float4 low = ks::Float4::splat(low_);
    ks::Float4 band = ks::Float4::splat(band_);
    int i = 0;
    if (quadFill_ > 0 && sampleFrames > 0)
    {
        const int take = std::min(4 - quadFill_, sampleFrames);
        std::copy_n(in, take, quadInputs_ + quadFill_);
        float lows[4];
        w.lows(low, band, ks::Float4::load(quadInputs_)).store(lows);
        std::copy_n(lows + quadFill_, take, lp);
        quadFill_ += take;
        i = take;
        if (quadFill_ == 4)
        {
            const ks::Float4 x = ks::Float4::load(quadInputs_);
            band = w.band(low, band, x);
            low = ks::Float4::splat(lows[3]);
            quadFill_ = 0;
            std::fill_n(quadInputs_, 4, 0.0f);
        }
    }
    for (; i + 4 <= sampleFrames; i += 4)
    {
        const ks::Float4 x = ks::Float4::load(in + i);
        const ks::Float4 lows = w.lows(low, band, x);
        lows.store(lp + i);
        band = w.band(low, band, x);
        low = lows.broadcast<3>();
    }
    if (i < sampleFrames && quadFill_ == 0)
    {
        const int rest = sampleFrames - i;
        std::copy_n(in + i, rest, quadInputs_);
        float lows[4];
        w.lows(low, band, ks::Float4::load(quadInputs_)).store(lows);
        std::copy_n(lows, rest, lp + i);
        quadFill_ = rest;
    }
    float state[4];
    low.store(state);
    low_ = state[0];
    band.store(state);
    band_ = state[0];
}

void ug_filter_sv::FinishPartialQuad()
{
    for (int m = 0; m < quadFill_; ++m)
    {
        const float nextLow = low_ + f_ * band_;
        band_ = bandFeedback_ * band_ + f_ * (quadInputs_[m] - low_);
        low_ = nextLow;
    }
    quadFill_ = 0;
    std::fill_n(quadInputs_, 4, 0.0f);
}

void ug_filter_sv::ProcessLowPassStreamingPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    float* lp = lowPass_ + bufferOffset;
    const float q = q_;
    const float limit = limit_;
    float low = low_;
    float band = band_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float f = ComputeCutoff(pitch[i], limit);
        stepFilter(in[i], f, q, low, band);
        lp[i] = low;
    }
    low_ = low;
    band_ = band;
}

void ug_filter_sv::ProcessHighPassStatic(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* hp = highPass_ + bufferOffset;
    const float f = f_;
    const float q = q_;
    float low = low_;
    float band = band_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        hp[i] = stepFilter(in[i], f, q, low, band);
    }
    low_ = low;
    band_ = band;
}

void ug_filter_sv::ProcessSettled(int bufferOffset, int sampleFrames)
{
    const float low = low_;
    std::fill_n(lowPass_ + bufferOffset, sampleFrames, low);
    std::fill_n(bandReject_ + bufferOffset, sampleFrames, low);
    std::fill_n(highPass_ + bufferOffset, sampleFrames, 0.0f);
    std::fill_n(bandPass_ + bufferOffset, sampleFrames, 0.0f);
    settling_.CountDown(sampleFrames);
}

// ---- Settling and events --------------------------------------------------------------------------

void ug_filter_sv::SetAllOutputsState(ks::SampleTime time, state_type state)
{
    for (int pin = PN_LOW_PASS; pin <= PN_BAND_REJECT; ++pin)
        plugs[size_t(pin)]->SetState(time, state);
}

void ug_filter_sv::InitialiseState()
{
    if (plugs[PN_SIGNAL]->state != ST_RUN) low_ = plugs[PN_SIGNAL]->GetValueAtPosition();
}

void ug_filter_sv::Restart()
{
    quadFill_ = 0;
    std::fill_n(quadInputs_, 4, 0.0f);
    low_ = band_ = 0.0f;
    InitialiseState();
}

void ug_filter_sv::CheckSettled()
{
    FinishPartialQuad();
    if (!std::isfinite(low_)) low_ = 0.0f;
    if (!std::isfinite(band_)) band_ = 0.0f;
    if (!settling_.Due(*plugs[PN_SIGNAL])) return;
    const float v = plugs[PN_SIGNAL]->GetValueAtPosition();
    const int position = GetBlockPosition();
    const int previous = position > 0 ? position - 1 : SubBlockSize() - 1;
    const bool same = lowPass_[previous] == lowPass_[position];
    if (same || std::fabs(band_) + std::fabs(low_ - v) < 1e-6f)
    {
        low_ = v;
        band_ = 0.0f;
        settling_.Hold();
        return;
    }
    settling_.CheckAgainAfter(settling_.OneSecond());
}

void ug_filter_sv::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // A quad of samples under way is completed with the coefficients it began with.
    FinishPartialQuad();
    const int pin = input->index;
    if ((pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) && state != ST_RUN)
    {
        const float r = plugs[PN_RESONANCE]->GetValueAtPosition();
        q_ = Damping(r);
        limit_ = ResonanceLimit(r);
        f_ = ComputeCutoff(plugs[PN_PITCH]->GetValueAtPosition(), limit_);
        SetStaticCoefficients();
    }
    if (pin == PN_SIGNAL) SetAllOutputsState(sampleClock, ST_RUN);

    const bool pitchStreams = plugs[PN_PITCH]->state == ST_RUN;
    if (plugs[PN_RESONANCE]->state == ST_RUN)
        SetProcessFunction(&ug_filter_sv::ProcessAllOutputs);
    else if (lowPassOnly_)
        SetProcessFunction(pitchStreams ? &ug_filter_sv::ProcessLowPassStreamingPitch
                                        : &ug_filter_sv::ProcessLowPassStatic);
    else if (highPassOnly_)
        SetProcessFunction(pitchStreams ? &ug_filter_sv::ProcessAllOutputs
                                        : &ug_filter_sv::ProcessHighPassStatic);
    else
        SetProcessFunction(&ug_filter_sv::ProcessAllOutputs);

    settling_.StartNow();
}
