#pragma once
// ug_test_tone ("1 KHz Tone"): a 1000 Hz sine of 5 V peak (0.5), streaming from Open on; it never
// sleeps. The phase (radians, single precision) advances by 2 pi x 1000 / sample rate each sample and
// is kept within 0 .. 2 pi. Audio thread only.

#include "engine/ug_base.h"

class ug_test_tone : public ug_base
{
public:
    /// 2 pi x 1000 and 2 pi as the single-precision constants the tone is made with.
    static constexpr float kStepPerHertz = 6283.1855f;
    static constexpr float kTwoPi = 6.2831855f;

    ug_test_tone();

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime, UPlug*, state_type) override {}
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    void ProcessTone(int bufferOffset, int sampleFrames);

    float Phase() const { return phase_; }
    float Step() const { return step_; }

protected:
    CString ClassName() const override { return "ug_test_tone"; }

private:
    float phase_ = 0.0f;
    float step_ = 0.0f;
    float* output_ = nullptr;
};
