#include "modules/midi/ug_patch_automator.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "patch/DspPatchManager.h"

#include <algorithm>

namespace
{
// The DSP side; the GUI side (panel object, CUG2 document) is registered by callbacks and keeps its
// document factory whichever of the two runs first.
const PinDescriptorRecord kAutomatorPins[] = {
    {u"Channel", DR_IN, DT_ENUM, nullptr, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, nullptr},
    {u"MIDI In", DR_IN, DT_MIDI, u"0", nullptr, 0, nullptr},
    {u"MIDI Out", DR_OUT, DT_MIDI, nullptr, nullptr, 0, nullptr},
    {u"Hidden Output", DR_OUT, DT_MIDI, u"0", nullptr, 0x100, nullptr},
    {u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", nullptr, 0x40000, nullptr},
};
const DspModuleDescriptorRecord kAutomatorDsp{"KS Patch Automator", 415, 292, &ks::dspFactory<ug_patch_automator>,
                                              ModuleFlags::PolyphonicAggregator | ModuleFlags::StructureView,
                                              kAutomatorPins, int32_t(std::size(kAutomatorPins))};
ks::ModuleRegistration patchAutomatorRegistration(kAutomatorDsp);
} // namespace

namespace ks
{
namespace
{
void setHigh7(int16_t& value, uint8_t v) { value = int16_t((value & 0x7F) | ((v & 0x7F) << 7)); }
void setLow7(int16_t& value, uint8_t v) { value = int16_t((value & 0x3F80) | (v & 0x7F)); }

/// The plug-in's release after a block that lost the host's events (the pedal up and All Notes
/// Off on every channel) stands for the musician's lost note offs and pedal up: the gates, the
/// velocities and the hold pedal move as those would have moved them. No knob learns from it, and
/// the All Notes Off that carries it, never sent by the musician, moves no knob given that
/// controller.
class AutomatorReleaseSink final : public AutomationSink
{
public:
    explicit AutomatorReleaseSink(AutomationSink& target) : target_(target) {}
    void OnMidiController(SampleTime time, AutomationCode code, float value) override
    {
        if (code == automationCode(AutomationKind::CC, 123)) return;
        target_.ReleaseController(time, code, value);
    }
    void SetProgramFromDsp(SampleTime, int32_t) override {}

private:
    AutomationSink& target_;
};
} // namespace

int16_t& AutomationDecoder::DataEntryValue(uint16_t parameterNumber)
{
    if (parameterNumber < dataEntryValues_.size())
        return dataEntryValues_[parameterNumber];
    return dataEntryNone_;
}

void AutomationDecoder::Decode(SampleTime time, uint8_t status, uint8_t d1, uint8_t d2, AutomationSink& sink)
{
    d1 &= 0x7F;
    d2 &= 0x7F;
    const uint8_t kind = status & 0xF0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && d2 == 0);
    if (noteOff)
    {
        sink.OnMidiController(time, automationCode(AutomationKind::PolyVelocityKeyOff, d1), d2 / 127.0f);
        sink.OnMidiController(time, automationCode(AutomationKind::PolyGate, d1), 0.0f);
        return;
    }
    switch (kind)
    {
    case 0x90:
        sink.OnMidiController(time, automationCode(AutomationKind::PolyGate, d1), 1.0f);
        // Note pitch in volts / 10: note 69 is 5 volts.
        sink.OnMidiController(time, automationCode(AutomationKind::PolyPitch, d1),
                              float((d1 / 12.0 - 0.75) * 0.1));
        sink.OnMidiController(time, automationCode(AutomationKind::PolyVelocityKeyOn, d1), d2 / 127.0f);
        break;
    case 0xA0:
        sink.OnMidiController(time, automationCode(AutomationKind::PolyAftertouch, d1), d2 / 127.0f);
        break;
    case 0xB0:
        Controller(time, d1, d2, sink);
        break;
    case 0xC0:
        // Every program change is passed on (program 0 included); the sink checks the count.
        sink.SetProgramFromDsp(time, d1);
        break;
    case 0xE0:
        sink.OnMidiController(time, automationCode(AutomationKind::Bender, 0), (d1 + d2 * 128) / 16383.0f);
        break;
    default:
        break;
    }
}

void AutomationDecoder::Controller(SampleTime time, uint8_t c, uint8_t v, AutomationSink& sink)
{
    switch (c)
    {
    case 99:
        if (nonRegisteredNumber == kNone)
            nonRegisteredNumber = 0;
        nonRegisteredNumber = uint16_t((nonRegisteredNumber & 0x7F) | (v << 7));
        registeredNumber = kNone;
        return;
    case 98:
        if (nonRegisteredNumber == kNone)
            nonRegisteredNumber = 0;
        nonRegisteredNumber = uint16_t((nonRegisteredNumber & 0x3F80) | v);
        registeredNumber = kNone;
        return;
    case 101:
        if (registeredNumber == kNone)
            registeredNumber = 0;
        registeredNumber = uint16_t((registeredNumber & 0x7F) | (v << 7));
        nonRegisteredNumber = kNone;
        return;
    case 100:
        if (registeredNumber == kNone)
            registeredNumber = 0;
        registeredNumber = uint16_t((registeredNumber & 0x3F80) | v);
        nonRegisteredNumber = kNone;
        return;
    case 120:
    case 123:
        for (uint8_t n = 0; n < 128; ++n)
        {
            sink.OnMidiController(time, automationCode(AutomationKind::PolyVelocityKeyOff, n), 64 / 127.0f);
            sink.OnMidiController(time, automationCode(AutomationKind::PolyGate, n), 0.0f);
        }
        break;
    default:
        break;
    }

    if (c >= 64)
    {
        const float value = std::min(1.0f, float(v * 128) / 16256.0f);
        sink.OnMidiController(time, automationCode(AutomationKind::CC, c), value);
        return;
    }
    const uint8_t pair = c & 31;
    if (pair != 6)
    {
        int16_t& entry = controllerValues[pair];
        if (c < 32)
            setHigh7(entry, v);
        else
            setLow7(entry, v);
        sink.OnMidiController(time, automationCode(AutomationKind::CC, pair), std::min(1.0f, entry / 16256.0f));
        return;
    }
    // Data entry for the selected registered or non-registered parameter.
    const uint16_t number = nonRegisteredNumber != kNone ? nonRegisteredNumber
                            : registeredNumber != kNone  ? uint16_t(registeredNumber + 0x4000)
                                                         : kNone;
    int16_t& entry = DataEntryValue(number);
    if (c < 32)
        setHigh7(entry, v);
    else
        setLow7(entry, v);
    controllerValues[6] = entry;
    const AutomationCode code = registeredNumber != kNone      ? automationCode(AutomationKind::RPN, registeredNumber)
                                : nonRegisteredNumber != kNone ? automationCode(AutomationKind::NRPN, nonRegisteredNumber)
                                                               : automationCode(AutomationKind::CC, 6);
    sink.OnMidiController(time, code, entry / 16383.0f);
}
} // namespace ks

ug_patch_automator::ug_patch_automator()
{
    flags |= UGF_SORT_EARLY;
}

void ug_patch_automator::OnMidiData(ks::SampleTime time, int32_t message)
{
    // The plug-in's own reset (All Notes Off at resume) has released the notes where they play;
    // here it would be learnt and move the knobs given its codes, which the musician never sent.
    if (IncomingSource() == ks::MidiSource::PlugIn) return;
    ks::AutomationSink* target = sink ? sink : GetPatchManager();
    if (!target)
        return;
    const uint8_t status = uint8_t(message & 0xFF), d1 = uint8_t((message >> 8) & 0xFF),
                  d2 = uint8_t((message >> 16) & 0xFF);
    if (IncomingSource() == ks::MidiSource::Release)
    {
        ks::AutomatorReleaseSink release(*target);
        decoder.Decode(time, status, d1, d2, release);
        return;
    }
    decoder.Decode(time, status, d1, d2, *target);
}

void ug_patch_automator::ListInterface(InterfaceObjectArray& list)
{
    // A design's "Channel" pin holds no channel (its default is empty): were it the filter's, the
    // value its plug sends once the engine runs would put the automator on channel 1 whatever the
    // patch manager says.
    ListMidiPins(list, &channelPin);
}

int ug_patch_automator::Open()
{
    const int result = ug_midi_device::Open();
    if (sendAllOnPatchChange)
    {
        if (dsp_patch_manager* manager = GetPatchManager())
            manager->ApplyProgram();
    }
    return result;
}

void ug_patch_automator::BindDynamicPlug(int32_t pinId, UPlug* plug)
{
    // The channel comes from the patch manager, not a pin; MIDI In arrives as events. A plug that
    // owns storage of its own keeps it (rebinding would leave that storage to be freed wrongly).
    const bool canBind = (plug->flags & PF_OWNS_STORAGE) == 0;
    if (pinId == 2)
        midiOut.plug = plug;
    else if (pinId == 3)
        hiddenOutput.plug = plug;
    else if (pinId == 4 && plug->datatype == DT_BOOL && canBind)
        plug->storage = &sendAllOnPatchChange;
    else if (pinId >= 5 && pinId <= 8 && plug->datatype == DT_ENUM && canBind)
        plug->storage = &unusedPinValues[size_t(pinId - 5)];
}
