#include "modules/control/ug_text_entry.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
// The panel half (Ctl_Text) is not in this build: no document factory yet.
ks::ModuleRegistration registration("Text Entry", 406, 32828, ks::WithoutDocumentClass{},
                                    &ks::dspFactory<ug_text_entry>,
                                    ModuleFlags::StructureView | ModuleFlags::PanelView);
} // namespace

ug_base* ug_text_entry::Create()
{
    return new ug_text_entry;
}

void ug_text_entry::ListInterface(InterfaceObjectArray& list)
{
    ug_control::ListInterface(list);
    list.push_back(new InterfaceObject(&textOut_, typeid(CString), u"Text Out", DR_OUT, DT_TEXT, u"0", u"",
                                       PinFlags::AutoConfigureParameter));
    list.push_back(new InterfaceObject(nullptr, typeid(bool), u"Show Title On Panel", DR_IN, DT_BOOL, u"1",
                                       u"", PinFlags::Minimised,
                                       u"Leaves control's title blank on Control Panel"));
    list.push_back(new InterfaceObject(&patchValue_, typeid(CString), u"patchValue", DR_IN, DT_TEXT, u"0",
                                       u"", PinFlags::ParameterPin | PinFlags::Private));
    list.push_back(new InterfaceObject(nullptr, typeid(CString), u"patchValue", DR_OUT, DT_TEXT, u"", u"",
                                       PinFlags::ParameterPin | PinFlags::GuiPin | PinFlags::Private));
}

void ug_text_entry::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type)
{
    if (plug->index != PN_PATCH_VALUE) return;
    textOut_ = patchValue_;
    SendPinValue(time, plugs[PN_TEXT_OUT]);
}
