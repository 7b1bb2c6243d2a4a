#pragma once
// ug_pan ("Pan"): places one audio input between a left and a right output under a pan voltage
// (-5 V all left, +5 V all right) and scales both by a volume voltage (10 V the original level,
// 0 V silence, 3.89 dB per volt above 10 V), with three fade laws: 0 Equal Intensity (linear
// gains), 1 Equal Power (a quarter sine), 2 Sqr Root.
//
// The laws read shared 514-entry tables ("Sin Equal Power Curve", "Equal Power Curve") and the
// VCA's "db Curve", made once per engine while the module opens. While pan or volume stream the
// gains follow them per sample; otherwise two stored gains multiply the input, and with nothing
// streaming the module writes one sub-block and sleeps. The cross-fade module derives from it and
// reuses its laws. Voltages in units of 10 V (1.0 = 10 V). Audio thread only.

#include "engine/ug_base.h"

class ug_pan : public ug_base
{
public:
    enum Pin
    {
        PN_INPUT,
        PN_PAN,
        PN_LEFT_OUT,
        PN_RIGHT_OUT,
        PN_VOLUME,
        PN_FADE_LAW,
    };
    enum FadeLaw : int16_t
    {
        LAW_EQUAL_INTENSITY = 0,
        LAW_EQUAL_POWER = 1,
        LAW_SQUARE_ROOT = 2,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    bool HasPolyphonicInput() override;

    /// The fade-law tables, found or made for `module`.
    static void CreateCurveTables(ug_base& module, const ULookup*& sine, const ULookup*& squareRoot);
    /// The pan position 0.5 - p limited to 0..1 (NaN gives 0): the share of the first gain.
    static float PanPosition(float p)
    {
        float g = 0.5f - p;
        if (!(g > 0.0f))
            g = 0.0f;
        else if (!(g < 1.0f))
            g = 1.0f;
        return g;
    }
    /// The volume law: gain for a volume v.
    float VolumeToGain(float v) const;
    /// Left and right gain (no volume) from a pan value p under the current fade law.
    void CalcGains(float p);
    /// Law 1 reads the sine curve, the others the square-root curve (law 0 reads none).
    void SelectCurve();

    void ProcessStaticGains(int bufferOffset, int sampleFrames);
    void ProcessStaticGainsThenSleep(int bufferOffset, int sampleFrames);
    void ProcessLinearLaw(int bufferOffset, int sampleFrames);
    void ProcessCurveLaw(int bufferOffset, int sampleFrames);

    float LeftGain() const { return leftGain_; }
    float RightGain() const { return rightGain_; }

protected:
    int16_t fadeLaw_ = LAW_EQUAL_POWER;
    const float* curve_ = nullptr; // the selected fade-law table
    const ULookup* sineCurve_ = nullptr;
    const ULookup* squareRootCurve_ = nullptr;
    const ULookup* volumeCurve_ = nullptr;
    float leftGain_ = 0.0f;
    float rightGain_ = 0.0f;
    float* input_ = nullptr;
    float* pan_ = nullptr;
    float* leftOut_ = nullptr;
    float* rightOut_ = nullptr;
    float* volume_ = nullptr;

    CString ClassName() const override { return "ug_pan"; }
};
