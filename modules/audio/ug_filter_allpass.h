#pragma once
// ug_filter_allpass ("All Pass"): a second-order all-pass section. The amplitude passes unchanged;
// the phase turns around a centre frequency that follows "Pitch" (1 V/octave with 5 V = 440 Hz, or
// 1 V/kHz), over a band whose width follows "Resonance" (q = 0.5 ... 4).
//
// Pitches from 0 V up take the coefficients from two shared tables, "ug_filter_allpass A" (an
// exponential) and "ug_filter_allpass B" (a cosine); lower pitches use the formulas. The normalised
// centre frequency stays within 1e-4 ... 0.5, so the poles stay inside the unit circle in single
// precision. A static input settles (a check at once, then once a second), holds one sub-block and
// sleeps. Audio thread only; the tables are made while the module opens.

#include "engine/ug_base.h"
#include "modules/audio/FilterSettling.h"

class ug_filter_allpass : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL,
        PN_PITCH,
        PN_RESONANCE,
        PN_OUTPUT,
        PN_FREQ_SCALE,
    };

    /// The recursion's coefficients: the section is (c2 - c1 z^-1 + z^-2) / (1 - c1 z^-1 + c2 z^-2).
    struct Coefficients
    {
        float c1 = 0.0f;
        float c2 = 0.0f;
    };

    ug_filter_allpass();
    ~ug_filter_allpass() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// The coefficients of one pitch and resonance sample (needs the tables: after Open).
    Coefficients CoefficientsOf(float pitch, float resonance) const;
    void SetCoefficients(float pitch, float resonance) { coefficients_ = CoefficientsOf(pitch, resonance); }

    void ProcessStaticPitch(int bufferOffset, int sampleFrames);
    void ProcessStreamingPitch(int bufferOffset, int sampleFrames);
    void ProcessSettled(int bufferOffset, int sampleFrames);

    // Read-outs for tests.
    Coefficients StoredCoefficients() const { return coefficients_; }
    float State1() const { return state1_; }
    float State2() const { return state2_; }

private:
    void CheckSettled();

    float state1_ = 0.0f;
    float state2_ = 0.0f;
    Coefficients coefficients_;
    int16_t freqScale_ = 0;
    const float* tableA_ = nullptr;
    const float* tableB_ = nullptr;
    float sampleRate_ = 44100.0f;
    float* signal_ = nullptr;
    float* pitch_ = nullptr;
    float* resonance_ = nullptr;
    float* output_ = nullptr;
    ks::FilterSettling settling_;

    CString ClassName() const override { return "ug_filter_allpass"; }
};
