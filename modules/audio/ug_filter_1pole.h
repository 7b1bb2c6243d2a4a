#pragma once
// ug_filter_1pole ("1 Pole LP") and ug_filter_1pole_hp ("1 Pole HP"): one recursive pole whose
// cutoff follows "Pitch"; the high-pass output is the input less the low-pass.
//
// The cutoff is 1 V/octave with 5 V = 440 Hz (0 ... 10 V through the shared table "1 pole l",
// lower pitches by formula) or 1 V/kHz, limited to 0 ... 0.495 of the sample rate, so the pole stays
// within 0 < a <= 1 and no pitch drives the state to inf or NaN. The coefficient is computed once
// per pitch change, or per sample while the pitch streams. A static input settles (a check at once,
// then once a second), holds one sub-block and sleeps; a static input at Open starts the state at
// its value. Audio thread only; the shared table is made while the module opens.

#include "engine/ug_base.h"
#include "modules/audio/FilterSettling.h"

class ug_filter_1pole : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL,
        PN_PITCH,
        PN_OUTPUT,
        PN_FREQ_SCALE,
    };

    ug_filter_1pole();
    ~ug_filter_1pole() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// The pole coefficient of one pitch sample (needs the table: after Open).
    float CoefficientOf(float pitch) const;
    /// Stores the coefficient of one pitch sample.
    void SetPitch(float pitch) { coefficient_ = CoefficientOf(pitch); }

    template <bool LowPass> void ProcessStaticPitch(int bufferOffset, int sampleFrames);
    template <bool LowPass> void ProcessStreamingPitch(int bufferOffset, int sampleFrames);
    void ProcessSettled(int bufferOffset, int sampleFrames);

    // Read-outs for tests.
    float Coefficient() const { return coefficient_; }
    float State() const { return state_; }

protected:
    /// The filter as a high-pass ("1 Pole HP").
    void MakeHighPass() { lowPass_ = false; }

private:
    void InitialiseState();
    void CheckSettled();
    void InstallProcess(bool pitchStreams);

    int16_t freqScale_ = 0;
    bool lowPass_ = true;
    float state_ = 0.0f;
    float coefficient_ = 0.0f;
    const float* table_ = nullptr;
    float sampleRate_ = 44100.0f;
    float cutoffLimit_ = 0.495f * 44100.0f;
    float* signal_ = nullptr;
    float* pitch_ = nullptr;
    float* output_ = nullptr;
    ks::FilterSettling settling_;

    CString ClassName() const override { return "ug_filter_1pole"; }
};

class ug_filter_1pole_hp : public ug_filter_1pole
{
public:
    ug_filter_1pole_hp();
    ~ug_filter_1pole_hp() override;
    ug_base* Create() override;

private:
    CString ClassName() const override { return "ug_filter_1pole_hp"; }
};
