#pragma once
// ug_midi_filter ("MIDI Filter"): passes the short MIDI messages whose channel, note number and
// note-on velocity lie inside the ranges of its pins; system messages always pass, system
// exclusive never arrives. Each message leaves at its own sample time. DSP thread only.

#include "engine/UPlug.h"
#include "engine/ug_midi_device.h"

#include <cstdint>

class ug_midi_filter : public ug_midi_device
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_CHANNEL_LO,
        PN_CHANNEL_HI,
        PN_NOTE_LO,
        PN_NOTE_HI,
        PN_VELOCITY_LO,
        PN_VELOCITY_HI,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;

    /// Whether the filter's ranges let `message` (status | d1 << 8 | d2 << 16) through.
    bool Passes(int32_t message) const;

    midi_output midiOut;
    int16_t channelLo = 1; // MIDI channels 1..16
    int16_t channelHi = 16;
    int16_t noteLo = 0;
    int16_t noteHi = 127;
    int16_t velocityLo = 0;
    int16_t velocityHi = 127;

protected:
    CString ClassName() const override { return "ug_midi_filter"; }
};
