#pragma once
// ug_adder2 ("Float Adder2"): sums any number of audio sources, sample by sample.
//
// The engine inserts it where several sources meet on one audio input. Static inputs are summed once
// when an input changes, so they cost at most one addition per sample; with no static contribution
// the first streaming input is copied instead of added; when every input is static the adder writes
// one sub-block and goes idle. Inputs that change at the same time are summed once, after the last
// of them. DSP thread, except AddInput (graph building).

#include "engine/ug_base.h"

#include <vector>

class ug_adder2 : public ug_base, public ks::SummingModule
{
public:
    ug_adder2();
    ~ug_adder2() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// Connects one more source: to "In" while it is free, else to a new copy of "In".
    void AddInput(UPlug* source) override;

    void ProcessConstant(int bufferOffset, int sampleFrames);
    void ProcessSum(int bufferOffset, int sampleFrames);
    void ProcessSumWithOffset(int bufferOffset, int sampleFrames);

protected:
    float staticSum_ = 0.0f;
    std::vector<float*> streaming_; // sample blocks of the streaming inputs, in slots 0..lastStreaming_,
                                    // in the order they are added
    int lastStreaming_ = -1;
    float* output_ = nullptr;

    CString ClassName() const override { return "ug_adder2"; }
};
