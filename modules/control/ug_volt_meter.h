#pragma once
// ug_volt_meter ("Volt Meter"): keeps a leaky average of "Signal in" (each sample weighs 1/1000; in
// AC RMS mode of the squares, reported without a square root) and publishes it x 10 (volts) through
// "patchValue" out 2 or 5 times a second ("Update Rate"), only when it changed. Once the input no
// longer streams and the reading stopped changing, the timer stops and the module idles until an
// input event. A "Mode" or "Update Rate" outside its list reads as the pin's default. Audio thread
// only.

#include "engine/ug_base.h"

#include <cstdint>

class ug_volt_meter : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_MODE,
        PN_UPDATE_RATE,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_PATCH_VALUE,
    };
    enum Mode : int16_t
    {
        kDc,
        kAcRms,
    };

    ug_volt_meter();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void AccumulateDc(int bufferOffset, int sampleFrames);
    void AccumulateRms(int bufferOffset, int sampleFrames);
    void Reading();

    /// Samples between readings for `updateRate` at `sampleRate` (at least one).
    static int32_t Period(int16_t updateRate, float sampleRate);

    float LastReading() const { return lastReading_; }
    bool TimerRunning() const { return timerRunning_; }

private:
    void ChooseAccumulator();

    float lastReading_ = 0.0f;
    int16_t mode_ = kDc;
    int16_t updateRate_ = 2;
    bool inputIdle_ = false;
    bool timerRunning_ = false;
    float average_ = 0.0f;
    float reading_ = 0.0f;
    process_func_ptr accumulator_ = nullptr;
    float* input_ = nullptr;

    CString ClassName() const override { return "ug_volt_meter"; }
};
