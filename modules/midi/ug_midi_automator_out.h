#pragma once
// "MIDI Automator Output": the hidden module through which a container's parameters send MIDI.
// A parameter change with an automation code becomes controller, registered or non-registered
// parameter (with data entry), system-exclusive, pitch-bend or polyphonic-aftertouch messages on
// the container's MIDI channel. DSP thread only; sends allocate nothing.

#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modules/midi/ug_patch_automator.h"

#include <cstdint>
#include <string_view>

namespace ks
{
/// Receives what the encoder sends. DSP thread.
class MidiByteSink
{
public:
    virtual ~MidiByteSink() = default;
    /// False while nothing may be sent (output unconnected or module not open).
    virtual bool Ready() const { return true; }
    virtual void ShortMessage(SampleTime time, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void Bytes(SampleTime time, const uint8_t* data, int32_t size) = 0;
};

/// Longest system-exclusive message a template builds.
constexpr int32_t kMaxSysexTemplateBytes = 64;

/// Bytes of a SysEx template for value x on channel nibble `channel`: '0'-'9', 'A'-'F' give
/// nibbles, 'v' a nibble of trunc(x * 255 + 0.5), 'm' the channel; everything else is skipped.
/// Returns the byte count (at most kMaxSysexTemplateBytes); an unpaired last nibble is dropped.
int32_t buildSysexFromTemplate(std::u16string_view templ, float x, int32_t channel, uint8_t* out);

/// Turns parameter values into MIDI. Keeps only its channel and the time of its last message.
class AutomationEncoder
{
public:
    /// Sends value x (0..1) for `code`. `fromProgramChange`: values re-sent because the program
    /// changed, which go out only with `sendAllOnPatchChange` (checked without a call: every
    /// parameter of a bank or a program change comes here).
    void SendParameter(SampleTime now, float x, AutomationCode code, std::u16string_view sysexTemplate,
                       bool fromProgramChange, bool sendAllOnPatchChange, MidiByteSink& sink)
    {
        if (fromProgramChange && !sendAllOnPatchChange) return;
        sendValue(now, x, code, sysexTemplate, sink);
    }
    /// A controller (c below 99), or a registered (101) / non-registered (99) parameter `number`.
    void SendControllerValue(SampleTime t, SampleTime now, int32_t c, int32_t number, float x, MidiByteSink& sink);
    /// One controller, and its partner for 14-bit controllers and parameter selections.
    void SendController(SampleTime t, int32_t c, uint16_t v, MidiByteSink& sink);
    void SendProgramChange(SampleTime now, int32_t program, MidiByteSink& sink);

    uint8_t ChannelNibble() const { return channel < 0 ? 0 : uint8_t(channel & 0x0F); }

    int16_t channel = -1; ///< below 0: channel 1
    SampleTime lastTime = 0;

private:
    /// SendParameter of a value that goes out.
    void sendValue(SampleTime now, float x, AutomationCode code, std::u16string_view sysexTemplate,
                   MidiByteSink& sink);
};
} // namespace ks

/// "MIDI Automator Output" (`ug_patch_automator_out`). Sleeps between sends; every send wakes it.
class ug_patch_automator_out : public ug_base, public ks::MidiChannelTarget, private ks::MidiByteSink
{
public:
    ug_patch_automator_out();
    ug_base* Create() override { return new ug_patch_automator_out; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// The container sets it when it opens and on its "setc" message.
    void SetMidiChannel(int16_t newChannel) override { encoder.channel = newChannel; }
    void SendProgramChange(int32_t program);
    /// Wakes the module and sends the value (AutomationEncoder::SendParameter).
    void SendParameter(float x, ks::AutomationCode code, std::u16string_view sysexTemplate,
                       bool fromProgramChange)
    {
        Resume();
        const bool sendAll = patchAutomator && patchAutomator->sendAllOnPatchChange;
        encoder.SendParameter(sampleClock, x, code, sysexTemplate, fromProgramChange, sendAll, *this);
    }

    ug_patch_automator* patchAutomator = nullptr; ///< the container's automator, found on open; not owned
    ks::AutomationEncoder encoder;
    midi_output midiOut;
    int32_t hiddenInput = 0;
    midi_output hiddenOutput;
    int16_t channelPin = 0;               ///< "Channel": stored, not read
    bool sendAllOnPatchChangePin = false; ///< "Send All On Patch Change": stored, not read

protected:
    CString ClassName() const override { return "ug_patch_automator_out"; }

private:
    bool Ready() const override;
    void ShortMessage(ks::SampleTime time, uint8_t status, uint8_t data1, uint8_t data2) override;
    void Bytes(ks::SampleTime time, const uint8_t* data, int32_t size) override;
};
