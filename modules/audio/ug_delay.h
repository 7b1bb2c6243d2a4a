#pragma once
// ug_delay ("Delay"): a delay line of up to 10 seconds with a modulated delay time, feedback and
// optional linear interpolation. ug_delay2 ("Delay2") differs only in the modulation range.
//
// The line holds L samples, L = "Delay Time (secs)" x the engine's sample rate (1 to 10 s worth). The
// read offset d (1 to L) and its fraction come from "Modulation": "Delay" maps -5 V .. +5 V onto no
// delay .. L - 1 samples, "Delay2" 0 V .. 10 V. Each sample: the line takes input + feedback x the
// previous output, and the output is read d positions after the write position (blended with the
// next position when interpolating), so y(t) = x(t - D) + f y(t - D - 1) for a delay of D samples.
// One of eight process variants runs, chosen from interpolation on/off and whether "Modulation" and
// "Feedback" stream, so the per-sample loop holds no test. With a static input the module sleeps,
// its output static, after one line length of silence.
//
// Audio thread only. The line is allocated when the module opens; a later "Delay Time (secs)"
// change that needs a longer line allocates on the audio thread (without throwing: when memory runs
// out the line is one sample long and the module reports it once).

#include "engine/ug_base.h"

#include <cstdint>
#include <memory>

class ug_delay : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_MODULATION,
        PN_SIGNAL_OUT,
        PN_DELAY_TIME,
        PN_INTERPOLATE,
        PN_FEEDBACK,
    };
    static constexpr float kMaximumSeconds = 10.0f;
    /// What differs between "Delay" and "Delay2".
    struct Shape
    {
        float modulationCentre;
        float defaultSeconds;
        const char16_t* modulationDefault;
        const char16_t* modulationRange;
        const char16_t* modulationNotes;
        const char16_t* delayTimeDefault;
    };

    ug_delay();
    ~ug_delay() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// Empties the line and sizes it from the maximum delay; writing restarts at position 0.
    void AllocateBuffer();
    /// Read offset and fraction from one modulation sample (1.0 = 10 V). A NaN keeps the previous
    /// ones; out-of-range values clamp the offset to 1 .. L.
    void SetModulation(float modulation);

    void ProcessPlain(int bufferOffset, int sampleFrames);
    void ProcessModulated(int bufferOffset, int sampleFrames);
    void ProcessFeedbackStream(int bufferOffset, int sampleFrames);
    void ProcessModulatedFeedbackStream(int bufferOffset, int sampleFrames);
    void ProcessInterpolated(int bufferOffset, int sampleFrames);
    void ProcessInterpolatedModulated(int bufferOffset, int sampleFrames);
    void ProcessInterpolatedFeedbackStream(int bufferOffset, int sampleFrames);
    void ProcessInterpolatedModulatedFeedbackStream(int bufferOffset, int sampleFrames);
    /// Runs the wrapped variant; after L output samples of 0.0 in a row the module idles and its
    /// output becomes static.
    void ProcessUntilSilent(int bufferOffset, int sampleFrames);

    int32_t Length() const { return length_; }
    int32_t ReadOffset() const { return readOffset_; }
    float Fraction() const { return fraction_; }
    /// The variant chosen for the present interpolation and input states.
    process_func_ptr ChosenVariant() const;

protected:
    /// `shape` is static: the module keeps a reference to it.
    explicit ug_delay(const Shape& shape);

    CString ClassName() const override { return "ug_delay"; }

private:
    template <bool Interpolate, bool StreamingModulation, bool StreamingFeedback>
    void ProcessVariant(int bufferOffset, int sampleFrames);
    /// Steps 4 to 6 of a state change: the variant, run directly or inside ProcessUntilSilent.
    void ChooseProcess();

    const Shape& shape_;
    float maxDelay_;           // seconds, "Delay Time (secs)"
    bool interpolate_ = false; // "Interpolate Output"
    float fraction_ = 0.0f;
    int32_t writePosition_ = 0;
    int32_t length_ = 0;
    int32_t readOffset_ = 1;
    float feedbackValue_ = 0.0f;
    float lastOutput_ = 0.0f;
    process_func_ptr wrapped_ = nullptr;
    float* line_ = nullptr; // owned_ or spare_
    std::unique_ptr<float[]> owned_;
    int32_t capacity_ = 0; // floats in owned_
    float spare_ = 0.0f;   // the one-sample line when no memory could be had
    bool reportedNoMemory_ = false;
    float* input_ = nullptr;
    float* output_ = nullptr;
    float* modulation_ = nullptr;
    float* feedback_ = nullptr;
};
