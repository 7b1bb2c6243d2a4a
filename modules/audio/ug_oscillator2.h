#pragma once
// ug_oscillator2 ("Oscillator"): the main tone source.
//
// Plays a band-limited sine, saw, ramp, triangle or pulse from the shared wavetables, or white or
// pink noise, at a pitch in volts (1 V/octave with 5 V = 440 Hz, or 1 V/kHz; a sample of 1.0 is
// 10 V). Hard sync restarts the cycle at the sub-sample position of each rising zero crossing; phase
// modulation offsets the phase. A change of table (the pitch moved to another band) is crossfaded
// over 20 samples, a sync restart over 4. Audio thread only; the output streams from the first
// block on and the module never sleeps.

#include "engine/ug_base.h"
#include "modules/audio/OscillatorWavetables.h"

#include <atomic>

class ug_oscillator2 : public ug_base
{
public:
    enum Pin
    {
        PN_PITCH,
        PN_PULSE_WIDTH,
        PN_WAVEFORM,
        PN_OUT,
        PN_SYNC,
        PN_PHASE_MOD,
        PN_FREQ_SCALE,
        PN_PM_DEPTH,
        PN_SMOOTH,
        PN_SYNC_XFADE,
    };
    enum Waveform : int16_t
    {
        WS_SINE,
        WS_SAW,
        WS_RAMP,
        WS_TRIANGLE,
        WS_PULSE,
        WS_WHITE_NOISE,
        WS_PINK_NOISE,
    };

    ug_oscillator2();
    ~ug_oscillator2() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    /// A voice that starts again plays from the start of the cycle, as after Open.
    void Restart() override;

    /// The phase increment of a pitch sample under the present "Freq Scale" setting.
    uint32_t PitchToIncrement(float pitch) const;

    /// The process-wide noise generator state (all oscillators draw from one sequence).
    static uint32_t NoiseState() { return noiseState_.load(std::memory_order_relaxed); }

    // Read-outs for tests and meters.
    uint32_t Phase() const { return phase_; }
    const ks::OscWavetable* CurrentTable() const { return current_; }
    const ks::OscWavetable* TargetTable() const { return target_; }

private:
    void StartOutput();
    void StartCycle();
    /// The bank a waveform reads (the noises keep the sine's).
    static ks::BankId BankOf(int waveform, bool smoothPeaks);
    void SelectBank();
    void SelectTable(uint32_t increment);
    void SelectProcessFunction();
    int64_t PhaseModDelta(float phaseMod, float depth);
    void SyncReset(float phaseMod, float depth, uint32_t start);
    int Waveform() const;

    template <int Group, bool PitchStreams, bool PhaseModStreams, bool WidthStreams>
    void ProcessWave(int bufferOffset, int sampleFrames);
    void ProcessWhiteNoise(int bufferOffset, int sampleFrames);
    void ProcessPinkNoise(int bufferOffset, int sampleFrames);
    void ProcessTableCrossfade(int bufferOffset, int sampleFrames);
    void ProcessSync(int bufferOffset, int sampleFrames);
    void ProcessSyncCrossfade(int bufferOffset, int sampleFrames);
    void RenderSyncPiece(int bufferOffset, int sampleFrames);

    using Function = void (ug_oscillator2::*)(int, int);

    // Bound to pins.
    float* pitch_ = nullptr;
    float* pulseWidth_ = nullptr;
    float* out_ = nullptr;
    float* sync_ = nullptr;
    float* phaseMod_ = nullptr;
    float* pmDepth_ = nullptr;
    int16_t waveform_ = WS_SINE;
    int16_t freqScale_ = 0;
    bool smoothPeaks_ = true;
    bool syncCrossfade_ = true;

    uint32_t phase_ = 0;
    uint32_t increment_ = 0;
    const ks::WavetableBank* bank_ = nullptr;
    const ks::OscWavetable* current_ = nullptr;
    const ks::OscWavetable* target_ = nullptr;
    const float* entries_ = nullptr;
    uint32_t targetLow_ = 0;
    uint32_t targetHigh_ = 0;
    int tableFade_ = 0;
    int syncFade_ = 0;
    float tableFadeWeight_ = 1.0f; // the old wave's weight before the next sample of a fade
    float syncFadeWeight_ = 1.0f;
    int32_t syncJump_ = 0;
    int64_t pmOffset_ = 0;
    uint32_t pulseOffset_ = 0;
    bool syncLow_ = false;
    float lastSync_ = 0.0f;
    float b0_ = 0, b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, b5_ = 0;
    Function base_ = nullptr;
    Function inner_ = nullptr;
    const int32_t* pitchTable_ = nullptr;
    float sampleRate_ = 44100.0f;

    static std::atomic<uint32_t> noiseState_;

    CString ClassName() const override { return "ug_oscillator2"; }
};

[[gnu::always_inline]] inline uint32_t ug_oscillator2::PitchToIncrement(float pitch) const
{
    if (freqScale_ == 1) return ks::pitchToIncrementKhz(sampleRate_, pitch);
    return ks::pitchToIncrementOctave(pitchTable_, pitch);
}
