// "PatchMemListIn_B": a list value kept per program by the patch memory ("Value", its short name on
// "Name") and shown on the list control wired to "List Out", both ways.
// Pins: 0 "Name" (text out, patch parameter short name), 1 "Value" (list out, patch parameter),
// 2 "List Out" (list in).

#include "catalogue/ModuleRegistry.h"
#include "document/IPlug.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <algorithm>
#include <iterator>

IMPLEMENT_SERIAL(ui_param_enum_in_B, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kParamEnumInBPins[] = {
    {u"Name", DR_OUT, DT_TEXT, nullptr, nullptr, 0x10400, u"{FT_SHORT_NAME}"},
    {u"Value", DR_OUT, DT_ENUM, nullptr, nullptr, 0x10400, nullptr},
    {u"List Out", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration paramEnumInBRegistration({0, "PatchMemListIn_B", 196, 131,
                                                 &ks::documentFactory<ui_param_enum_in_B>, nullptr, 0x100,
                                                 kParamEnumInBPins, int32_t(std::size(kParamEnumInBPins))});
} // namespace

void ui_param_enum_in_B::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (!loaded) return;
    if (IPlug* listOut = GetPlugByName(CString(u"List Out"))) value_.SetEnumList(listOut->GetEnumListText());
    ShowValue();
}

void ui_param_enum_in_B::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.variable = &name_;
    if (pinId == 1) record.variable = &value_;
    if (pinId == 2) record.control = &listOut_;
}

void ui_param_enum_in_B::ShowValue()
{
    if (busy_) return;
    busy_ = true;
    listOut_.SetValue(value_.Get());
    busy_ = false;
}

void ui_param_enum_in_B::OnControlValueChanged(generic_control* control)
{
    if (control != &listOut_ || busy_) return;
    if (listOut_.GetVariable() != joinedTo_)
    {
        // Just joined to a list control (a wire, or the design loading): the patch memory holds the
        // value, so the list control is told it rather than the other way round.
        joinedTo_ = listOut_.GetVariable();
        ShowValue();
        return;
    }
    busy_ = true;
    value_.Set(listOut_.GetValue());
    busy_ = false;
}

void ui_param_enum_in_B::OnVariableChanged(generic_feature* feature)
{
    CUG::OnVariableChanged(feature);
    if (feature == &value_) ShowValue();
}

void ui_param_enum_in_B::OnPlugEvent(IPlug* plug, IPlug* other, int32_t code)
{
    // The module's own plugs raise code 27 too when they are joined; only another module's list is
    // taken over.
    const bool own = std::find(plugs_.begin(), plugs_.end(), other) != plugs_.end();
    if (code == kCodeEnumChanged && other && !own)
    {
        value_.SetEnumList(other->GetEnumListText());
        value_.SetFrom(int16_t(CStringToLong(other->GetValueText())), nullptr);
    }
    CUG::OnPlugEvent(plug, other, code);
}
