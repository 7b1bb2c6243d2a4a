#pragma once
// ug_cross_fade ("X-Mix"): mixes two audio inputs under a mix voltage, all of "Input A" at +5 V,
// all of "Input B" at -5 V, with the three fade laws of the pan (0 linear, 1 quarter sine, 2 square
// root; laws 1 and 2 give both inputs about 0.7071 at 0 V). It is a pan whose input, pan and left
// output are "Input A", "Mix" and "Signal Out": the first stored gain weighs "Input B", the second
// "Input A". Same tables, same streaming and sleeping rules. Audio thread only.

#include "modules/control/ug_pan.h"

class ug_cross_fade : public ug_pan
{
public:
    enum Pin
    {
        PN_INPUT_A,
        PN_INPUT_B,
        PN_MIX,
        PN_SIGNAL_OUT,
        PN_FADE_LAW,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void ProcessStaticGains(int bufferOffset, int sampleFrames);
    void ProcessStaticGainsThenSleep(int bufferOffset, int sampleFrames);
    void ProcessLinearLaw(int bufferOffset, int sampleFrames);
    void ProcessCurveLaw(int bufferOffset, int sampleFrames);

private:
    float* inputB_ = nullptr;

    CString ClassName() const override { return "ug_cross_fade"; }
};
