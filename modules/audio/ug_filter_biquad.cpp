/*
 * Runs a signal through four identical one-pole stages, feeding the clipped last stage back to the
 * input one sample late. OnPlugStateChange picks the process function: the streaming one works out
 * coefficients for each sample, the static ones reuse coefficients_, which therefore has to be
 * refreshed on pin events. Both routes share coefficientsOf and stepLadder, so they follow the
 * same arithmetic. The recursion lives in state_, which a process call copies to a local and
 * writes back at its end. CheckSettled, scheduled through settling_, clears a broken state, ends
 * ring-downs and stops the output. Open has to fetch the tables before any coefficient is
 * computed.
 */
#include "modules/audio/ug_filter_biquad.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/FilterPitch.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration filterBiquadRegistration("Moog Filter", 448, 301, nullptr,
                                                &ks::dspFactory<ug_filter_biquad>,
                                                ModuleFlags::StructureView);

// With p going from 0 to 1, exp((1 - p) * this) falls from about 4 to 1, so resonance feeds back
// more strongly at low cutoffs.
constexpr float kScaleExponent = 1.386249f;
// The soft clip holds the last stage within +-1, so any larger feedback only drives the stages
// harder; the limit keeps r x y4 and the stages finite for every resonance.
constexpr float kFeedbackLimit = 1e6f;
// Magnitudes below this count as silence in CheckSettled; it is compared with the state, not with
// the output block.
constexpr float kSettleThreshold = 1.5e-6f;
constexpr ks::SampleTime kFirstCheckDelay = 50;

using BiquadCoefficients = ug_filter_biquad::Coefficients;
using State = ug_filter_biquad::State;

inline float flushDenormal(float v)
{
    // A v far below 1e-18 is lost in the first sum and comes out as exactly 0, while an ordinary
    // sample absorbs the offset unchanged. This relies on the compiler keeping both operations in
    // order; floating-point reassociation would remove the flush.
    return (v + 1e-18f) - 1e-18f;
}

// The coefficients of one pitch and resonance sample, with the module's fields passed in so that a
// process loop keeps them in registers.
inline BiquadCoefficients coefficientsOf(float pitch, float resonance, int16_t freqScale, float sampleRate,
                                   ug_filter_biquad::Tables tables)
{
    BiquadCoefficients c;
    // The negated comparison sends a NaN pitch to the table branch as well, so only pitches below
    // 0 and the other frequency scale pay for the exponential.
    if (freqScale == 0 && !(pitch < 0.0f))
    {
        const float x = ks::filter::tablePosition(pitch);
        c.k = ks::filter::readInterpolated(tables.kp, x);
        // The formula branch uses the same relation. It gives each stage a gain of 2p / (1 + k) =
        // 1 at 0 Hz, so p must be derived from the very k that is used.
        c.p = (c.k + 1.0f) * 0.5f;
        c.scale = ks::filter::readInterpolated(tables.scale, x);
    }
    else
    {
        // At 44100 Hz the limit is 21829.5 Hz, which gives o = 0.99, k = 0.99584 and p = 0.99792,
        // so k stays below 1 and the stages keep decaying.
        const float limit = 0.495f * sampleRate;
        float hz = ks::filter::cutoffHz(pitch, freqScale);
        hz = hz < limit ? hz : limit; // NaN takes the limit
        // A negative cutoff (1 V/kHz) would make p negative and the stages grow: 0 Hz holds them.
        if (hz < 0.0f) hz = 0.0f;
        // o is the cutoff as a fraction of half the sample rate. For 11025 Hz at 44100 Hz, o =
        // 0.5, k = 1.8 - 0.4 - 1 = 0.4, p = 0.7 and the scale is about 1.52. At 0 Hz, k = -1 and p
        // = 0, so a stage just repeats its last value.
        const float o = 2.0f * hz / sampleRate;
        c.k = 3.6f * o - 1.6f * (o * o) - 1.0f;
        c.p = (c.k + 1.0f) * 0.5f;
        c.scale = std::exp((1.0f - c.p) * kScaleExponent);
    }
    float r = c.scale * resonance;
    // This has to come before the clamp, which would hand a NaN through and poison the recursion.
    if (r != r) r = 0.0f;
    c.feedback = std::clamp(r, -kFeedbackLimit, kFeedbackLimit);
    return c;
}

// One sample through the four stages; returns the output. `Guarded` also flushes the first three
// stages, which only matters while the filter rings down on a static input.
template <bool Guarded> inline float stepLadder(State& s, float input, const BiquadCoefficients& c)
{
    const float p = c.p;
    const float k = c.k;
    // y4 still holds the previous sample's clipped output here, which is what makes the feedback
    // loop computable.
    const float u = input - c.feedback * s.y4;
    s.y1 = (u + s.previousInput) * p - k * s.y1;
    if (Guarded) s.y1 = flushDenormal(s.y1);
    s.y2 = (s.y1 + s.previousY1) * p - k * s.y2;
    if (Guarded) s.y2 = flushDenormal(s.y2);
    s.y3 = (s.y2 + s.previousY2) * p - k * s.y3;
    if (Guarded) s.y3 = flushDenormal(s.y3);
    const float y4 = (s.y3 + s.previousY3) * p - k * s.y4;
    // The cubic peaks at about 0.943 for y4 near 1.414 and returns to 0 near 2.449. A y4 of 2
    // gives 0.667; a y4 of 3 gives -1.5, whose sign has flipped, so 0 is stored.
    const float clipped = y4 - y4 * y4 * y4 * 0.16666667f;
    // Past its peak the cubic turns back through 0: a value it would flip is cut to 0 instead.
    s.y4 = (clipped < 0.0f) != (y4 < 0.0f) ? 0.0f : clipped;
    // The previous values may only move on once all four stages have read them.
    s.previousInput = u;
    s.previousY1 = s.y1;
    s.previousY2 = s.y2;
    s.previousY3 = s.y3;
    s.y4 = flushDenormal(s.y4);
    return s.y4;
}
} // namespace

// Both tables are keyed by name and whole sample rate, so modules running at the same rate share
// them. The two fills use the same kpOf, which keeps each scale entry matched to its k entry.
ug_filter_biquad::Tables ug_filter_biquad::OpenTables(ug_base& module, float sampleRate, double scaleExponent)
{
    const double fs = sampleRate;
    auto kpOf = [fs](int32_t i)
    {
        // Entries above half the rate are capped there: o = 1 gives k = 1, p = 1 and a scale of 1.
        const double hz = std::min(ks::filter::tableEntryHz(i), 0.5 * fs);
        const double o = 2.0 * hz / fs;
        return 3.6 * o - 1.6 * o * o - 1.0;
    };
    Tables t;
    t.kp = module
               .SharedFloatTable(CString(u"Moog LP kp"), int32_t(fs),
                                 [&](ULookup& table)
                                 {
                                     table.SetSize(ks::filter::kPitchTableSize);
                                     for (int32_t i = 0; i < ks::filter::kPitchTableSize; ++i)
                                         table.SetValue(i, float(kpOf(i)));
                                 })
               ->GetBlock();
    t.scale = module
                  .SharedFloatTable(CString(u"Moog LP Scale"), int32_t(fs),
                                    [&](ULookup& table)
                                    {
                                        table.SetSize(ks::filter::kPitchTableSize);
                                        for (int32_t i = 0; i < ks::filter::kPitchTableSize; ++i)
                                        {
                                            const double p = (kpOf(i) + 1.0) * 0.5;
                                            table.SetValue(i, float(std::exp((1.0 - p) * scaleExponent)));
                                        }
                                    })
                  ->GetBlock();
    return t;
}

// The null argument means there is no separate process function for a settled filter; CheckSettled
// stops the output directly instead.
ug_filter_biquad::ug_filter_biquad()
    : settling_(*this, static_cast<ug_func>(&ug_filter_biquad::CheckSettled), nullptr, PN_OUTPUT)
{
}

ug_filter_biquad::~ug_filter_biquad() = default;

ug_base* ug_filter_biquad::Create()
{
    return new ug_filter_biquad;
}

// Pins are appended in the order of enum Pin, because plugs is indexed with those values; a new or
// moved pin has to change both.
void ug_filter_biquad::ListPins(InterfaceObjectArray& list, const PinBindings& pins, uint32_t modeFlags,
                                uint32_t boostFlags)
{
    auto audio = [&](const char16_t* name, int32_t direction, const char16_t* def, const char16_t* range,
                     uint32_t flags, const char16_t* hint, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, direction, DT_FSAMPLE, def, range,
                                           flags, hint, member));
    };
    audio(u"Signal", DR_IN, u"0", u"", 0x200, u"", pins.signal);
    audio(u"Pitch", DR_IN, u"5", u"", 0x1,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable", pins.pitch);
    audio(u"Resonance", DR_IN, u"5", u"", 0x1, u"Emphasises the Cutoff frequency", pins.resonance);
    audio(u"Output", DR_OUT, u"0", u"", 0, u"", pins.output);
    list.push_back(new InterfaceObject(pins.mode, typeid(int16_t), u"Mode", DR_IN, DT_ENUM, u"0",
                                       u"4 Pole LP", modeFlags, u"Not used at present"));
    audio(u"Boost/Cut", DR_IN, u"0", u"10,-10,10,-10", boostFlags,
          u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT", pins.boost);
    list.push_back(ks::filter::freqScalePin(pins.freqScale));
}

void ug_filter_biquad::ListInterface(InterfaceObjectArray& list)
{
    // The bindings are positional and must follow the field order of PinBindings.
    ListPins(list, {&signal_, &pitch_, &resonance_, &output_, &mode_, &boost_, &freqScale_}, 0x100, 0x101);
}

int ug_filter_biquad::Open()
{
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    tables_ = OpenTables(*this, sampleRate_, double(kScaleExponent));
    ug_base::Open();
    state_ = State{};
    // coefficients_ still has its defaults here, with p = 0, which would mute the stages. The
    // streaming function computes its own, so it works before the first pin event.
    SetProcessFunction(&ug_filter_biquad::ProcessStreamingPitch);
    return 0;
}

// ---- Coefficients ---------------------------------------------------------------------------------

ug_filter_biquad::Coefficients ug_filter_biquad::CoefficientsOf(float pitch, float resonance) const
{
    return coefficientsOf(pitch, resonance, freqScale_, sampleRate_, tables_);
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_filter_biquad::ProcessStreamingPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* resonance = resonance_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const int16_t freqScale = freqScale_;
    const float fs = sampleRate_;
    const Tables tables = tables_;
    // Starting from the stored set means a call with no samples writes back what it found.
    Coefficients c = coefficients_;
    State s = state_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        c = coefficientsOf(pitch[i], resonance[i], freqScale, fs, tables);
        out[i] = stepLadder<false>(s, in[i], c);
    }
    coefficients_ = c;
    state_ = s;
}

template <bool Guarded> void ug_filter_biquad::ProcessStatic(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const Coefficients c = coefficients_;
    State s = state_;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = stepLadder<Guarded>(s, in[i], c);
    // stepLadder does not flush u, so a vanishing value is removed here before it is carried into
    // the next call.
    s.previousInput = flushDenormal(s.previousInput);
    state_ = s;
}

void ug_filter_biquad::ProcessStaticPitch(int bufferOffset, int sampleFrames)
{
    ProcessStatic<false>(bufferOffset, sampleFrames);
}

void ug_filter_biquad::ProcessStaticPitchGuarded(int bufferOffset, int sampleFrames)
{
    ProcessStatic<true>(bufferOffset, sampleFrames);
}

// ---- Settling and events --------------------------------------------------------------------------

void ug_filter_biquad::CheckSettled()
{
    // A NaN in any stage reaches y4 within the same sample and then returns through the feedback
    // for good, so testing y4 is enough. It is done before the Due test so that an early return
    // cannot skip it.
    if (!std::isfinite(state_.y4)) state_ = State{};
    if (!settling_.Due(*plugs[PN_SIGNAL])) return;
    const int subBlock = SubBlockSize();
    const ks::SampleTime interval = 4 * ks::SampleTime(subBlock);

    // A ring-down towards a 0 input: values too small to hear are cut to 0 so that it ends.
    if (std::fabs(state_.previousInput) < kSettleThreshold)
    {
        // previousInput is the input minus the feedback, so a small value alone does not prove
        // that the signal is 0.
        state_.previousInput = 0.0f;
        bool cutOutput = false;
        // y4 is cut only for a signal of exactly 0; with a tiny constant input, a tiny y4 is the
        // proper resting value.
        if (std::fabs(state_.y4) < kSettleThreshold && state_.y4 != 0.0f &&
            plugs[PN_SIGNAL]->GetValueAtPosition() == 0.0f)
        {
            state_.y4 = 0.0f;
            cutOutput = true;
        }
        for (float* y : {&state_.y1, &state_.y2, &state_.y3})
            if (std::fabs(*y) < kSettleThreshold) *y = 0.0f;
        if (cutOutput)
        {
            // The current output block was written before the cut, so another pass has to write
            // the zeros first. At that check y4 is already 0, cutOutput stays false and the
            // comparison below is reached.
            settling_.CheckAgainAfter(interval);
            return;
        }
    }

    const float* block = output_;
    // Exact equality over the whole sub-block is required, since two neighbouring samples can also
    // agree at the crest of a slow ring. A block with a NaN never passes.
    if (std::all_of(block, block + subBlock, [first = block[0]](float v) { return v == first; }))
        settling_.StopNow();
    else
        settling_.CheckAgainAfter(interval);
}

void ug_filter_biquad::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    // This also runs when a pin stops streaming, so the static functions start from its final
    // value.
    if (pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE)
        SetCoefficients(plugs[PN_PITCH]->GetValueAtPosition(), plugs[PN_RESONANCE]->GetValueAtPosition());
    if (pin == PN_SIGNAL) plugs[PN_OUTPUT]->SetState(sampleClock, ST_RUN);
    // Streaming pitch or resonance takes precedence over the signal's state. The guarded version
    // is left for the case where all three are static, when the stages can decay towards
    // denormals.
    if (plugs[PN_PITCH]->state == ST_RUN || plugs[PN_RESONANCE]->state == ST_RUN)
        SetProcessFunction(&ug_filter_biquad::ProcessStreamingPitch);
    else if (plugs[PN_SIGNAL]->state == ST_RUN)
        SetProcessFunction(&ug_filter_biquad::ProcessStaticPitch);
    else
        SetProcessFunction(&ug_filter_biquad::ProcessStaticPitchGuarded);
    // Every pin event restarts the wait, whichever pin it was.
    settling_.StartAfter(kFirstCheckDelay);
}
