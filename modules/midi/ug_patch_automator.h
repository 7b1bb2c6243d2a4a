#pragma once
// Automation codes and the patch automator: the container's MIDI front end for its parameters.
// Notes, aftertouch, controllers (7- and 14-bit), registered and non-registered parameters with
// data entry, and pitch bend become (automation code, normalised value) pairs; program changes
// switch the program. Everything here runs on the DSP thread and allocates nothing while running.

#include "engine/VoiceList.h"
#include "patch/AutomationCode.h"
#include "engine/ug_midi_device.h"

#include <array>
#include <cstdint>

namespace ks
{
/// Where decoded automation goes (the container's DSP patch manager). DSP thread.
class AutomationSink
{
public:
    virtual ~AutomationSink() = default;
    virtual void OnMidiController(SampleTime time, AutomationCode code, float value) = 0;
    /// What the plug-in's release after lost events stands for (the musician's note offs and
    /// pedal up): moves what `code` drives as OnMidiController does, and teaches nothing.
    virtual void ReleaseController(SampleTime time, AutomationCode code, float value)
    {
        OnMidiController(time, code, value);
    }
    /// A MIDI program change at `time`; the sink applies it when below its program count. What the
    /// messages before it in the block moved, it sets from `time` on.
    virtual void SetProgramFromDsp(SampleTime time, int32_t program) = 0;
};

/// The patch automator's decoding state: selected parameter numbers, 14-bit controller values and
/// data-entry values. The data-entry values are a fixed table (16,384 non-registered plus 16,384
/// registered numbers), so nothing is allocated when a number is first used.
class AutomationDecoder
{
public:
    static constexpr uint16_t kNone = 0xFFFF;

    /// Decodes one short message (status, data1, data2) into `sink`.
    void Decode(SampleTime time, uint8_t status, uint8_t d1, uint8_t d2, AutomationSink& sink);

    uint16_t registeredNumber = kNone;
    uint16_t nonRegisteredNumber = kNone;
    std::array<int16_t, 32> controllerValues{};

private:
    void Controller(SampleTime time, uint8_t c, uint8_t v, AutomationSink& sink);
    int16_t& DataEntryValue(uint16_t parameterNumber);

    std::array<int16_t, 0x8000> dataEntryValues_{}; // index: NRPN, or RPN + 0x4000
    int16_t dataEntryNone_ = 0;                     // data entry with neither number selected
};
} // namespace ks

/// "KS Patch Automator": hidden in every container with a patch manager; hands its MIDI, decoded,
/// to the sink (the container's DSP patch manager). DSP thread.
class ug_patch_automator : public ug_midi_device, public ks::MidiChannelTarget
{
public:
    ug_patch_automator();
    ug_base* Create() override { return new ug_patch_automator; }
    /// "Channel" and "MIDI In". The channel filtered on is the patch manager's (SetMidiChannel):
    /// the "Channel" pin keeps a value of its own that nothing reads.
    void ListInterface(InterfaceObjectArray& list) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;
    /// With "Send All On Patch Change", the patch manager re-applies its program.
    int Open() override;
    void BindDynamicPlug(int32_t pinId, UPlug* plug) override;
    void SetMidiChannel(int16_t newChannel) override { channel = newChannel; }

    ks::AutomationDecoder decoder;
    ks::AutomationSink* sink = nullptr; ///< not owned; null: the container's patch manager
    midi_output midiOut;
    midi_output hiddenOutput;
    bool sendAllOnPatchChange = false;
    int16_t channelPin = -1;                  // document pin 0: stored, not read
    std::array<int16_t, 4> unusedPinValues{}; // document pins 5 to 8

protected:
    CString ClassName() const override { return "ug_patch_automator"; }
};
