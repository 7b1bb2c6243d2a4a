#pragma once
// ug_filter_eq_parametric ("Parametric EQ"): one peaking-equaliser biquad. The centre frequency
// follows "Pitch" (1 V/octave with 5 V = 440 Hz, or 1 V/kHz), the bandwidth "Resonance" (10 octaves
// per 1.0) and the gain "Boost/Cut" (10 dB per volt). Pins and shared table names are those of the
// "Moog Filter", whose tables it fills when it opens first.
//
// A centre at or below 0 Hz or at half the rate (coefficients that are not finite), no boost and no
// or a negative bandwidth give the flat section; a centre above 0 Hz stays at least 1e-4 of the
// sample rate, where the poles stay inside the unit circle in single precision. A state that is no
// longer finite is cleared at the next settle check.
// Coefficients are computed per sample only while the pitch streams. A second after the signal
// changes, and then once a second, the filter checks whether it has reached a static input; then it
// holds that value for one sub-block and sleeps. Audio thread only.

#include "engine/ug_base.h"
#include "modules/audio/FilterSettling.h"
#include "modules/audio/ug_filter_biquad.h"

class ug_filter_eq_parametric : public ug_base
{
public:
    /// The "Moog Filter"'s pins.
    using Pin = ug_filter_biquad::Pin;
    using enum ug_filter_biquad::Pin;

    /// The normalised section: y = B0 s + B1 x1 + B2 x2 - A1 y1 - A2 y2.
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    ug_filter_eq_parametric();
    ~ug_filter_eq_parametric() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// The coefficients of one pitch, resonance and boost sample.
    Coefficients CoefficientsOf(float pitch, float resonance, float boost) const;
    void SetCoefficients(float pitch, float resonance, float boost)
    {
        coefficients_ = CoefficientsOf(pitch, resonance, boost);
    }

    void ProcessStaticPitch(int bufferOffset, int sampleFrames);
    void ProcessStreamingPitch(int bufferOffset, int sampleFrames);
    void ProcessSettled(int bufferOffset, int sampleFrames);

    // Read-outs for tests.
    Coefficients StoredCoefficients() const { return coefficients_; }

private:
    void CheckSettled();

    int16_t mode_ = 0;
    int16_t freqScale_ = 0;
    float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
    Coefficients coefficients_;
    float settledValue_ = 0.0f;
    ug_filter_biquad::Tables tables_;
    float sampleRate_ = 44100.0f;
    float* signal_ = nullptr;
    float* pitch_ = nullptr;
    float* resonance_ = nullptr;
    float* output_ = nullptr;
    float* boost_ = nullptr;
    ks::FilterSettling settling_;

    CString ClassName() const override { return "ug_filter_eq_parametric"; }
};
