/*
 * A MIDI input with nothing behind it: events go on to the base class, and the process function
 * does no work unless a derived class overrides SubProcess.
 */
#include "modules/midi/ug_midi_out.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration midiOutRegistration("MIDI Out", 430, 292, nullptr, &ks::dspFactory<ug_midi_out>,
                                           ModuleFlags::StructureView);
}

ug_midi_out::ug_midi_out()
{
    // Process forwards to the virtual SubProcess, so a derived class can override that without
    // setting a process function.
    SetProcessFunction(&ug_midi_out::Process);
}

ug_midi_out::~ug_midi_out() = default;

ug_base* ug_midi_out::Create()
{
    return new ug_midi_out;
}

void ug_midi_out::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
}

int ug_midi_out::Open()
{
    return ug_base::Open();
}

void ug_midi_out::HandleEvent(KestruneEvent* e)
{
    // MIDI events end here: the base ignores them.
    ug_base::HandleEvent(e);
}
