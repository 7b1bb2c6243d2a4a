// "Bools to List": one bool output per entry of the list behind "Value", named after its entry and
// true exactly for the current entry; switching a bool on chooses its entry.
// Pins: 0 "Value" (list in), 1 "Spare" (bool out, auto-renamed); outputs beyond pin 1 are added and
// removed as the list grows and shrinks.

#include "catalogue/ModuleRegistry.h"
#include "document/CPlugin2.h"
#include "document/EnumList.h"
#include "document/IPlug.h"
#include "document/PlugDecorators.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_bools_to_enum, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kBoolsToEnumPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Spare", DR_OUT, DT_BOOL, nullptr, nullptr, 0x404, nullptr},
};
ks::ModuleRegistration boolsToEnumRegistration({0, "Bools to List", 133, 131,
                                                &ks::documentFactory<ui_bools_to_enum>, nullptr, 0x100,
                                                kBoolsToEnumPins, int32_t(std::size(kBoolsToEnumPins))});
} // namespace

void ui_bools_to_enum::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (loaded) Refresh();
}

void ui_bools_to_enum::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &value_;
}

void ui_bools_to_enum::Refresh()
{
    const int32_t value = value_.GetValue();
    it_enum_list it(ListOf(value_));
    it.First();
    for (size_t i = 1; i < plugs_.size() && !it.IsDone(); ++i, it.Next())
    {
        auto* output = BoolHolderOf(plugs_[i]);
        if (!output) break;
        output->Set(value == it.CurrentItem()->value);
    }
}

void ui_bools_to_enum::OnControlValueChanged(generic_control* control)
{
    if (control != &value_ || busy_) return;
    busy_ = true;
    Refresh();
    busy_ = false;
}

void ui_bools_to_enum::OnControlMetadataChanged(generic_control* control)
{
    if (control != &value_ || busy_) return;
    busy_ = true;
    RebuildPins();
    busy_ = false;
}

void ui_bools_to_enum::RebuildPins()
{
    it_enum_list it(ListOf(value_));
    it.First();
    if (it.IsDone()) return; // an empty list changes nothing
    bool changed = false;
    size_t i = 1;
    for (; !it.IsDone(); it.Next(), ++i)
    {
        const CString name = it.CurrentItem()->text;
        if (i < plugs_.size())
        {
            plugs_[i]->SetName(name);
            continue;
        }
        auto* description = new PlugDescriptionSelfContained(GetPlugCount(), name, DT_BOOL, DR_OUT, false);
        auto* plug = new CPlugSdk2Dynamic(this, description);
        AddPlugAndNotify(plug);
        plug->AddDecorator(new Plug_decorator_sdk2());
        plug->OnCreate(false);
        changed = true;
    }
    // Outputs beyond the list go from the end, but none that is wired nor any before it.
    while (plugs_.size() > i && plugs_.back()->GetLineCount() == 0)
    {
        RemovePlug(plugs_.back());
        changed = true;
    }
    if (changed) NotifyStructureChanged(*this);
}

void ui_bools_to_enum::OnVariableChanged(generic_feature* feature)
{
    size_t index = 1;
    while (index < plugs_.size() && plugs_[index]->GetValueHolder() != feature)
        ++index;
    auto* output = index < plugs_.size() ? BoolHolderOf(plugs_[index]) : nullptr;
    if (!output)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    if (!output->Get()) return; // switching a bool off chooses nothing
    it_enum_list it(ListOf(value_));
    if (!it.FindIndex(int(index) - 1)) return;
    const int32_t chosen = it.CurrentItem()->value;
    if (chosen != value_.GetValue()) value_.SetValue(int16_t(chosen));
    Refresh();
}
