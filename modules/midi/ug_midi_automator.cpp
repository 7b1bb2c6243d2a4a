/*
 * Registers the module with a factory for its document object and another for its DSP object, then
 * declares the five pins through which a design connects to it. Each pin is tied to a member, so
 * pin values and connections have a place to live although no method here reads them. Beyond
 * construction, the one thing this code sets is a sorting flag.
 */
#include "modules/midi/ug_midi_automator.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/SmallModules.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration
    midiAutomatorRegistration("MIDI Automator", 490, 32829, &ks::documentFactory<CMidiAutomator>,
                              &ks::dspFactory<ug_midi_automator>,
                              ModuleFlags::StructureView | ModuleFlags::PolyphonicAggregator);
} // namespace

ug_midi_automator::ug_midi_automator()
{
    // Set in the constructor, so each instance carries the flag from the start, including those
    // made by Create.
    flags |= UGF_SORT_EARLY;
}

ug_midi_automator::~ug_midi_automator() = default;

ug_base* ug_midi_automator::Create()
{
    return new ug_midi_automator;
}

void ug_midi_automator::ListInterface(InterfaceObjectArray& list)
{
    // The default -1 is the value the list text gives to "All". Pins are numbered in the order
    // they are pushed, so reordering these calls would shift existing connections.
    list.push_back(new InterfaceObject(&channel, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel selection"));
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0,
                                       u"Use this to automate the controls from a MIDI sequence"));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(),
                                       CString(), 0, u"Sends MIDI controller messages when control is changed"));
    list.push_back(new InterfaceObject(&hiddenOutput, typeid(midi_output), u"Hidden Output", DR_OUT, DT_MIDI, u"0",
                                       CString(), PinFlags::Private,
                                       u"Allows routing setup to position this ug correctly in sortorder"));
    list.push_back(new InterfaceObject(&sendAllOnPatchChange, typeid(bool), u"Send All On Patch Change", DR_IN,
                                       DT_BOOL, u"0", CString(), PinFlags::Minimised,
                                       u"Sends all MIDI Controllers when patch changes, usefull when using KS as a "
                                       u"front-end for imbedded VSTs"));
}
