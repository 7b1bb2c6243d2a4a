#pragma once
// ug_multiplier ("Ring Modulator", "Level Adj"): output = input 1 x input 2 in units of 10 V, so
// the product of the voltages divided by 10 (5 V x 2 V gives 1 V). A non-streaming input at exactly
// 0 holds a static 0 and lets the module sleep (the zero shortcut of ug_math_base). Audio thread
// only.

#include "modules/control/ug_math_base.h"

class ug_multiplier : public ug_math_base
{
public:
    ug_multiplier() { zeroShortcut = true; }
    ug_base* Create() override { return new ug_multiplier; }
    void ListInterface(InterfaceObjectArray& list) override;
    void ProcessBothStreaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput1Streaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput2Streaming(int bufferOffset, int sampleFrames) override;
};
