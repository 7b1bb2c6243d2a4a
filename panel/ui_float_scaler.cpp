// "UiFloatScaler": Value Out = (Value In - Add) / Multiply by; a value written to "Value Out" goes back
// as Value In = Out x Multiply by + Add.
// Pins: 0 "Value Out", 1 "Multiply by", 2 "Add" (float out), 3 "Value In" (float in).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_float_scaler, CUG, 1)

namespace
{
const PinDescriptorRecord kFloatScalerPins[] = {
    {u"Value Out", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Multiply by", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Add", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Value In", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration floatScalerRegistration({0, "UiFloatScaler", 145, 131,
                                                &ks::documentFactory<ui_float_scaler>, nullptr, 0x100,
                                                kFloatScalerPins, int32_t(std::size(kFloatScalerPins))});
} // namespace

void ui_float_scaler::OnCreate(bool loaded)
{
    CUG::OnCreate(loaded);
    if (!loaded) multiply_.Set(0.1f);
}

void ui_float_scaler::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.variable = &valueOut_;
    if (pinId == 1) record.variable = &multiply_;
    if (pinId == 2) record.variable = &add_;
    if (pinId == 3) record.control = &valueIn_;
}

void ui_float_scaler::OnControlValueChanged(generic_control* control)
{
    if (control != &valueIn_ || busy_) return;
    const double multiply = multiply_.Get();
    if (multiply == 0.0) return;
    valueOut_.Set(float((double(valueIn_.GetValue()) - add_.Get()) / multiply));
}

void ui_float_scaler::OnVariableChanged(generic_feature* feature)
{
    if (feature != &valueOut_)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    if (busy_) return;
    busy_ = true;
    valueIn_.SetValue(float(double(valueOut_.Get()) * multiply_.Get() + add_.Get()));
    busy_ = false;
}
