#pragma once
// "VoltsToFloat" (ug_volts_to_float): level metering of "Volts In" (1.0 = 10 V) as the float value of
// "Float Out". "Response" picks a follower and a law: dB VU and dB PPM (RMS with their attack and
// release times), dB Peak and dB HeadRoom (peak follower; the headroom is the negated reading),
// Volts DC (Fast) (the sample at the moment of the reading), Volts DC Average and Volts RMS. The dB
// readings are 20 log10(level) + 10 (-150 below 1e-8), the volt readings level x 10. A reading is
// taken "Update Rate" times a second (period sample rate / (rate + 0.03)) and sent only when it
// changed; the timer stops once the input no longer streams and the reading settled. A response or
// rate outside its list reads as the pin's default. DSP thread only.

#include "document/InterfaceObject.h"
#include "engine/ug_base.h"

#include <cstdint>

class ug_volts_to_float : public ug_base
{
public:
    enum Pin : int32_t
    {
        PN_VOLTS_IN = 0,
        PN_RESPONSE = 1,
        PN_UPDATE_RATE = 2,
        PN_FLOAT_OUT = 3,
    };
    enum Response : int16_t
    {
        kDbVu,
        kDbPpm,
        kDbPeak,
        kDbHeadRoom,
        kVoltsDcFast,
        kVoltsDcAverage,
        kVoltsRms,
    };
    /// The catalogue's pin records of the module, in pin order.
    static const PinDescriptorRecord kPins[4];

    ug_volts_to_float();
    ~ug_volts_to_float() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    int Open() override;
    void BindDynamicPlug(int32_t pinId, UPlug* plug) override;
    /// The catalogue's pin records, bound to this object's values.
    void ListInterface(InterfaceObjectArray& list) override;

    void FollowRms(int bufferOffset, int sampleFrames);
    void FollowPeak(int bufferOffset, int sampleFrames);
    void FollowSmoothing(int bufferOffset, int sampleFrames);
    void Reading();

    /// Samples between two readings (an unusable rate counts as 10 Hz; at least one sample).
    static int32_t Period(int16_t updateRate, float sampleRate);
    /// k(T) = e^(-1 / (sample rate x T)).
    static float Coefficient(float seconds, float sampleRate);

    int32_t CurrentPeriod() const { return period_; }
    float Attack() const { return attack_; }
    float Release() const { return release_; }

    float* voltsIn = nullptr;
    int16_t response = kVoltsDcFast;
    int16_t updateRate = 10;
    float floatOut = 0.0f;

protected:
    CString ClassName() const override { return "ug_volts_to_float"; }

private:
    void SetupMode();
    int16_t EffectiveResponse() const;

    float lastReading_ = 0.0f;
    bool idle_ = false;
    bool timerRunning_ = false;
    process_func_ptr follower_ = nullptr;
    int32_t period_ = 1;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    float level_ = 0.0f;
    float meanSquare_ = 0.0f;
    float meanSquareCoefficient_ = 0.0f;
};
