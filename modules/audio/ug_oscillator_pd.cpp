/*
 * Plays one or two waves by reading a shared cosine table through a bent or multiplied phase.
 * BuildBreakpoints copies the records of the chosen waves into one array and notes where each slot
 * starts; ProcessSounding walks that array, one slot per phase cycle, looking for the segment the
 * phase lies in. PitchToIncrement turns a pitch into a phase step and also decides between sound
 * and silence, and SelectProcessFunction combines that with the state of the pitch pin.
 */
#include "modules/audio/ug_oscillator_pd.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <typeinfo>

namespace
{
ks::ModuleRegistration oscillatorPdRegistration("Phase Dist Osc", 32822, 32820, nullptr,
                                                &ks::dspFactory<ug_oscillator_pd>,
                                                ModuleFlags::StructureView);

using Breakpoint = ug_oscillator_pd::Breakpoint;

// Each wave's breakpoints {a, b, c}: the first at position 0, the last at position 1.
constexpr Breakpoint kSaw[] = {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}};
constexpr Breakpoint kSquare[] = {{0, 0, 0},           {0, 0, 0.25f},  {0.5f, 0.5f, -0.25f},
                                  {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f}, {1, 1, 0}};
constexpr Breakpoint kPulse[] = {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}};
constexpr Breakpoint kDblSine[] = {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}};
constexpr Breakpoint kSawPulse[] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}};
// In the resonant waves c is the window height and b is not read. The window ends at 0, which
// fades the cosine out before the phase wraps.
constexpr Breakpoint kReso1[] = {{0, 0, 1}, {1, 1, 0}};
constexpr Breakpoint kReso2[] = {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}};
constexpr Breakpoint kReso3[] = {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}};

// The records of a wave; none for a value the lists do not offer.
std::span<const Breakpoint> recordsOf(int wave)
{
    switch (wave)
    {
    case ug_oscillator_pd::WAVE_SAW:
        return kSaw;
    case ug_oscillator_pd::WAVE_SQUARE:
        return kSquare;
    case ug_oscillator_pd::WAVE_PULSE:
        return kPulse;
    case ug_oscillator_pd::WAVE_DBL_SINE:
        return kDblSine;
    case ug_oscillator_pd::WAVE_SAW_PULSE:
        return kSawPulse;
    case ug_oscillator_pd::WAVE_RESO1:
        return kReso1;
    case ug_oscillator_pd::WAVE_RESO2:
        return kReso2;
    case ug_oscillator_pd::WAVE_RESO3:
        return kReso3;
    default:
        return {};
    }
}

// The phase in cycles as a table phase: the low 32 bits of trunc(cycles x 2^32), the product in
// single precision (a resonant wave runs up to 10.7 cycles).
inline uint32_t tablePhase(float cycles)
{
    // Going through int64_t lets phases beyond one cycle wrap: 1.25 cycles give 5368709120, whose
    // low 32 bits are 0x40000000, a quarter cycle. A direct conversion to uint32_t would be
    // undefined there.
    return uint32_t(int64_t(cycles * 4294967296.0f));
}
} // namespace

ug_oscillator_pd::ug_oscillator_pd() = default;
ug_oscillator_pd::~ug_oscillator_pd() = default;

ug_base* ug_oscillator_pd::Create()
{
    return new ug_oscillator_pd;
}

void ug_oscillator_pd::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Pitch", DR_IN, DT_FSAMPLE, u"5",
                                       u"100, 0, 10, 0", 1, u"1 Volt per Octave, 5V = Middle A", &pitch_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Modulation Depth", DR_IN, DT_FSAMPLE, u"5",
                                       u"", 1, u"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%",
                                       &depth_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio Out", DR_OUT, DT_FSAMPLE, u"0", u"",
                                       0, u"", &out_));
    list.push_back(new InterfaceObject(&wave1_, typeid(int16_t), u"Wave1", DR_IN, DT_ENUM, u"0",
                                       u"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", 1,
                                       u"Selects different wave shapes"));
    list.push_back(new InterfaceObject(&wave2_, typeid(int16_t), u"Wave2", DR_IN, DT_ENUM, u"0",
                                       u"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", 1,
                                       u"Selects different wave shapes"));
    list.push_back(new InterfaceObject(&freqScale_, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                                       u"1 Volt/Octave, 1 Volt/kHz ", 0x40000,
                                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

int ug_oscillator_pd::Open()
{
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    const ULookup_Integer* pitchTable = ks::createOscPitchLookup(*this, sampleRate_);
    pitchTable_ = pitchTable ? pitchTable->GetBlock() : nullptr;
    const ks::OscWavetable& cosine = ks::oscillatorBank(ks::BankId::Cosine).front();
    ug_base::Open();
    increment_ = 0;
    cosine_ = cosine.GetBlock();
    bandLimit_ = cosine.highLimit;
    BuildBreakpoints();
    // The one-pole coefficient 2 sin(pi x 7 / rate): about 0.000997 at 44100 Hz.
    const float angle = 6.2831855f * 3.5f / sampleRate_;
    tracker_ = 2.0f * std::sin(angle);
    plugs[PN_OUT]->SetState(sampleClock, ST_RUN);
    SelectProcessFunction();
    return 0;
}

// Besides converting, this may replace the process function, even while ProcessSounding calls it
// for each sample; the running block then finishes as it began. An increment equal to the band
// limit still sounds.
uint32_t ug_oscillator_pd::PitchToIncrement(float pitch)
{
    const uint32_t increment = freqScale_ == 1 ? ks::pitchToIncrementKhz(sampleRate_, pitch)
                                               : ks::pitchToIncrementOctave(pitchTable_, pitch);
    const bool silent = bandLimit_ < increment;
    if (silent != silent_)
    {
        silent_ = silent;
        SelectProcessFunction();
    }
    return increment;
}

void ug_oscillator_pd::BuildBreakpoints()
{
    slot_ = 0;
    segment_ = 0;
    // A "Wave1" the list does not offer plays the saw, such a "Wave2" counts as "None": a slot
    // without records would leave the segment search without its ends.
    const int first = recordsOf(wave1_).empty() ? int(WAVE_SAW) : int(wave1_);
    const int second = recordsOf(wave2_).empty() ? int(WAVE_NONE) : int(wave2_);
    int count = 0;
    int slot = 0;
    for (int wave : {first, second})
    {
        if (wave == WAVE_NONE) continue;
        // The first slot starts at 0, so a later start of 0 can serve as the end mark: saw then
        // square give {0, 3, 0}, while saw alone puts the 0 at index 1.
        slotStart_[size_t(slot)] = count;
        slotResonant_[size_t(slot)] = wave >= WAVE_RESO1;
        for (const Breakpoint& r : recordsOf(wave))
            records_[size_t(count++)] = r;
        ++slot;
    }
    slotStart_[size_t(slot)] = 0;
    slotResonant_[size_t(slot)] = false;
}

void ug_oscillator_pd::SelectProcessFunction()
{
    // A silent oscillator with a streaming pitch has to keep reading the pitch to find its way
    // back; with a static pitch the plug event does that.
    const bool pitchStreams = plugs[PN_PITCH]->state == ST_RUN;
    if (!silent_)
        SetProcessFunction(pitchStreams ? &ug_oscillator_pd::ProcessSounding<true>
                                        : &ug_oscillator_pd::ProcessSounding<false>);
    else
        SetProcessFunction(pitchStreams ? &ug_oscillator_pd::ProcessSilentStreamingPitch
                                        : &ug_oscillator_pd::ProcessSilent);
}

// ---- Process functions ----------------------------------------------------------------------------

template <bool PitchStreams> void ug_oscillator_pd::ProcessSounding(int bufferOffset, int sampleFrames)
{
    float* out = out_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* depth = depth_ + bufferOffset;
    const float* e = cosine_;
    const Breakpoint* r = records_.data();
    uint32_t phase = phase_;
    uint32_t increment = increment_;
    int slot = slot_;
    int k = segment_;
    bool resonant = slotResonant_[size_t(slot)];
    float dc = dc_;
    const float t = tracker_;

    for (int i = 0; i < sampleFrames; ++i)
    {
        // The cap keeps neighbouring knees apart: at depth 1 the saw's knee would fall on position
        // 0 and the square's sweeps would have no width.
        float d = depth[i];
        if (!(d > 0.0f))
            d = 0.0f; // NaN too
        else if (d > kMaxDepth)
            d = kMaxDepth;
        // The top 23 phase bits become the mantissa of a float in [1, 2), so f is in [0, 1): phase
        // 0x40000000 gives 1.25 - 1 = 0.25. Since f stays below 1, the upward search stops at the
        // last record.
        const float f = std::bit_cast<float>((phase >> 9) | 0x3F800000u) - 1.0f;

        float n;
        if (resonant)
        {
            // Goes on from the segment of the previous sample. The <= also steps over segments of
            // no width, so the slope's divisor is above zero.
            while (r[k + 1].a <= f)
                ++k;
            while (r[k].a > f)
                --k;
            const float x0 = r[k].a;
            const float slope = (r[k + 1].c - r[k].c) / (r[k + 1].a - x0);
            const float window = r[k].c + slope * (f - x0);
            const float m = ks::readWavetable(e, tablePhase(f * (10.0f * d + 1.0f)));
            // Blends from 0.5 at window 0 to the plain cosine at window 1. Reso1 at f = 0.25 has
            // window 0.75, so n = 0.125 + 0.75 m.
            n = 0.5f - 0.5f * window + window * m;
        }
        else
        {
            while (r[k + 1].a + d * r[k + 1].c <= f)
                ++k;
            // Depth may have moved a knee past the phase since the last sample, so the search also
            // goes back; it stops at the slot's first record, which stays at 0.
            while (r[k].a + d * r[k].c > f)
                --k;
            const float x0 = r[k].a + d * r[k].c;
            const float x1 = r[k + 1].a + d * r[k + 1].c;
            const float slope = (r[k + 1].b - r[k].b) / (x1 - x0);
            // For the saw at depth 0.5 the knee is at 0.25: f = 0.125 reads the cosine at 0.25
            // cycles and f = 0.625 at 0.75.
            n = ks::readWavetable(e, tablePhase(r[k].b + slope * (f - x0)));
        }
        out[i] = n - dc;
        dc = dc + t * (n - dc);

        if constexpr (PitchStreams) increment = PitchToIncrement(pitch[i]);
        const uint32_t next = phase + increment;
        if (next < phase)
        {
            // A new cycle: the next wave, or the first again after the last.
            ++slot;
            if (slotStart_[size_t(slot)] == 0) slot = 0;
            k = slotStart_[size_t(slot)];
            resonant = slotResonant_[size_t(slot)];
        }
        phase = next;
    }
    // The increment is not stored: a streaming pitch renews it for each sample, and
    // OnPlugStateChange sets increment_ when the pitch turns static.
    phase_ = phase;
    slot_ = slot;
    segment_ = k;
    dc_ = dc;
}

void ug_oscillator_pd::ProcessSilent(int bufferOffset, int sampleFrames)
{
    std::fill_n(out_ + bufferOffset, sampleFrames, 0.0f);
}

void ug_oscillator_pd::ProcessSilentStreamingPitch(int bufferOffset, int sampleFrames)
{
    // Only the first pitch sample of the call is looked at, and the call stays silent to its end
    // even if the pitch is back in range.
    if (sampleFrames > 0) PitchToIncrement(pitch_[bufferOffset]);
    std::fill_n(out_ + bufferOffset, sampleFrames, 0.0f);
}

// ---- Events ---------------------------------------------------------------------------------------

void ug_oscillator_pd::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    if ((pin == PN_PITCH || pin == PN_FREQ_SCALE) && state == ST_STATIC)
        increment_ = PitchToIncrement(plugs[PN_PITCH]->GetValueAtPosition());
    if (pin == PN_WAVE1 || pin == PN_WAVE2) BuildBreakpoints();
    // Needed for pitch events even when silent_ is unchanged, since the pin may have started or
    // stopped streaming.
    SelectProcessFunction();
}
