#pragma once
// ug_midi_controllers ("Controllers"): channel pressure, pitch bend and four chosen controllers of
// one MIDI channel (or all) as six voltages (1.0 = 10 V). Controllers 0..31 take their low 7 bits
// from their partners 32..63 (14-bit values, 127 << 7 = 1.0). Each change glides linearly from the
// message's sample over trunc(sample rate) / 60 samples; the module sleeps once every output has
// settled. Allocates nothing after Open. DSP thread only.

#include "engine/RampedOutput.h"
#include "engine/ug_midi_device.h"

#include <array>
#include <cstdint>

class ug_midi_controllers : public ug_midi_device
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_TYPE1,
        PN_TYPE2,
        PN_TYPE3,
        PN_TYPE4,
        PN_AFTERTOUCH,
        PN_BENDER,
        PN_CONTROLLER1,
        PN_CONTROLLER2,
        PN_CONTROLLER3,
        PN_CONTROLLER4,
    };
    static constexpr int kSlots = 4;
    static constexpr int kOutputs = 6;

    ug_base* Create() override;
    void Wake() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;

    /// Glides output pin `pin` to `value` from `time` on.
    void SetOutput(ks::SampleTime time, int pin, float value);
    /// The process function while an output moves or holds a new value for its last sub-block.
    void ProcessOutputs(int bufferOffset, int sampleFrames);

    std::array<int16_t, kSlots> type{1, 2, 3, 4}; // controller number per slot; -1 none

protected:
    CString ClassName() const override { return "ug_midi_controllers"; }

private:
    std::array<smart_output, kOutputs> outputs_{}; // aftertouch, bender, controllers 1..4
    std::array<int16_t, kSlots> values_{};         // MSB << 7 | LSB
};
