/*
 * Each short message handed to OnMidiData is tested by Passes against the current pin values and,
 * if it passes, goes out with its bytes and time unchanged. Nothing is remembered between
 * messages, so a note off is judged by the pins as they stand when it arrives, not by what
 * happened to its note on.
 */
#include "modules/midi/ug_midi_filter.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/TimedMidiOutput.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration midiFilterRegistration("MIDI Filter", 492, 292, nullptr,
                                              &ks::dspFactory<ug_midi_filter>, ModuleFlags::StructureView);
} // namespace

ug_base* ug_midi_filter::Create()
{
    return new ug_midi_filter;
}

void ug_midi_filter::ListInterface(InterfaceObjectArray& list)
{
    // The pins are pushed in the order of the Pin enum, and the two have to stay in step.
    auto range = [&](int16_t* member, const char16_t* name, const char16_t* def, const char16_t* metadata,
                     const char16_t* hint)
    {
        list.push_back(new InterfaceObject(member, typeid(int16_t), name, DR_IN, DT_ENUM, def, metadata,
                                           PinFlags::InputMark, hint));
    };
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                       CString(), 0, u"MIDI Input Plug"));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(),
                                       CString(), 0, u"MIDI Output Plug"));
    range(&channelLo, u"Channel Lo", u"1", u"range 1,16", u"MIDI Channel Low");
    range(&channelHi, u"Channel Hi", u"16", u"range 1,16", u"MIDI Channel Hi");
    range(&noteLo, u"Note Lo", u"0", u"range 0,127", u"Note Low");
    range(&noteHi, u"Note Hi", u"127", u"range 0,127", u"Note Hi");
    range(&velocityLo, u"Velocity Lo", u"0", u"range 0,127", u"Velocity Low");
    range(&velocityHi, u"Velocity Hi", u"127", u"range 0,127", u"Velocity Hi");
}

bool ug_midi_filter::Passes(int32_t message) const
{
    const int status = message & 0xFF;
    const int kind = status & 0xF0;
    const int d1 = (message >> 8) & 0xFF;
    const int d2 = (message >> 16) & 0xFF;
    // Tested before the channel, because the low nibble of a system status is no channel: 0xF8
    // would be read as channel 9.
    if (kind == 0xF0) return true;
    const int c = status & 0x0F;
    // The pins count channels from 1, the nibble from 0: with Channel Lo at 2, status 0x91 gives c
    // = 1 and passes, 0x90 gives 0 and is stopped.
    if (c < channelLo - 1 || c > channelHi - 1) return false;
    const bool noteInRange = d1 >= noteLo && d1 <= noteHi;
    // Release velocity is not tested, so a note off goes out even if its note on failed the
    // velocity range.
    if (kind == 0x80) return noteInRange;
    if (kind == 0x90)
    {
        // A note on with velocity 0 is a note off: only its note is tested.
        if (d2 != 0 && (d2 < velocityLo || d2 > velocityHi)) return false;
        return noteInRange;
    }
    return true;
}

void ug_midi_filter::OnMidiData(ks::SampleTime time, int32_t message)
{
    if (Passes(message))
        ks::sendMidi(midiOut, time, uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16),
                     IncomingSource());
}
