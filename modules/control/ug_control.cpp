/*
 * Builds the pins that panel control modules have in common and starts such a module idle. A
 * subclass calls ListInterface before it pushes its own pins, then adds ListShowTitle and
 * ListPatchValue where its enum expects them. A plug's index is its position in the list, so the
 * order of the pushes, here and in the subclass, must match the Pin enums.
 */
#include "modules/control/ug_control.h"

#include "patch/MidiControllers.h"

#include <typeinfo>

ug_control::ug_control()
{
    SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_control::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103,
                                       u"MIDI Channel"));
    // Called at this point so that the pair lands on PN_MIDI_IN and PN_MIDI_OUT, 1 and 2, between
    // "Channel" at 0 and the controller ID at 3.
    ListPrivateMidi(list);
    list.push_back(new InterfaceObject(&controllerId_, typeid(int16_t), u"MIDI Controller ID", DR_IN, DT_ENUM,
                                       u"-1", MidiControllerListText(), 0x101,
                                       u"Sets which MIDI controller this sends/responds to"));
    list.push_back(new InterfaceObject(
        &ignoreProgramChange_, typeid(bool), u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x100,
        u"Prevents this control responding to patch changes from 'Patch Select' module"));
    list.push_back(
        new InterfaceObject(&nrpn_, typeid(int16_t), u"MIDI NRPN", DR_IN, DT_ENUM, u"0", u"range 0,16255",
                            0x100, u"Used with Controller 99 and 101 to provide user definable controllers"));
}

void ug_control::ListPrivateMidi(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(nullptr, typeid(void), u"MIDI In", DR_IN, DT_MIDI, u"0", u"", PinFlags::Private));
    list.push_back(new InterfaceObject(nullptr, typeid(void), u"MIDI Out", DR_OUT, DT_MIDI, u"", u"",
                                       PinFlags::Private));
}

void ug_control::ListShowTitle(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(bool), u"Show Title On Panel", DR_IN, DT_BOOL, u"1",
                                       u"", PinFlags::Minimised,
                                       u"Leaves control's title blank on Control Panel"));
}

void ug_control::ListPatchValue(InterfaceObjectArray& list, void* variable, int32_t datatype)
{
    // The input goes first, so a subclass's single enum entry names it and the output twin takes
    // the next index. typeid(void) says nothing of the variable's type, so the caller has to pass
    // a matching datatype, as ug_combobox does with an int16_t and DT_ENUM.
    list.push_back(new InterfaceObject(variable, typeid(void), u"patchValue", DR_IN, datatype, u"0", u"",
                                       PinFlags::ParameterPin | PinFlags::Private));
    list.push_back(new InterfaceObject(nullptr, typeid(void), u"patchValue", DR_OUT, datatype, u"", u"",
                                       PinFlags::ParameterPin | PinFlags::GuiPin | PinFlags::Private));
}
