// "Sdk2 Enum To IntText": a list value given on as a number ("Choice") and its list as text ("Item
// List"); a number written to "Choice" goes back to the list value.
// Pins: 0 "Value (List)" (list in), 1 "Choice" (int out), 2 "Item List" (text out).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_conv_enum_int_text, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kConvEnumIntTextPins[] = {
    {u"Value (List)", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Choice", DR_OUT, DT_INT, nullptr, nullptr, 0x400, nullptr},
    {u"Item List", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration convEnumIntTextRegistration({0, "Sdk2 Enum To IntText", 201, 131,
                                                    &ks::documentFactory<ui_conv_enum_int_text>, nullptr,
                                                    0x100, kConvEnumIntTextPins,
                                                    int32_t(std::size(kConvEnumIntTextPins))});
} // namespace

void ui_conv_enum_int_text::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (!loaded) return;
    OnControlValueChanged(&value_);
    OnControlMetadataChanged(&value_);
}

void ui_conv_enum_int_text::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &value_;
    if (pinId == 1) record.variable = &choice_;
    if (pinId == 2) record.variable = &itemList_;
}

void ui_conv_enum_int_text::OnControlValueChanged(generic_control* control)
{
    if (control == &value_) choice_.Set(int32_t(value_.GetValue()));
}

void ui_conv_enum_int_text::OnControlMetadataChanged(generic_control* control)
{
    if (control == &value_) itemList_.Set(ListOf(value_));
}

void ui_conv_enum_int_text::OnVariableChanged(generic_feature* feature)
{
    if (feature == &choice_)
        value_.SetValue(int16_t(choice_.Get())); // a list value is 16 bits: the choice is cut
    else
        CUG::OnVariableChanged(feature);
}
