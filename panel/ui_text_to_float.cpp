// "Text To Float": the number behind "Value" shown as text with "Decimal Places" decimals ("<auto>"
// chooses by magnitude); text written to "Text" goes back as the number (text that is no number
// gives 0).
// Pins: 0 "Value" (float in), 1 "Text" (text out), 2 "Decimal Places" (list out).

#include "catalogue/ModuleRegistry.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_text_to_float, CUG, 1)

namespace
{
const PinDescriptorRecord kTextToFloatPins[] = {
    {u"Value", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Text", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
    {u"Decimal Places", DR_OUT, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration textToFloatRegistration({0, "Text To Float", 32841, 144,
                                                &ks::documentFactory<ui_text_to_float>, nullptr, 0x100,
                                                kTextToFloatPins, int32_t(std::size(kTextToFloatPins))});
} // namespace

void ui_text_to_float::init()
{
    places_.Store(-1);
    places_.SetEnumList(CString(kPlaces));
}

void ui_text_to_float::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &value_;
    if (pinId == 1) record.variable = &text_;
    if (pinId == 2) record.variable = &places_;
}

void ui_text_to_float::ShowValue()
{
    busy_ = true;
    text_.SetFrom(FloatToText(value_.GetValue(), places_.Get()), nullptr);
    busy_ = false;
}

void ui_text_to_float::OnControlValueChanged(generic_control* control)
{
    if (control == &value_) ShowValue();
}

void ui_text_to_float::OnVariableChanged(generic_feature* feature)
{
    if (feature == &text_)
    {
        if (!busy_) value_.SetValue(float(CStringToDouble(text_.Get())));
    }
    else if (feature == &places_)
    {
        ShowValue();
    }
    else
    {
        CUG::OnVariableChanged(feature);
    }
}
