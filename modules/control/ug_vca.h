#pragma once
// ug_vca ("VCA"): multiplies an audio signal by a gain that a volume voltage sets through one of
// four response curves (Decibel (old), Exponential, Linear, Decibel).
//
// Voltages are in units of 10 V (1.0 = 10 V). Between 0 and 10 V the gain of a streaming volume
// comes from shared 514-entry tables with linear interpolation; above 10 V and for static volumes
// from the formulas. A silent or static result settles for one sub-block and sleeps. Audio thread
// only; the shared tables are made while the module opens.

#include "engine/LookupTable.h"
#include "engine/ug_base.h"

class ug_vca : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL,
        PN_VOLUME,
        PN_OUTPUT,
        PN_CURVE,
    };
    enum Curve : int16_t
    {
        CURVE_DECIBEL_OLD = 0,
        CURVE_EXPONENTIAL = 1,
        CURVE_LINEAR = 2,
        CURVE_DECIBEL = 3,
    };

    ug_vca();
    ~ug_vca() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    bool HasPolyphonicInput() override;

    /// Gain of `curve` at volume v, from the formulas.
    static float CurveGain(int curve, float v);
    /// The decibel law: 3.89 dB per volt, 0 dB at 10 V, a quarter-sine fade to 0 below 1 V.
    static float DecibelCurve(float v);
    /// The shared tables ("db Curve", "db Curve - old", "UVCA Trunc Exp Curve"), made on first use.
    const ULookup* CreateDecibelTable();
    /// "db Curve" found or made for `module` (the pan's volume law reads it too).
    static const ULookup* CreateDecibelTable(ug_base& module);
    const ULookup* CreateOldDecibelTable();
    const ULookup* CreateExponentialTable();

    void ProcessCurve(int bufferOffset, int sampleFrames);
    void ProcessLinear(int bufferOffset, int sampleFrames);
    void ProcessStaticGain(int bufferOffset, int sampleFrames);
    void ProcessStaticGainThenSleep(int bufferOffset, int sampleFrames);

    float Gain() const { return gain_; }

private:
    float gain_ = 0.0f;
    int16_t responseCurve_ = CURVE_EXPONENTIAL;
    const ULookup* exponentialTable_ = nullptr;
    const ULookup* oldDecibelTable_ = nullptr;
    const ULookup* decibelTable_ = nullptr;
    const float* entries_ = nullptr;
    float* signal_ = nullptr;
    float* volume_ = nullptr;
    float* output_ = nullptr;

    CString ClassName() const override { return "ug_vca"; }
};
