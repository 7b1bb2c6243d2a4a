/*
 * Registers three classes that supply a pin list and a warning but no process function of their
 * own. Their pins pass through one helper that binds no variable, so a pin value has no member to
 * land in. All three inherit the same Open, so another placeholder needs only its Create,
 * ListInterface, ClassName and a registration.
 */
#include "modules/control/ug_obsolete.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "patch/MidiControllers.h"

#include <typeinfo>

namespace
{
constexpr int32_t kHiddenFlags = ModuleFlags::StructureView | ModuleFlags::Mark8;
ks::ModuleRegistration switchRegistration("Switch_obs", 0, 32829, nullptr, &ks::dspFactory<ug_obs_USwitch_v1>,
                                          kHiddenFlags);
ks::ModuleRegistration switch2Registration("Switch2_obs", 0, 32829, nullptr,
                                           &ks::dspFactory<ug_obs_USwitch2_v1>, kHiddenFlags);
ks::ModuleRegistration buttonRegistration("Button", 0, 32829, nullptr, &ks::dspFactory<ug_obs_UPushButton>,
                                          kHiddenFlags);

// Appends one pin. The defaults suit a plain output, which needs only a name, a direction and a
// type; the remaining arguments follow the order of the InterfaceObject constructor.
void addPin(InterfaceObjectArray& list, const CString& name, int32_t direction, int32_t datatype,
            const CString& defaultValue = CString(), const CString& metadata = CString(), uint32_t flags = 0,
            const CString& hint = CString())
{
    list.push_back(new InterfaceObject(nullptr, typeid(void), name, direction, datatype, defaultValue,
                                       metadata, flags, hint));
}

// Both switches call this before adding other pins, so Choice is pin 0 in each.
void addChoice(InterfaceObjectArray& list)
{
    addPin(list, u"Choice", DR_IN, DT_ENUM, u"0", u"1,2,3,4", 1);
}
} // namespace

int ug_obsolete::Open()
{
    // The base opens first, then the message is shown. The base's result is dropped and 0 is
    // returned, so the warning does not change the outcome of opening.
    ug_base::Open();
    ShowMessage(u" This patch contains an obsolete module, it will be disabled");
    return 0;
}

void ug_obs_USwitch_v1::ListInterface(InterfaceObjectArray& list)
{
    addChoice(list);
    // One input to four outputs; the other switch mirrors this with four inputs to one output.
    addPin(list, u"Input", DR_IN, DT_FSAMPLE, u"", u"", 0x200);
    for (const char16_t* name : {u"Output 1", u"Output 2", u"Output 3", u"Output 4"})
        addPin(list, name, DR_OUT, DT_FSAMPLE);
}

void ug_obs_USwitch2_v1::ListInterface(InterfaceObjectArray& list)
{
    addChoice(list);
    for (const char16_t* name : {u"Input 1", u"Input 2", u"Input 3", u"Input 4"})
        addPin(list, name, DR_IN, DT_FSAMPLE, u"", u"", 0x200);
    addPin(list, u"Output", DR_OUT, DT_FSAMPLE);
}

void ug_obs_UPushButton::ListInterface(InterfaceObjectArray& list)
{
    // The pin order is part of what older designs are wired to, so the outputs stay in the middle,
    // ahead of Lo Value and Hi Value. The default -1 selects the entry All, and the entries after
    // it count on from 1 to 16.
    addPin(list, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 3,
           u"MIDI Channel");
    addPin(list, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0,
           u"Use this to automate the control from a MIDI sequence");
    addPin(list, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0,
           u"Sends MIDI controller messages when control is changed");
    addPin(list, u"MIDI Controller ID", DR_IN, DT_ENUM, u"11", MidiControllerListText(), 1,
           u"Sets which MIDI controller this sends/responds to");
    addPin(list, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0,
           u"Prevents this control responding to patch changes from 'Patch Select' module");
    addPin(list, u"MIDI NRPN", DR_IN, DT_ENUM, u"0", u"range 0,16255", 0,
           u"Used with Controller 99 and 101 to provide user definable controllers");
    addPin(list, u"Signal Out", DR_OUT, DT_FSAMPLE);
    addPin(list, u"Inverse Out", DR_OUT, DT_FSAMPLE);
    addPin(list, u"Lo Value", DR_IN, DT_FSAMPLE, u"0");
    addPin(list, u"Hi Value", DR_IN, DT_FSAMPLE, u"10");
    addPin(list, u"Toggle", DR_IN, DT_BOOL, u"0", u"", 0, u"One click for ON one for OFF");
}
