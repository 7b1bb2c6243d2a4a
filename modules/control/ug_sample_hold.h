#pragma once
// ug_sample_hold ("Sample and Hold"): takes the "Audio" sample at the first sample of each rise of
// "Hold" above 0 V (no hysteresis) and holds it on "Output"; "Hold" must return to 0 V or below (or
// NaN) before the next sample is taken. The output takes the state of "Hold". With nothing streaming
// it settles for a sub-block and sleeps. Audio thread only.

#include "engine/ug_base.h"

class ug_sample_hold : public ug_base
{
public:
    enum Pin
    {
        PN_AUDIO,
        PN_HOLD,
        PN_OUTPUT,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void Process(int bufferOffset, int sampleFrames);
    void ProcessThenSleep(int bufferOffset, int sampleFrames);

    float HeldValue() const { return held_; }

private:
    const float* audio_ = nullptr;
    const float* hold_ = nullptr;
    float* output_ = nullptr;
    bool armed_ = true;
    float held_ = 0.0f;

    CString ClassName() const override { return "ug_sample_hold"; }
};
