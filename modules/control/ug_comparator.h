#pragma once
// ug_comparator ("Comparator"): "Output" is "Hi Out Val" while "Input A" is above "Input B", else
// "Lo Out Val" (equal inputs give the low value). The values are volts (1.0 = 10 V). With static
// inputs the output is written for one sleep countdown after each change and the module sleeps;
// the output carries the higher of the input states. Audio thread only.

#include "engine/ug_base.h"

class ug_comparator : public ug_base
{
public:
    enum Pin
    {
        PN_INPUT_A,
        PN_INPUT_B,
        PN_OUTPUT,
        PN_HI_VALUE,
        PN_LO_VALUE,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void ProcessBothStreaming(int bufferOffset, int sampleFrames);
    void ProcessAStreaming(int bufferOffset, int sampleFrames);
    void ProcessBStreaming(int bufferOffset, int sampleFrames);
    void ProcessStatic(int bufferOffset, int sampleFrames);

private:
    float High() const { return float(high_ * 0.1f); }
    float Low() const { return float(low_ * 0.1f); }

    float* inputA_ = nullptr;
    float* inputB_ = nullptr;
    float* output_ = nullptr;
    double high_ = 5.0;
    double low_ = -5.0;

    CString ClassName() const override { return "ug_comparator"; }
};
