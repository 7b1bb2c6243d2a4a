#pragma once
// ug_midi_to_cv_mono ("Midi to CV mono"): keeps the pins of a monophonic MIDI-to-voltage converter so
// that designs holding it load, connect and run; it converts nothing. Its MIDI is ignored and its
// outputs stay at 0.0. "Midi to CV" with "Mono Mode" on is the working converter. DSP thread only.

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"

#include <cstdint>

class ug_midi_to_cv_mono : public ug_base
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_BEND_RANGE,
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_AFTERTOUCH,
        PN_RETRIGGER,
        PN_PORTAMENTO,
        PN_PRIORITY,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

    // Stored from their pins, never used.
    midi_input midiInput = 0;
    int16_t bendRange = 12;
    int16_t channel = -1;
    int16_t monoNotePriority = 3;
    int16_t retrigger = 1;

protected:
    CString ClassName() const override { return "ug_midi_to_cv_mono"; }
};
