#pragma once
// ug_quantiser ("Quantiser"): rounds "Signal In" to the nearest multiple of "Step Size" (halves
// round up): output = s x floor((in + s / 2) / s), the quotient in single precision. A step that is
// not above 1e-9 (0, negative, NaN) counts as 1e-9, so the signal passes nearly unchanged. Streams,
// holds and sleeps as ug_math_base decides. Audio thread only.

#include "modules/control/ug_math_base.h"

class ug_quantiser : public ug_math_base
{
public:
    ug_base* Create() override { return new ug_quantiser; }
    void ListInterface(InterfaceObjectArray& list) override;
    void ProcessBothStreaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput1Streaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput2Streaming(int bufferOffset, int sampleFrames) override;
    static float Quantise(float in, float step);
};
