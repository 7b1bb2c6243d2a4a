#pragma once
// "FloatToVolts" (ug_float_to_volts): turns a float value (volts) into a voltage stream on "Volts
// Out" (1.0 = 10 V), jumping or ramping linearly to each new value ("Smoothing": none, 4 samples,
// or about 30 ms), then holding it and sleeping until the next value. DSP thread only.

#include "document/InterfaceObject.h"
#include "engine/RampedOutput.h"
#include "engine/ug_base.h"

#include <cstdint>

class ug_float_to_volts : public ug_base
{
public:
    enum Pin : int32_t
    {
        PN_SMOOTHING = 0,
        PN_FLOAT_IN = 1,
        PN_VOLTS_OUT = 2,
    };
    /// The catalogue's pin records of the module, in pin order.
    static const PinDescriptorRecord kPins[3];

    ug_float_to_volts();
    ~ug_float_to_volts() override;

    ug_base* Create() override;
    void Wake() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    int Open() override;
    /// Pin 0 stores into the smoothing value, pin 1 into the float value; others stay unbound.
    void BindDynamicPlug(int32_t pinId, UPlug* plug) override;
    /// The catalogue's pin records, bound to this object's values (plugs made from the list, for the
    /// design's module and for its voice clones, then need no further binding).
    void ListInterface(InterfaceObjectArray& list) override;

    void ProcessSmoothed(int bufferOffset, int sampleFrames);

    /// Ramp length in samples of a change at `time`: none at time 0 or for "None" (and for a value
    /// the list does not offer), 4 for "Fast (4 samp)", the sample rate / 32 for "Smooth (30ms)".
    static int32_t RampLength(ks::SampleTime time, int16_t smoothing, float sampleRate);

    float floatValue = 0.0f;
    int16_t smoothing = 2;
    smart_output output;

protected:
    CString ClassName() const override { return "ug_float_to_volts"; }
};
