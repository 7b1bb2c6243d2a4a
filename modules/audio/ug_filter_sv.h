#pragma once
// ug_filter_sv ("SV Filter"): a two-integrator state-variable filter with low-pass, high-pass,
// band-pass and band-reject outputs of one input.
//
// The cutoff follows "Pitch" (1 V/octave with 5 V = 440 Hz through a shared table for 0 ... 10 V,
// or 1 V/kHz), the damping follows "Resonance"; a resonance-dependent limit on the frequency
// coefficient keeps the recursion stable, and the coefficient never goes below 1e-5, so no input
// drives the state to inf or NaN. With only the low-pass (or high-pass) output connected and static
// controls the loop computes that output alone. A static input settles, holds for one sub-block and
// sleeps. Audio thread only; the shared tables are made while the module opens.

#include "engine/LookupTable.h"
#include "engine/ug_base.h"
#include "modules/audio/FilterSettling.h"

class ug_filter_sv : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL,
        PN_PITCH,
        PN_RESONANCE,
        PN_LOW_PASS,
        PN_HIGH_PASS,
        PN_BAND_PASS,
        PN_BAND_REJECT,
        PN_FREQ_SCALE,
    };

    ug_filter_sv();
    ~ug_filter_sv() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// A voice that starts again filters from rest, as after Open.
    void Restart() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// q from a resonance sample (2 at 0 V down to 0.0016).
    static float Damping(float resonance);
    /// The band state's own weight in one step of the static low-pass path: 1 - f q - f^2.
    static float BandFeedback(float f, float q);
    /// Weights of four steps of the static low-pass recursion taken at once, from the states and
    /// the four inputs before the first step. Entry j of the low-pass rows gives the low-pass state
    /// after j + 1 steps (it never depends on the input of its own step or a later one); the band
    /// row gives the band state after the four steps.
    struct FourSteps
    {
        float lowLow[4] = {};
        float lowBand[4] = {};
        float lowIn0[4] = {};
        float lowIn1[4] = {};
        float lowIn2[4] = {};
        float bandLow = 0.0f;
        float bandBand = 0.0f;
        float bandIn[4] = {};
    };
    /// The weights for the frequency coefficient `f` and the damping `q`, worked out in double
    /// precision.
    static FourSteps FourStepWeights(float f, float q);
    /// The stability limit of the frequency coefficient for a resonance sample.
    float ResonanceLimit(float resonance) const;
    /// The frequency coefficient of a pitch sample, within 1e-5 ... `limit`. The table's read is
    /// inlined into the streaming loops (a call per sample cost them a third more).
    float ComputeCutoff(float pitch, float limit) const;

    void ProcessAllOutputs(int bufferOffset, int sampleFrames);
    void ProcessLowPassStatic(int bufferOffset, int sampleFrames);
    void ProcessLowPassStreamingPitch(int bufferOffset, int sampleFrames);
    void ProcessHighPassStatic(int bufferOffset, int sampleFrames);
    void ProcessSettled(int bufferOffset, int sampleFrames);

    // Read-outs for tests.
    float Coefficient() const { return f_; }
    float DampingValue() const { return q_; }
    float Limit() const { return limit_; }
    float BandFeedbackValue() const { return bandFeedback_; }
    bool LowPassOnly() const { return lowPassOnly_; }
    bool HighPassOnly() const { return highPassOnly_; }

private:
    /// ComputeCutoff below the table (a negative pitch) or at 1 V/kHz.
    float CutoffByFormula(float pitch, float limit) const;
    void SetAllOutputsState(ks::SampleTime time, state_type state);
    void InitialiseState();
    void CheckSettled();
    void SetStaticCoefficients();
    /// Takes the state of the static low-pass path over the inputs of a quad that the last piece
    /// began and did not complete.
    void FinishPartialQuad();

    float band_ = 0.0f;
    float low_ = 0.0f;
    const ULookup* cutoffTable_ = nullptr;
    const ULookup* limitTable_ = nullptr;
    const float* cutoffEntries_ = nullptr;
    const float* limitEntries_ = nullptr;
    int16_t freqScale_ = 0;
    bool lowPassOnly_ = false;
    bool highPassOnly_ = false;
    float f_ = 1234567.875f;
    float q_ = 1234567.875f;
    float limit_ = 1234567.875f;
    float bandFeedback_ = 0.0f;
    FourSteps fourSteps_;
    int quadFill_ = 0;         // inputs of the quad under way (0 ... 3)
    float quadInputs_[4] = {}; // those inputs, the rest zero
    float* signal_ = nullptr;
    float* pitch_ = nullptr;
    float* resonance_ = nullptr;
    float* lowPass_ = nullptr;
    float* highPass_ = nullptr;
    float* bandPass_ = nullptr;
    float* bandReject_ = nullptr;
    ks::FilterSettling settling_;
    float sampleRate_ = 44100.0f;

    CString ClassName() const override { return "ug_filter_sv"; }
};

[[gnu::always_inline]] inline float ug_filter_sv::ComputeCutoff(float pitch, float limit) const
{
    if (!(freqScale_ == 0 && pitch >= 0.0f)) return CutoffByFormula(pitch, limit);
    const float p = 512.0f * pitch;
    float f;
    if (p >= 512.0f)
    {
        f = cutoffEntries_[512];
    }
    else
    {
        const int index = int(p);
        const float fraction = p - float(index);
        f = cutoffEntries_[index] + fraction * (cutoffEntries_[index + 1] - cutoffEntries_[index]);
    }
    return f < limit ? f : limit;
}
