/*
 * Filters MIDI events for derived modules: short messages on an accepted channel go to OnMidiData,
 * and other event types go to the base.
 */
#include "engine/ug_midi_device.h"

#include <typeinfo>

InterfaceObject* ks::midiChannelPin(int16_t* channel, const char16_t* defaultValue)
{
    return new InterfaceObject(channel, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, defaultValue,
                               u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                               PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel");
}

void ug_midi_device::ListInterface(InterfaceObjectArray& list)
{
    ListMidiPins(list, &channel);
}

void ug_midi_device::ListMidiPins(InterfaceObjectArray& list, int16_t* channelField)
{
    list.push_back(ks::midiChannelPin(channelField));
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
}

int ug_midi_device::Open()
{
    SetProcessFunction(&ug_base::ProcessIdle);
    return ug_base::Open();
}

void ug_midi_device::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // The message travels inside the 32-bit parm3, so lengths outside 1 to 4 are dropped.
    if (e->parm2 > 4 || e->parm2 <= 0)
        return;
    const uint8_t status = uint8_t(e->parm3 & 0xFF);
    // With channel 2, status 0x92 passes, 0x93 does not, and 0xF8 does.
    if (!PassesChannel(status)) return;
    incomingSource_ = e->midiSource;
    OnMidiData(e->timeStamp, e->parm3);
    // Restored so that a later direct call of OnMidiData does not report this sender.
    incomingSource_ = ks::MidiSource::Played;
}
