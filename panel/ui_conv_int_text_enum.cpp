// "Sdk2 IntText to Enum": a number ("Choice") and a list text ("Item List") made into a list value;
// a list value written back gives the number.
// Pins: 0 "Choice" (int in), 1 "Item List" (text in), 2 "Value (List)" (list out).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_conv_int_text_enum, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kConvIntTextEnumPins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, 0x400, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
    {u"Value (List)", DR_OUT, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration convIntTextEnumRegistration({0, "Sdk2 IntText to Enum", 154, 131,
                                                    &ks::documentFactory<ui_conv_int_text_enum>, nullptr,
                                                    0x100, kConvIntTextEnumPins,
                                                    int32_t(std::size(kConvIntTextEnumPins))});
} // namespace

void ui_conv_int_text_enum::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (!loaded) return;
    OnControlValueChanged(&choice_);
    OnControlValueChanged(&itemList_);
}

void ui_conv_int_text_enum::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &choice_;
    if (pinId == 1) record.control = &itemList_;
    if (pinId == 2) record.variable = &value_;
}

void ui_conv_int_text_enum::OnControlValueChanged(generic_control* control)
{
    if (control == &choice_)
        value_.Set(int16_t(choice_.GetValue())); // a list value is 16 bits: the choice is cut
    else if (control == &itemList_)
        value_.SetEnumList(itemList_.GetValue()); // its controls hear of it only when the text differs
}

void ui_conv_int_text_enum::OnVariableChanged(generic_feature* feature)
{
    if (feature == &value_)
        choice_.SetValue(int32_t(value_.Get()));
    else
        CUG::OnVariableChanged(feature);
}
