#pragma once
// ug_led ("LED Indicator") and its peak-meter mode: watch "Signal in" and publish a display value
// six times a second (every sample rate / 6 samples) through "patchValue" out, which the engine
// binds to the module's patch parameter. The LED publishes 1000 (lit: the signal went over
// "Threshold" at some sample since the last poll) or 0; it sleeps two polls after its input stops
// streaming. The peak meter (ug_peak_meter) publishes its level x 10: in decibels (2.25 x 10 log10
// of twice the peak, + 90, floor -100) or linear (peak x 100); the level rises at once and falls
// at most 20 per poll, and polling stops once the input is static and the level settled.
// Audio thread only.

#include "engine/ug_base.h"

#include <cstdint>

class ug_led : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_THRESHOLD, // "Response" in peak-meter mode
        PN_PATCH_VALUE = 5,
    };
    enum Mode : int16_t
    {
        kLed,
        kPeakMeter,
    };
    enum Response : int16_t
    {
        kDecibel,
        kLinear,
    };

    ug_led();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void ProcessThreshold(int bufferOffset, int sampleFrames);
    void ProcessPeak(int bufferOffset, int sampleFrames);
    void PollLed();
    void PollPeakMeter();

    /// The peak meter's target level for a peak `a` (a response outside the list reads as decibels).
    static float PeakLevel(float a, int16_t response);

    float Displayed() const { return displayed_; }
    bool PollArmed() const { return pollArmed_; }

protected:
    explicit ug_led(Mode mode);

    int16_t response_ = kDecibel;

    // Pieces of the pin lists of both modes.
    void ListSignalIn(InterfaceObjectArray& list);
    /// "patchValue" out (DSP and panel side) and "Show Title On Panel".
    void ListPatchValue(InterfaceObjectArray& list);

private:
    void Publish(ks::SampleTime time);
    void QueuePoll(ks::SampleTime time);

    float displayed_ = 0.0f;
    Mode mode_ = kLed;
    float* input_ = nullptr;
    float patchValue_ = 0.0f;
    bool stopAfterNextPoll_ = false;
    bool pollArmed_ = false;
    float accumulated_ = 0.0f;
    process_func_ptr modeProcess_ = nullptr;
    void (ug_led::*modePoll_)() = nullptr;
    int32_t pollInterval_ = 1;
    float* threshold_ = nullptr;

    CString ClassName() const override { return "ug_led"; }
};

class ug_peak_meter : public ug_led
{
public:
    ug_peak_meter();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

private:
    CString ClassName() const override { return "ug_peak_meter"; }
};
