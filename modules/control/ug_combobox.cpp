/*
 * Passes the list choice kept in the patch on to an output pin, purely on events. ListInterface
 * binds patchValue_ to the patch value input and choice_ to the "Choice" output; OnPlugStateChange
 * copies the one to the other and sends it. Open selects the idle process function, so there is no
 * work per sample.
 */
#include "modules/control/ug_combobox.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"

#include <typeinfo>

namespace
{
// The panel half (Ctl_Combo) lives with the panel controls; the record names its class.
constexpr char kComboboxDocumentClass[] = "Ctl_Combo";
ks::ModuleRegistration comboboxRegistration("List Entry", 407, 32828,
                                            &ks::namedDocumentFactory<kComboboxDocumentClass>,
                                            &ks::dspFactory<ug_combobox>,
                                            ModuleFlags::StructureView | ModuleFlags::PanelView);
} // namespace

ug_combobox::ug_combobox()
{
    flags |= UGF_NEVER_SLEEPS;
}

ug_base* ug_combobox::Create()
{
    return new ug_combobox;
}

void ug_combobox::ListInterface(InterfaceObjectArray& list)
{
    // The base's six pins must come first: PN_CHOICE equals PN_FIRST_OWN, so the pushes below have
    // to keep the order of the enum, from "Choice" at 6 to the patch value input at 9.
    ug_control::ListInterface(list);
    list.push_back(new InterfaceObject(&choice_, typeid(int16_t), u"Choice", DR_OUT, DT_ENUM, u"", u"",
                                       PinFlags::AutoConfigureParameter,
                                       u"Connect this to any input needing a list of values"));
    list.push_back(new InterfaceObject(nullptr, typeid(int16_t), u"Appearance", DR_IN, DT_ENUM, u"0",
                                       u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, "
                                       u"Rotary Switch, Rotary (No Text), Up/Down Select",
                                       PinFlags::Minimised, u"Sets the appearance of the control"));
    ListShowTitle(list);
    ListPatchValue(list, &patchValue_, DT_ENUM);
}

int ug_combobox::Open()
{
    ug_base::Open();
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

void ug_combobox::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type)
{
    if (plug->index != PN_PATCH_VALUE) return;
    // The "Choice" pin is bound to choice_, so the new value has to be there before the send.
    choice_ = patchValue_;
    SendPinValue(time, plugs[PN_CHOICE]);
}
