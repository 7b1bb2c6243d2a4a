// "UiAnimationScaleDb": a level in dB shown as an animation position (a meter image's frame).
// Pins: 0 "Animation Position" (float out), 1 "Db" (float in).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <cmath>
#include <iterator>

IMPLEMENT_SERIAL(ui_animation_scaler_db, CUG, 1)

namespace
{
const PinDescriptorRecord kAnimationScalerDbPins[] = {
    {u"Animation Position", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Db", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration animationScalerDbRegistration({0, "UiAnimationScaleDb", 147, 131,
                                                      &ks::documentFactory<ui_animation_scaler_db>, nullptr,
                                                      0x100, kAnimationScalerDbPins,
                                                      int32_t(std::size(kAnimationScalerDbPins))});
} // namespace

void ui_animation_scaler_db::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    // Ties the pins to the members; a new level then arrives in OnControlValueChanged as &db_.
    if (pinId == 0) record.variable = &position_;
    if (pinId == 1) record.control = &db_;
}

float ui_animation_scaler_db::PositionOf(double db)
{
    double p;
    // Three straight pieces that meet at their borders: -3 dB gives 0.4 by either formula, and
    // -8.75 dB gives 0.1125. So 0 dB becomes 0.7, 3 dB reaches 1 and -20 dB reaches 0.
    if (db >= -3.0)
        p = (db + 3.0) * 0.1 + 0.4;
    else if (db >= -8.75)
        p = (db + 7.0) * 0.05 + 0.2;
    else
        p = (db + 20.0) * 0.01;
    float position = float(p);
    // Written as a negation because comparisons with NaN are false: a NaN level falls through to
    // the last piece and becomes 0 here.
    if (!(position >= 0.0f)) position = 0.0f; // below 0, or not a number
    if (position > 1.0f) position = 1.0f;
    return position;
}

void ui_animation_scaler_db::OnControlValueChanged(generic_control* control)
{
    if (control == &db_) position_.Set(PositionOf(db_.GetValue()));
}
