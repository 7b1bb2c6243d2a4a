#pragma once
// ug_filter_biquad ("Moog Filter"): a four-pole resonant low-pass, four one-pole stages in series
// with feedback from the last stage to the input and a cubic soft clip on the last stage.
//
// The cutoff follows "Pitch" (1 V/octave with 5 V = 440 Hz, 0 ... 10 V through the shared tables
// "Moog LP kp" and "Moog LP Scale", other pitches by formula; or 1 V/kHz, limited to 0 ... 0.495 of
// the sample rate), the feedback follows "Resonance" (scaled for the cutoff, kept finite). "Mode" and
// "Boost/Cut" are listed but not read. Coefficients are computed per sample only while pitch or
// resonance streams. After an input change the output is checked after 50 samples, then every four
// sub-blocks while the input is static, until one whole output block holds one value; then the
// output stops and the module sleeps. Audio thread only; the tables are made while the module opens.

#include "engine/ug_base.h"
#include "modules/audio/FilterSettling.h"

class ug_filter_biquad : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL,
        PN_PITCH,
        PN_RESONANCE,
        PN_OUTPUT,
        PN_MODE,
        PN_BOOST,
        PN_FREQ_SCALE,
    };

    /// Stage coefficients p and k, the resonance scale of the cutoff and the feedback r.
    struct Coefficients
    {
        float p = 0.0f;
        float k = 0.0f;
        float scale = 1.0f;
        float feedback = 0.0f;
    };

    /// The two tables this filter shares with "Parametric EQ", for the engine's sample rate.
    struct Tables
    {
        const float* kp = nullptr;
        const float* scale = nullptr;
    };
    /// Gets the tables for `module`'s engine and fills them when "Moog LP Scale" is not yet filled;
    /// `scaleExponent` is the constant of the scale's exponential (its single or double precision
    /// value, as each filter fills them). Called while a module opens.
    static Tables OpenTables(ug_base& module, float sampleRate, double scaleExponent);

    /// Where the pins of this filter's pin list are bound (the "Parametric EQ" lists the same pins).
    struct PinBindings
    {
        float** signal;
        float** pitch;
        float** resonance;
        float** output;
        int16_t* mode;
        float** boost;
        int16_t* freqScale;
    };
    /// Appends the seven pins; "Mode" and "Boost/Cut" take the given flag words.
    static void ListPins(InterfaceObjectArray& list, const PinBindings& pins, uint32_t modeFlags,
                         uint32_t boostFlags);

    ug_filter_biquad();
    ~ug_filter_biquad() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// The coefficients of one pitch and resonance sample (needs the tables: after Open).
    Coefficients CoefficientsOf(float pitch, float resonance) const;
    void SetCoefficients(float pitch, float resonance) { coefficients_ = CoefficientsOf(pitch, resonance); }

    void ProcessStreamingPitch(int bufferOffset, int sampleFrames);
    void ProcessStaticPitch(int bufferOffset, int sampleFrames);
    void ProcessStaticPitchGuarded(int bufferOffset, int sampleFrames);

    /// The filter's state: the stage input and the four stage outputs, with the previous sample's.
    struct State
    {
        float previousInput = 0.0f;
        float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;
        float previousY1 = 0.0f, previousY2 = 0.0f, previousY3 = 0.0f;
    };

    // Read-outs for tests.
    Coefficients StoredCoefficients() const { return coefficients_; }
    const State& FilterState() const { return state_; }

private:
    template <bool Guarded> void ProcessStatic(int bufferOffset, int sampleFrames);
    void CheckSettled();

    int16_t freqScale_ = 0;
    int16_t mode_ = 0;
    State state_;
    Coefficients coefficients_;
    Tables tables_;
    float sampleRate_ = 44100.0f;
    float* signal_ = nullptr;
    float* pitch_ = nullptr;
    float* resonance_ = nullptr;
    float* output_ = nullptr;
    float* boost_ = nullptr;
    ks::FilterSettling settling_;

    CString ClassName() const override { return "ug_filter_biquad"; }
};
