#pragma once
// "Ceil" (ug_math_ceil) and "Floor" (ug_math_floor): round a signal up or down to whole volts.
//
// y = 0.1 x ceil(10 x - 6e-7) and y = 0.1 x floor(10 x + 6e-7), in single precision: a value within
// 6e-7 V of a whole volt counts as that volt (5.0000004 V gives 5 V from "Ceil", 4.9999996 V gives
// 5 V from "Floor"). std::ceil and std::floor round whatever the thread's rounding mode, which is
// never changed. Stream and settle with their input as ug_generic_1_1 does. Audio thread only.

#include "modules/audio/ug_generic_1_1.h"

class ug_math_ceil : public ug_generic_1_1
{
public:
    ug_base* Create() override { return new ug_math_ceil; }
    void ProcessSamples(int bufferOffset, int sampleFrames) override;
    static float Round(float x);
};

class ug_math_floor : public ug_generic_1_1
{
public:
    ug_base* Create() override { return new ug_math_floor; }
    void ProcessSamples(int bufferOffset, int sampleFrames) override;
    static float Round(float x);
};
