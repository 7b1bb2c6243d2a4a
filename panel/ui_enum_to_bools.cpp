// "List To Bools": the list value "Value" switches on the Spare bool at its position (counted from 0 at
// the first Spare) and off the one switched on before; a Spare switched on sets "Value".
// Pins: 0 "Value" (list out, list supplied by the pin layer), 1 "Spare" (bool in, auto-duplicated).

#include "catalogue/ModuleRegistry.h"
#include "document/IPlug.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_enum_to_bools, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kEnumToBoolsPins[] = {
    {u"Value", DR_OUT, DT_ENUM, nullptr, u"{AUTO}", 0xC00, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};
ks::ModuleRegistration enumToBoolsRegistration({0, "List To Bools", 130, 131,
                                                &ks::documentFactory<ui_enum_to_bools>, nullptr, 0x100,
                                                kEnumToBoolsPins, int32_t(std::size(kEnumToBoolsPins))});
} // namespace

void ui_enum_to_bools::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (loaded) ValueFromSpares();
}

void ui_enum_to_bools::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.variable = &value_;
}

void ui_enum_to_bools::ValueFromSpares()
{
    for (size_t i = 1; i < plugs_.size(); ++i)
    {
        auto* spare = BoolControlOf(plugs_[i]);
        if (spare && spare->GetValue())
        {
            value_.Set(int16_t(i - 1));
            switchedOn_ = spare;
            return;
        }
    }
}

void ui_enum_to_bools::OnControlValueChanged(generic_control* control)
{
    for (size_t i = 1; i < plugs_.size(); ++i)
        if (plugs_[i]->GetControlHolder() == control)
        {
            auto* spare = BoolControlOf(plugs_[i]);
            if (spare && spare->GetValue()) ValueFromSpares();
            return;
        }
}

void ui_enum_to_bools::OnVariableChanged(generic_feature* feature)
{
    if (feature != &value_)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    const int32_t v = value_.Get();
    if (v < 0 || size_t(v) + 1 >= plugs_.size()) return;
    IPlug* plug = plugs_[size_t(v) + 1];
    if (plug->IsAutoDuplicate() && plug->GetLineCount() == 0) return; // the free Spare
    auto* spare = BoolControlOf(plug);
    if (!spare) return;
    if (switchedOn_ && switchedOn_ != spare)
        if (auto* before = dynamic_cast<control_std<bool, MetaData_none>*>(switchedOn_))
            before->SetValue(false);
    switchedOn_ = spare;
    spare->SetValue(true);
}

void ui_enum_to_bools::RemovePlug(IPlug* plug)
{
    generic_control* holder = plug ? plug->GetControlHolder() : nullptr;
    CUG::RemovePlug(plug);
    if (holder && holder == switchedOn_) switchedOn_ = nullptr;
    value_.SetFrom(0, nullptr);
    NotifyStructureChanged(*this);
}
