#pragma once
// ug_adder_midi ("MIDI Adder2"): the hidden MIDI member of the merging modules a container makes by
// id. Forwards every short message from "In" to "Out" at its own sample time; system exclusive
// never arrives. DSP thread only.

#include "engine/UPlug.h"
#include "engine/ug_midi_device.h"

class ug_adder_midi : public ug_midi_device
{
public:
    enum Pin
    {
        PN_OUT,
        PN_IN,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;

    midi_output midiOut;

protected:
    CString ClassName() const override { return "ug_adder_midi"; }
};
