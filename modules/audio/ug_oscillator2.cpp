/*
 * Turns pitch, phase modulation and sync inputs into samples by running a 32-bit phase through
 * wavetables, or draws noise. OnPlugStateChange brings phase, bank and table up to date, then
 * SelectProcessFunction picks the renderer for the inputs that stream. Renderers nest: ProcessSync
 * cuts a run at restarts, the two crossfades render a stretch twice and mix, and ProcessWave does
 * the reading. They share phase_, pmOffset_, entries_ and the fade counters, so a crossfade must
 * rewind phase_ and pmOffset_ between its passes. Open comes first, since it fetches the pitch
 * table.
 */
#include "modules/audio/ug_oscillator2.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration oscillator2Registration("Oscillator", 32819, 32820, nullptr,
                                               &ks::dspFactory<ug_oscillator2>, ModuleFlags::StructureView);

// One cycle spans the full range of a 32-bit phase, so unsigned wrap-around is the wrap of the
// cycle and needs no test.
constexpr float kTwoPow32 = 4294967296.0f;
// The fade lengths belong to the weight steps in the crossfades: a fade of n samples steps by
// 1/(n+1), so 20 goes with 0.047619049 (1/21) and 4 with 0.2 (1/5). Change them together.
constexpr int kTableFadeSamples = 20;
constexpr int kSyncFadeSamples = 4;

// Waveforms grouped by what is done with the table reading: used as it is, negated (ramp, from the
// saw), or the difference of two saw readings (pulse).
enum Group
{
    G_PLAIN, // sine, saw, triangle
    G_RAMP,
    G_PULSE,
};

uint32_t pulseOffsetOf(float width)
{
    // NaN falls to the low limit.
    const float w = width > -0.99f ? (width < 0.99f ? width : 0.99f) : -0.99f;
    // Width 0 gives 2^31, half a cycle and so a square wave; 0.99 gives about 0.005 of a cycle.
    // The limit at -0.99 keeps the result below 2^32, which the cast to 32 bits could not hold.
    return uint32_t((1.0f - w) * 2147483648.0);
}

// pm * depth * 2^32 with the product in single precision, as the offset the phase is moved by.
float phaseModOffset(float phaseMod, float depth)
{
    // A modulation of 0.5 (5 V) at depth 0.5 gives 0.25 * 2^32 = 2^30, a quarter of a cycle.
    const float product = phaseMod * depth;
    return product * kTwoPow32;
}
/// Whether input `p` keeps one value for the whole run, and that value: nothing feeds it (the value
/// stands in `member`), or only the hidden default the container's IO module carries. A parameter
/// pin follows the patch, which may change.
template <typename T> bool fixedValue(const UPlug& p, T member, T& value)
{
    if (p.flags & PF_PARAMETER) return false;
    if (p.connectors.empty())
    {
        value = member;
        return true;
    }
    // With several connections no single source holds the value, so the pin counts as one that can
    // change.
    if (p.connectors.size() != 1) return false;
    const UPlug* from = p.connectors[0]->from;
    if (from->twin || !from->storage || !from->owner || !(from->owner->flags & UGF_IO_MOD)) return false;
    // T must be the type the pin's storage really has: int16_t for an enum pin, bool for a switch.
    value = *static_cast<const T*>(from->storage);
    return true;
}
} // namespace

// A noise run loads this once, works on a local copy and stores it at the end, so the next run, of
// whichever oscillator, carries on the same sequence.
std::atomic<uint32_t> ug_oscillator2::noiseState_{0};

ug_oscillator2::ug_oscillator2() = default;
ug_oscillator2::~ug_oscillator2() = default;

ug_base* ug_oscillator2::Create()
{
    return new ug_oscillator2;
}

void ug_oscillator2::ListInterface(InterfaceObjectArray& list)
{
    // The pins must be pushed in the order of the Pin enumeration, because the rest of the code
    // finds them as plugs[PN_...]. Audio pins pass the address of a buffer pointer as the last
    // argument; enum and bool pins pass the address of their member as the first.
    auto audio = [&](const char16_t* name, int32_t direction, const char16_t* def, const char16_t* range,
                     uint32_t flags, const char16_t* hint, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, direction, DT_FSAMPLE, def, range,
                                           flags, hint, member));
    };
    audio(u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", 1, u"1 Volt per Octave, 5V = Middle A", &pitch_);
    audio(u"Pulse Width", DR_IN, u"5", u"", 1, u"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%",
          &pulseWidth_);
    // The order of the names gives the numbers of the Waveform enumeration, so default 1 is the
    // saw.
    list.push_back(new InterfaceObject(&waveform_, typeid(int16_t), u"Waveform", DR_IN, DT_ENUM, u"1",
                                       u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", 1,
                                       u"Selects different wave shapes"));
    audio(u"Audio Out", DR_OUT, u"0", u"", 0, u"", &out_);
    audio(
        u"Sync", DR_IN, u"0", u"100, 0, 5, -5", 1,
        u"Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound.",
        &sync_);
    audio(u"Phase Mod", DR_IN, u"0", u"100, 0, 10, 0", 1,
          u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on "
          u"Pulse "
          u"waveform.",
          &phaseMod_);
    list.push_back(new InterfaceObject(&freqScale_, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                                       u"1 Volt/Octave, 1 Volt/kHz ", 0x40000,
                                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
    audio(u"PM Depth", DR_IN, u"5", u"100, 0, 10, 0", 1, u"Varies the phase modulation depth (0 to 10 Volts)",
          &pmDepth_);
    list.push_back(new InterfaceObject(
        &smoothPeaks_, typeid(bool), u"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, u"1", u"", 0x40000,
        u"Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though."));
    list.push_back(new InterfaceObject(
        &syncCrossfade_, typeid(bool), u"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, u"1", u"", 0x40000,
        u"Reduces Alias noise when Syncing at Audio rates. Can be disabled to provide "
        u"precise note-on phase sync (usefull for phase modulation patches)"));
}

int ug_oscillator2::Open()
{
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    const ULookup_Integer* pitchTable = ks::createOscPitchLookup(*this, sampleRate_);
    pitchTable_ = pitchTable ? pitchTable->GetBlock() : nullptr;
    // The banks this oscillator may read are built now, not when the audio thread first asks: all of
    // them when the waveform can change while it runs, else the one it plays.
    int16_t wave = 0;
    bool smooth = false;
    if (fixedValue(*plugs[PN_WAVEFORM], waveform_, wave) &&
        fixedValue(*plugs[PN_SMOOTH], smoothPeaks_, smooth))
    {
        ks::oscillatorBank(BankOf(wave, smooth));
    }
    else
    {
        // These four are all that BankOf can return; a bank added there has to be added here too.
        for (ks::BankId id :
             {ks::BankId::Sine, ks::BankId::SmoothedSaw, ks::BankId::Saw, ks::BankId::Triangle})
            ks::oscillatorBank(id);
    }
    // Until the inputs arrive the oscillator reads silence rather than nothing.
    current_ = target_ = &ks::silentWavetable();
    entries_ = current_->GetBlock();
    ug_base::Open();
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_oscillator2::StartOutput));
    return 0;
}

void ug_oscillator2::StartOutput()
{
    plugs[PN_OUT]->SetState(sampleClock, ST_RUN);
    StartCycle();
}

void ug_oscillator2::StartCycle()
{
    // phase_ holds the phase with the modulation already subtracted, and pmOffset_ remembers how
    // much that was, so later changes move the phase by the difference alone. An offset of 2^30
    // starts the cycle at 2^32 - 2^30, three quarters through; whole cycles drop out in the cast.
    pmOffset_ = ks::saturateToInt64(
        phaseModOffset(plugs[PN_PHASE_MOD]->GetValueAtPosition(), plugs[PN_PM_DEPTH]->GetValueAtPosition()));
    phase_ = uint32_t(-pmOffset_);
    // Taking the present side of zero here keeps a sync input that is already high from counting
    // as a crossing in the first run.
    syncLow_ = plugs[PN_SYNC]->GetValueAtPosition() <= 0.0f;
}

void ug_oscillator2::Restart()
{
    StartCycle();
    syncFade_ = 0;
    b0_ = b1_ = b2_ = b3_ = b4_ = b5_ = 0.0f;
    if (bank_)
    {
        // The voice is silent: the table of the present pitch is taken at once, without a fade
        // (one that was under way when the voice fell asleep included).
        tableFade_ = 0;
        // SelectTable returns at once during a fade, hence the reset before it; it then starts a
        // fade of its own, which the second reset cancels. Afterwards SelectProcessFunction must
        // run again, because SelectTable had put the crossfade in place.
        SelectTable(PitchToIncrement(plugs[PN_PITCH]->GetValueAtPosition()));
        tableFade_ = 0;
        current_ = target_;
        entries_ = current_->GetBlock();
    }
    SelectProcessFunction();
}

int ug_oscillator2::Waveform() const
{
    // Values the enumeration does not offer play the sine.
    return waveform_ >= WS_SINE && waveform_ <= WS_PINK_NOISE ? int(waveform_) : int(WS_SINE);
}

// ---- Process functions ----------------------------------------------------------------------------

template <int G, bool PitchStreams, bool PhaseModStreams, bool WidthStreams>
void ug_oscillator2::ProcessWave(int bufferOffset, int sampleFrames)
{
    // Pitch, modulation and width are followed per sample only where the template says they
    // stream; otherwise the values prepared by the event code are used.
    float* out = out_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* pm = phaseMod_ + bufferOffset;
    const float* depth = pmDepth_ + bufferOffset;
    const float* width = pulseWidth_ + bufferOffset;
    uint32_t increment = increment_;
    if constexpr (PitchStreams)
    {
        // The table is checked once per call, at the first pitch sample. If the band has changed,
        // SelectTable only arms the fade: entries_ still points to the old table, which serves
        // this whole piece.
        if (sampleFrames > 0) SelectTable(PitchToIncrement(pitch[0]));
    }
    const float* e = entries_;
    uint32_t phase = phase_;
    int64_t pmOffset = pmOffset_;
    uint32_t pulseOffset = pulseOffset_;

    int i = 0;
    if constexpr (!PitchStreams && !PhaseModStreams && !WidthStreams)
    {
        // A steady pitch: four phases per step, each sample read as the loop below reads it.
        ks::Phase4 p = ks::Phase4::ramp(phase, increment);
        const ks::Phase4 step = ks::Phase4::splat(increment * 4u);
        [[maybe_unused]] const ks::Phase4 offset = ks::Phase4::splat(pulseOffset);
        // Follows lane 0 of p as a plain integer, for the reader calls and to hand the phase over
        // to the single-sample loop. With 10 frames, two steps cover 8 and that loop does the last
        // 2.
        uint32_t first = phase; // the first lane of p
        for (; i + 4 <= sampleFrames; i += 4)
        {
            if constexpr (G == G_PULSE)
                (ks::readWavetable4(e, p - offset, first - pulseOffset, increment) -
                 ks::readWavetable4(e, p, first, increment))
                    .store(out + i);
            else if constexpr (G == G_RAMP)
                ks::readWavetable4(e, p, first, increment).negated().store(out + i);
            else
                ks::readWavetable4(e, p, first, increment).store(out + i);
            p = p + step;
            first += increment * 4u;
        }
        phase = first;
    }
    for (; i < sampleFrames; ++i)
    {
        if constexpr (G == G_PULSE)
        {
            if constexpr (WidthStreams) pulseOffset = pulseOffsetOf(width[i]);
            // The slopes of the two saws cancel and leave two levels, switching where either saw
            // jumps.
            out[i] = ks::readWavetable(e, phase - pulseOffset) - ks::readWavetable(e, phase);
        }
        else if constexpr (G == G_RAMP)
        {
            out[i] = -ks::readWavetable(e, phase);
        }
        else
        {
            out[i] = ks::readWavetable(e, phase);
        }

        // The phase moves after the sample is read, so pitch[i] and pm[i] take effect at sample i
        // + 1.
        if constexpr (PitchStreams) increment = PitchToIncrement(pitch[i]);
        phase += increment;
        if constexpr (PhaseModStreams)
        {
            const float o = phaseModOffset(pm[i], depth[i]);
            // Same calculation as PhaseModDelta, on local copies. A negative difference wraps to
            // the equivalent step modulo one cycle.
            phase += uint32_t(ks::saturateToInt64(std::nearbyint(double(pmOffset) - double(o))));
            pmOffset = ks::saturateToInt64(o);
        }
    }
    phase_ = phase;
    pmOffset_ = pmOffset;
    pulseOffset_ = pulseOffset;
}

void ug_oscillator2::ProcessWhiteNoise(int bufferOffset, int sampleFrames)
{
    float* out = out_ + bufferOffset;
    uint32_t state = noiseState_.load(std::memory_order_relaxed);
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = ks::whiteNoise(state);
    noiseState_.store(state, std::memory_order_relaxed);
}

void ug_oscillator2::ProcessPinkNoise(int bufferOffset, int sampleFrames)
{
    float* out = out_ + bufferOffset;
    uint32_t state = noiseState_.load(std::memory_order_relaxed);
    float b0 = b0_, b1 = b1_, b2 = b2_, b3 = b3_, b4 = b4_, b5 = b5_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        // One white sample feeds six one-pole low-passes with ever shorter memory (0.997 down to
        // 0.25); their sum approximates the pink slope of about 3 dB per octave.
        const float a = ks::whiteNoise(state);
        b0 = 0.997f * b0 + 0.029591f * a;
        b1 = 0.985f * b1 + 0.032534f * a;
        b2 = 0.95f * b2 + 0.048056f * a;
        b3 = 0.85f * b3 + 0.090579f * a;
        b4 = 0.62f * b4 + 0.10899f * a;
        b5 = 0.25f * b5 + 0.255784f * a;
        out[i] = b5 + (b4 + (b1 + b0 + b2 + b3));
    }
    b0_ = b0, b1_ = b1, b2_ = b2, b3_ = b3, b4_ = b4, b5_ = b5;
    noiseState_.store(state, std::memory_order_relaxed);
}

void ug_oscillator2::ProcessTableCrossfade(int bufferOffset, int sampleFrames)
{
    // n never exceeds the 20 samples of the buffer, since tableFade_ starts at kTableFadeSamples
    // and only falls.
    const int n = std::min(sampleFrames, tableFade_);
    float old[kTableFadeSamples];
    const uint32_t phase = phase_;
    const int64_t pmOffset = pmOffset_;
    const ks::OscWavetable* oldTable = current_;

    // Old table first, then the same stretch with the new one. tableFade_ is lowered only after
    // both passes: while it is positive, a SelectTable call inside base_ returns early and leaves
    // entries_ alone.
    entries_ = oldTable->GetBlock();
    (this->*base_)(bufferOffset, n);
    float* out = out_ + bufferOffset;
    std::copy(out, out + n, old);

    phase_ = phase;
    pmOffset_ = pmOffset;
    current_ = target_;
    entries_ = current_->GetBlock();
    (this->*base_)(bufferOffset, n);

    // The old table's weight carries on from the previous piece, so that a fade split over pieces
    // mixes exactly as one that is not.
    float x = tableFadeWeight_;
    for (int i = 0; i < n; ++i)
    {
        // The first sample mixes 20/21 old with 1/21 new, the twentieth 1/21 old with 20/21 new,
        // so neither end repeats a pure table.
        x -= 0.047619049f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    tableFadeWeight_ = x;
    tableFade_ -= n;
    if (tableFade_ > 0)
    {
        // The fade goes on in the next piece, which must find the old table in current_ again.
        current_ = oldTable;
        return;
    }

    // The fade is over and the new table stays. A change of table that fell due meanwhile starts
    // at the next sample, not at the next piece: where pieces end must not move it.
    SelectTable(PitchToIncrement(pitch_[bufferOffset + n - 1]));
    // Needed even when SelectTable changed nothing, to take the finished crossfade out of use.
    SelectProcessFunction();
    if (sampleFrames == n) return;
    if (tableFade_ > 0)
        ProcessTableCrossfade(bufferOffset + n, sampleFrames - n);
    else
        (this->*base_)(bufferOffset + n, sampleFrames - n);
}

void ug_oscillator2::RenderSyncPiece(int bufferOffset, int sampleFrames)
{
    // Pieces end at restarts, so a restart during a fade cuts it short and SyncReset begins a new
    // one.
    if (syncFade_ > 0)
        ProcessSyncCrossfade(bufferOffset, sampleFrames);
    else
        (this->*inner_)(bufferOffset, sampleFrames);
}

void ug_oscillator2::ProcessSync(int bufferOffset, int sampleFrames)
{
    const float* sync = sync_;
    const int end = bufferOffset + sampleFrames;
    int from = bufferOffset;
    int i = bufferOffset;
    for (;;)
    {
        // Runs up to the first sample on the other side of zero; zero itself counts as low.
        while (i < end && (sync[i] <= 0.0f) == syncLow_)
            ++i;
        if (i > from)
        {
            // Everything before the crossing is rendered first, because SyncReset needs phase_ as
            // it stands at sample i.
            RenderSyncPiece(from, i - from);
            from = i;
        }
        if (i >= end) break;
        syncLow_ = !syncLow_;
        if (syncLow_) continue; // a falling crossing only arms the next restart

        const float s = sync[i];
        // A crossing on the first sample needs the one before it, which lastSync_ keeps from the
        // previous ProcessSync run.
        const float s0 = i == bufferOffset ? lastSync_ : sync[i - 1];
        // increment_ is not kept up to date while the pitch streams, so the step is worked out
        // from the pitch sample itself.
        const uint32_t increment = PitchToIncrement(pitch_[i]);
        // The part of a sample that has passed since the line between the two samples crossed
        // zero. From -0.1 to 0.3 it is 0.3 / 0.4 = 0.75, so the new cycle starts 0.75 of a step
        // in.
        const float ratio = s / (s - s0);
        SyncReset(phaseMod_[i], pmDepth_[i], ks::saturateToUint32(double(increment) * double(ratio)));
    }
    if (sampleFrames > 0) lastSync_ = sync[end - 1];
    // When sync has stopped streaming, this renderer stays until the last fade has run out and
    // only then gives way.
    if (syncFade_ <= 0 && plugs[PN_SYNC]->state != ST_RUN) SelectProcessFunction();
}

void ug_oscillator2::ProcessSyncCrossfade(int bufferOffset, int sampleFrames)
{
    const int n = std::min(sampleFrames, syncFade_);
    float old[kSyncFadeSamples];
    const uint32_t phase = phase_;
    const int64_t pmOffset = pmOffset_;

    // The old wave is found again by adding the distance it was ahead at the restart. Both waves
    // advance by the same steps, so the distance also holds when the fade is split over pieces.
    phase_ = phase + uint32_t(syncJump_);
    (this->*inner_)(bufferOffset, n);
    float* out = out_ + bufferOffset;
    std::copy(out, out + n, old);

    phase_ = phase;
    pmOffset_ = pmOffset;
    (this->*inner_)(bufferOffset, n);

    float x = syncFadeWeight_;
    for (int i = 0; i < n; ++i)
    {
        // The old wave's weights are 0.8, 0.6, 0.4 and 0.2.
        x -= 0.2f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    syncFadeWeight_ = x;
    syncFade_ -= n;
    if (sampleFrames > n) (this->*inner_)(bufferOffset + n, sampleFrames - n);
}

// ---- Selection ------------------------------------------------------------------------------------

ks::BankId ug_oscillator2::BankOf(int waveform, bool smoothPeaks)
{
    // Ramp and pulse are made from saw tables, so smoothing applies to them as well; sine and
    // triangle have one bank each.
    switch (waveform)
    {
    case WS_TRIANGLE:
        return ks::BankId::Triangle;
    case WS_SAW:
    case WS_RAMP:
    case WS_PULSE:
        return smoothPeaks ? ks::BankId::SmoothedSaw : ks::BankId::Saw;
    default: // the sine, and the noises (which keep a table only to have one)
        return ks::BankId::Sine;
    }
}

void ug_oscillator2::SelectBank()
{
    const int wave = Waveform();
    const ks::WavetableBank& bank = ks::oscillatorBank(BankOf(wave, smoothPeaks_));
    // For the noises bank_ is null, which stops SelectTable from searching or fading, while
    // current_ still points to a real table.
    bank_ = wave < WS_WHITE_NOISE ? &bank : nullptr;
    // An empty band makes the next SelectTable search the new bank. If a fade is still running,
    // that call returns early, and the search happens when the fade ends.
    targetLow_ = targetHigh_ = 0xFFFFFFFFu;
    if (bank_)
    {
        current_ = target_ = &bank_->front();
        increment_ = PitchToIncrement(plugs[PN_PITCH]->GetValueAtPosition());
        SelectTable(increment_);
    }
    else
    {
        current_ = target_ = &bank.front();
        increment_ = 0;
        SelectTable(0);
    }
}

void ug_oscillator2::SelectTable(uint32_t increment)
{
    // A fade in progress is not redirected; ProcessTableCrossfade asks again at its end.
    if (tableFade_ > 0) return;
    if (increment >= targetLow_ && increment <= targetHigh_) return;
    if (bank_ && target_)
    {
        target_ = ks::findBankTable(*bank_, increment);
        // Must be set before SelectProcessFunction, which chooses the crossfade by tableFade_ > 0.
        tableFade_ = kTableFadeSamples;
        tableFadeWeight_ = 1.0f;
        SelectProcessFunction();
        targetLow_ = target_->lowLimit;
        targetHigh_ = target_->highLimit;
    }
    entries_ = current_->GetBlock();
}

void ug_oscillator2::SelectProcessFunction()
{
    const int wave = Waveform();
    if (wave == WS_WHITE_NOISE)
    {
        SetProcessFunction(&ug_oscillator2::ProcessWhiteNoise);
        return;
    }
    if (wave == WS_PINK_NOISE)
    {
        SetProcessFunction(&ug_oscillator2::ProcessPinkNoise);
        return;
    }
    const bool pitchStreams = plugs[PN_PITCH]->state == ST_RUN;
    const bool pmStreams = plugs[PN_PHASE_MOD]->state == ST_RUN;
    const bool widthStreams = plugs[PN_PULSE_WIDTH]->state == ST_RUN;
    // A steady width is converted once here; a streaming one is converted per sample in
    // ProcessWave.
    if (wave == WS_PULSE && !widthStreams)
        pulseOffset_ = pulseOffsetOf(plugs[PN_PULSE_WIDTH]->GetValueAtPosition());

    using O = ug_oscillator2;
    static constexpr Function plain[4] = {
        &O::ProcessWave<G_PLAIN, false, false, false>, &O::ProcessWave<G_PLAIN, true, false, false>,
        &O::ProcessWave<G_PLAIN, false, true, false>, &O::ProcessWave<G_PLAIN, true, true, false>};
    static constexpr Function ramp[4] = {
        &O::ProcessWave<G_RAMP, false, false, false>, &O::ProcessWave<G_RAMP, true, false, false>,
        &O::ProcessWave<G_RAMP, false, true, false>, &O::ProcessWave<G_RAMP, true, true, false>};
    static constexpr Function pulse[8] = {
        &O::ProcessWave<G_PULSE, false, false, false>, &O::ProcessWave<G_PULSE, true, false, false>,
        &O::ProcessWave<G_PULSE, false, true, false>,  &O::ProcessWave<G_PULSE, true, true, false>,
        &O::ProcessWave<G_PULSE, false, false, true>,  &O::ProcessWave<G_PULSE, true, false, true>,
        &O::ProcessWave<G_PULSE, false, true, true>,   &O::ProcessWave<G_PULSE, true, true, true>};
    // Bit 0 is pitch, bit 1 phase modulation, and for the pulse bit 2 is width, matching the order
    // of the arrays. A pulse with streaming pitch and width takes entry 1 + 4 = 5.
    const int variant = (pitchStreams ? 1 : 0) + (pmStreams ? 2 : 0);
    Function f;
    if (wave == WS_PULSE)
        f = pulse[variant + (widthStreams ? 4 : 0)];
    else if (wave == WS_RAMP)
        f = ramp[variant];
    else
        f = plain[variant];
    // base_ is the plain renderer that the table crossfade calls; inner_ is what the sync
    // renderers call, either base_ or the table crossfade.
    base_ = inner_ = f;
    SetProcessFunction(f);

    // A sync fade under way keeps ProcessSync in place even if the input no longer streams, since
    // nothing else would finish it.
    if (plugs[PN_SYNC]->state != ST_RUN && syncFade_ <= 0)
    {
        if (tableFade_ > 0) SetProcessFunction(&ug_oscillator2::ProcessTableCrossfade);
    }
    else
    {
        SetProcessFunction(&ug_oscillator2::ProcessSync);
        if (tableFade_ > 0) inner_ = &ug_oscillator2::ProcessTableCrossfade;
    }
}

int64_t ug_oscillator2::PhaseModDelta(float phaseMod, float depth)
{
    // If the offset falls from 2^30 to 2^29 the phase moves forward by 2^29. pmOffset_ is replaced
    // only after the difference is taken.
    const float o = phaseModOffset(phaseMod, depth);
    const int64_t delta = ks::saturateToInt64(std::nearbyint(double(pmOffset_) - double(o)));
    pmOffset_ = ks::saturateToInt64(o);
    return delta;
}

void ug_oscillator2::SyncReset(float phaseMod, float depth, uint32_t start)
{
    const int64_t o = ks::saturateToInt64(phaseModOffset(phaseMod, depth));
    const uint32_t newPhase = start - uint32_t(o);
    // Taken before phase_ is overwritten: how far the old wave is ahead of the new, modulo one
    // cycle.
    syncJump_ = int32_t(phase_ - newPhase);
    pmOffset_ = o;
    phase_ = newPhase;
    // Without the crossfade the wave jumps at once to the new phase.
    if (syncCrossfade_)
    {
        syncFade_ = kSyncFadeSamples;
        syncFadeWeight_ = 1.0f;
    }
}

// ---- Events ---------------------------------------------------------------------------------------

void ug_oscillator2::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    // While modulation streams, ProcessWave applies it; here the phase makes the one remaining
    // step to the value that now stands.
    if (pin == PN_PHASE_MOD && state == ST_STATIC)
        phase_ += uint32_t(PhaseModDelta(plugs[PN_PHASE_MOD]->GetValueAtPosition(),
                                         plugs[PN_PM_DEPTH]->GetValueAtPosition()));
    if (pin == PN_SYNC && state == ST_STATIC)
    {
        const bool low = plugs[PN_SYNC]->GetValueAtPosition() <= 0.0f;
        if (low != syncLow_)
        {
            // A step between steady values has no position between samples, so a rising one
            // restarts the cycle at exactly 0.
            syncLow_ = low;
            if (!low)
                SyncReset(plugs[PN_PHASE_MOD]->GetValueAtPosition(), plugs[PN_PM_DEPTH]->GetValueAtPosition(),
                          0);
        }
    }
    // A change of scale alters the step although the pitch stays the same. A streaming pitch is
    // left to ProcessWave, and the noises need no step.
    if ((pin == PN_PITCH || pin == PN_FREQ_SCALE) && state == ST_STATIC && Waveform() < WS_WHITE_NOISE)
    {
        increment_ = PitchToIncrement(plugs[PN_PITCH]->GetValueAtPosition());
        SelectTable(increment_);
    }
    if (pin == PN_WAVEFORM || pin == PN_SMOOTH) SelectBank();
    // Comes last, because the steps above may have started a sync or table fade or changed the
    // waveform, and the choice depends on them.
    SelectProcessFunction();
}
