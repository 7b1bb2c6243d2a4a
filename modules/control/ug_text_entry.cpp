/*
 * Forwards text from one pin to another purely on pin events, with no process function of its own.
 * The copy has to be made before the send, as the output pin was listed with the address of
 * textOut_.
 */
#include "modules/control/ug_text_entry.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"

#include <typeinfo>

namespace
{
// The panel half (Ctl_Text) lives with the panel controls; the record names its class.
constexpr char kTextEntryDocumentClass[] = "Ctl_Text";
ks::ModuleRegistration textEntryRegistration("Text Entry", 406, 32828,
                                             &ks::namedDocumentFactory<kTextEntryDocumentClass>,
                                             &ks::dspFactory<ug_text_entry>,
                                             ModuleFlags::StructureView | ModuleFlags::PanelView);
} // namespace

ug_base* ug_text_entry::Create()
{
    return new ug_text_entry;
}

void ug_text_entry::ListInterface(InterfaceObjectArray& list)
{
    // The base class pins come first because the own ones are numbered from PN_FIRST_OWN; the
    // calls below follow the order of the enumeration.
    ug_control::ListInterface(list);
    list.push_back(new InterfaceObject(&textOut_, typeid(CString), u"Text Out", DR_OUT, DT_TEXT, u"0", u"",
                                       PinFlags::AutoConfigureParameter));
    ListShowTitle(list);
    ListPatchValue(list, &patchValue_, DT_TEXT);
}

void ug_text_entry::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type)
{
    if (plug->index != PN_PATCH_VALUE) return;
    textOut_ = patchValue_;
    SendPinValue(time, plugs[PN_TEXT_OUT]);
}
