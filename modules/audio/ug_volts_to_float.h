#pragma once
// "VoltsToFloat" (ug_volts_to_float): the opposite of "FloatToVolts": the voltage on "Volts In"
// (1.0 = 10 V) becomes the float value of "Float Out", in volts. A changed static input is sent at
// once; a streaming input is sampled "Update Rate" times per second and sent when it changed.
// "Response" is kept but every response reads the instantaneous voltage. DSP thread only.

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

    /// Streaming input: one reading every update interval.
    void ProcessSampling(int bufferOffset, int sampleFrames);

    /// Samples between two readings of a streaming input (an unusable rate counts as 10 Hz).
    static int32_t UpdateInterval(int16_t updateRate, float sampleRate);

    float* voltsIn = nullptr;
    int16_t response = 4;
    int16_t updateRate = 10;
    float floatOut = 0.0f;

protected:
    CString ClassName() const override { return "ug_volts_to_float"; }

private:
    /// Sends `volts` on "Float Out" at `time` unless it is the value last sent.
    void SendVolts(ks::SampleTime time, float volts);

    int32_t countdown_ = 0;
    bool sentOnce_ = false;
};
