#pragma once
// ug_oscillator_pd ("Phase Dist Osc"): a phase-distortion oscillator.
//
// Reads the shared cosine table through a phase bent by a piecewise-linear curve whose knees move
// with "Modulation Depth" (0 to 9.7 V; 1.0 = 10 V), turning the cosine into saw-, square- or
// pulse-like waves; the resonant waves read the cosine at 10 x depth + 1 times the phase under a
// window that restarts every cycle. "Wave1" and "Wave2" alternate cycle by cycle ("Wave2" "None":
// "Wave1" every cycle). A DC tracker of about 7 Hz takes the offset off the output. A pitch whose
// fundamental is above 0.445449 x the sample rate is silent and resumes at the phase it stopped at.
// Audio thread only; the output streams from the start and the module never sleeps.

#include "engine/ug_base.h"
#include "modules/audio/OscillatorWavetables.h"

#include <array>

class ug_oscillator_pd : public ug_base
{
public:
    enum Pin
    {
        PN_PITCH,
        PN_DEPTH,
        PN_OUT,
        PN_WAVE1,
        PN_WAVE2,
        PN_FREQ_SCALE,
    };
    enum Wave : int16_t
    {
        WAVE_NONE = -1, // "Wave2" only
        WAVE_SAW,
        WAVE_SQUARE,
        WAVE_PULSE,
        WAVE_DBL_SINE,
        WAVE_SAW_PULSE,
        WAVE_RESO1,
        WAVE_RESO2,
        WAVE_RESO3,
    };

    /// A breakpoint: for a phase wave input position a + D x c and output phase b (cycles); for a
    /// resonant wave position a and window value c.
    struct Breakpoint
    {
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        bool operator==(const Breakpoint&) const = default;
    };
    static constexpr int kMaxBreakpoints = 18;
    static constexpr float kMaxDepth = 0.97f;

    ug_oscillator_pd();
    ~ug_oscillator_pd() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// The phase increment of a pitch sample under "Freq Scale"; switches to or from the silent
    /// process functions when the increment crosses the cosine table's band limit.
    uint32_t PitchToIncrement(float pitch);

    // Read-outs for tests.
    const std::array<Breakpoint, kMaxBreakpoints>& Breakpoints() const { return records_; }
    /// The first record of slot 0 ("Wave1"), 1 ("Wave2") and 2; 0 marks the slot after the last.
    int SlotStart(int slot) const { return slotStart_[size_t(slot)]; }
    bool SlotResonant(int slot) const { return slotResonant_[size_t(slot)]; }
    uint32_t Phase() const { return phase_; }
    /// The DC tracker's coefficient.
    float TrackerCoefficient() const { return tracker_; }

private:
    void BuildBreakpoints();
    void SelectProcessFunction();

    template <bool PitchStreams> void ProcessSounding(int bufferOffset, int sampleFrames);
    void ProcessSilent(int bufferOffset, int sampleFrames);
    void ProcessSilentStreamingPitch(int bufferOffset, int sampleFrames);

    // Bound to pins.
    float* pitch_ = nullptr;
    float* depth_ = nullptr;
    float* out_ = nullptr;
    int16_t wave1_ = WAVE_SAW;
    int16_t wave2_ = WAVE_SAW;
    int16_t freqScale_ = 0;

    uint32_t phase_ = 0;
    uint32_t increment_ = 0;
    const int32_t* pitchTable_ = nullptr;
    const float* cosine_ = nullptr;
    uint32_t bandLimit_ = 0;
    std::array<Breakpoint, kMaxBreakpoints> records_{};
    std::array<int, 3> slotStart_{};
    std::array<bool, 3> slotResonant_{};
    int slot_ = 0;
    int segment_ = 0;
    bool silent_ = false;
    float dc_ = 0.0f;      // the tracker's value
    float tracker_ = 0.0f; // its coefficient
    float sampleRate_ = 44100.0f;

    CString ClassName() const override { return "ug_oscillator_pd"; }
};
