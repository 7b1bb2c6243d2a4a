#pragma once
// ug_midi_monitor: the DSP side of "MIDI Monitor". Every MIDI message that reaches "MIDI In" (system
// exclusive included) becomes one line of text, "m:ss+rrrrr " (the message's sample time), "Cnn "
// (the channel of a channel message) and a description, sent to the panel as a "prnt" message. Lines
// are formatted on the audio thread into a fixed buffer, locale-free and without allocation; only
// the message's own bytes are read. The "Channel" pin is stored and not consulted: every message is
// shown. Audio thread only.

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "platform/afx/Number.h"

#include <array>
#include <cstdint>
#include <string_view>

class ug_midi_monitor : public ug_base
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
    };
    static constexpr int kLineCapacity = 128;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// The description of a message of `count` bytes (the channel prefix included), without the
    /// time stamp and the line end.
    static void WriteMessage(ks::FixedTextWriter& out, const uint8_t* bytes, int32_t count);
    /// Writes `text` to the panel as one "prnt" message.
    void SendText(std::u16string_view text);

    midi_input midiInput = 0;
    int16_t channel = -1;

protected:
    CString ClassName() const override { return "ug_midi_monitor"; }

private:
    std::array<char16_t, kLineCapacity> line_{};
};
