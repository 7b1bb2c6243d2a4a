#pragma once
// ug_midi_device: the base of DSP modules that take MIDI from one "MIDI In" pin through a channel
// filter. Short messages on the selected channel (or on any channel with "All") and system
// messages reach OnMidiData; longer messages (system exclusive) do not. DSP thread only.

#include "engine/ug_base.h"

#include <cstdint>

/// The value of a MIDI input pin: MIDI arrives as events, not through this word.
using midi_input = int32_t;

namespace ks
{
/// The MIDI channel filter: channel -1 passes all; otherwise the status's low four bits must equal
/// it, except system messages (0xF0 and up), which always pass.
constexpr bool passesMidiChannel(int channel, uint8_t status)
{
    return channel == -1 || status >= 0xF0 || (status & 0x0F) == channel;
}

/// The "Channel" pin of a MIDI module, bound to `channel`: "All" (-1) or channels 1..16 (0..15), not
/// changed by patches. A new description; the list that takes it owns it.
InterfaceObject* midiChannelPin(int16_t* channel, const char16_t* defaultValue = u"-1");
} // namespace ks

class ug_midi_device : public ug_base
{
public:
    ug_midi_device() = default;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override { return new ug_midi_device; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// One short message: status byte in the low byte, then up to two data bytes. Who sent it is
    /// IncomingSource().
    virtual void OnMidiData(ks::SampleTime time, int32_t message) {}

    /// True when a message with this status byte passes the channel filter.
    bool PassesChannel(uint8_t status) const { return ks::passesMidiChannel(channel, status); }

    midi_input midiInput = 0;
    int16_t channel = -1; // -1 all, else 0..15 for MIDI channels 1..16

protected:
    CString ClassName() const override { return "ug_midi_device"; }
    /// "Channel" (its value stored in `channelField`) and "MIDI In".
    void ListMidiPins(InterfaceObjectArray& list, int16_t* channelField);
    /// Who sent the message OnMidiData is given (Played when it is called otherwise).
    ks::MidiSource IncomingSource() const { return incomingSource_; }

private:
    ks::MidiSource incomingSource_ = ks::MidiSource::Played;
};
