#pragma once
// ug_logic_not ("NOT Gate"): the logic inverse of its input. The output is 0.0 while the input is
// high and 0.5 (5 V) while it is low (so 5 V from the start); the input switches with the logic
// hysteresis, and each change of the output is announced ST_STATIC at its sample. The input is
// scanned as runs that keep its state (ks::ScanLogicRegions), so only the switching samples cost
// more than a copy; a NaN switches nothing. With a static input the output is held for one
// sub-block after the last change, then the module sleeps until the input changes. Audio thread
// only; no allocation while running.

#include "modules/audio/ug_generic_1_1.h"

class ug_logic_not : public ug_generic_1_1
{
public:
    ug_base* Create() override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

    bool InputHigh() const { return inputHigh_; }
    float OutputValue() const { return outputValue_; }

private:
    void AnnounceOutput();
    /// The output follows the new input state from `time` on.
    void Switch(ks::SampleTime time);

    bool inputHigh_ = false;
    float outputValue_ = 0.5f;
    state_type inputPlugState_ = ST_STOP;
};
