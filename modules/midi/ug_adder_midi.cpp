/*
 * Passes each short MIDI message on unchanged, with its sample time and the source it came from.
 */
#include "modules/midi/ug_adder_midi.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/TimedMidiOutput.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration adderMidiRegistration("MIDI Adder2", 474, 32829, nullptr,
                                             &ks::dspFactory<ug_adder_midi>, ModuleFlags::Mark8);
} // namespace

ug_base* ug_adder_midi::Create()
{
    return new ug_adder_midi;
}

void ug_adder_midi::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(&midiOut, typeid(midi_output), u"Out", DR_OUT, DT_MIDI, CString(), CString(), 0));
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"In", DR_IN, DT_MIDI, CString(),
                                       CString(), PinFlags::SumsSources));
}

void ug_adder_midi::OnMidiData(ks::SampleTime time, int32_t message)
{
    // The message is packed with its status in the lowest byte, followed by the two data bytes:
    // 0x643C90 leaves as 0x90, 0x3C, 0x64.
    ks::sendMidi(midiOut, time, uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16),
                 IncomingSource());
}
