// "Bool Splitter": one bool ("In") and any number of Spare bools. A Spare's change reaches "In" and
// its listeners; a change written to "In" reaches every Spare but the free last one.
// Pins: 0 "In" (bool out), 1 "Spare" (bool in, auto-duplicated).

#include "catalogue/ModuleRegistry.h"
#include "document/IPlug.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_bool_splitter, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kBoolSplitterPins[] = {
    {u"In", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};
ks::ModuleRegistration boolSplitterRegistration({0, "Bool Splitter", 137, 131,
                                                 &ks::documentFactory<ui_bool_splitter>, nullptr, 0x100,
                                                 kBoolSplitterPins, int32_t(std::size(kBoolSplitterPins))});
} // namespace

void ui_bool_splitter::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (loaded || plugs_.size() < 2) return;
    if (auto* first = BoolControlOf(plugs_[1])) in_.SetFrom(first->GetValue(), nullptr);
}

void ui_bool_splitter::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.variable = &in_;
}

void ui_bool_splitter::OnControlValueChanged(generic_control* control)
{
    for (size_t i = 1; i < plugs_.size(); ++i)
        if (plugs_[i]->GetControlHolder() == control)
        {
            if (auto* spare = BoolControlOf(plugs_[i])) in_.Set(spare->GetValue());
            return;
        }
}

void ui_bool_splitter::OnVariableChanged(generic_feature* feature)
{
    if (feature != &in_)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    const bool value = in_.Get();
    // The last Spare is the free one.
    for (size_t i = 1; i + 1 < plugs_.size(); ++i)
        if (auto* spare = BoolControlOf(plugs_[i])) spare->SetValue(value);
}
