#pragma once
// ug_peak_det ("Peak Follower"): an envelope follower. The level tracks |input|, rising with the
// "Attack" rate and falling with the "Decay" rate: coefficient k = e^(-100 / (sample rate x r)) for a
// rate r in units of 10 V (1 V = a 1 ms time constant; rates below 0.01 V, NaN included, act as
// 0.01 V). The output always streams and the module never sleeps. Audio thread only.

#include "engine/ug_base.h"

class ug_peak_det : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_ATTACK,
        PN_DECAY,
        PN_SIGNAL_OUT,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    /// The coefficient of a rate r at `sampleRate`.
    static float Coefficient(float r, float sampleRate);

    void ProcessFixedRates(int bufferOffset, int sampleFrames);
    void ProcessVaryingRates(int bufferOffset, int sampleFrames);

private:
    float level_ = 0.0f;
    float* input_ = nullptr;
    float* attack_ = nullptr;
    float* decay_ = nullptr;
    float* output_ = nullptr;
    float attackCoefficient_ = 0.0f;
    float decayCoefficient_ = 0.0f;

    CString ClassName() const override { return "ug_peak_det"; }
};
