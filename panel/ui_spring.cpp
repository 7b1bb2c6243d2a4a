// "Spring": when the mouse button behind "Mouse Down" is let go, the knob value behind "Normalised
// Value" jumps back to "Reset Value" at once. Writing "Reset Value" only moves the target.
// Pins: 0 "Normalised Value" (float in), 1 "Mouse Down" (bool in), 2 "Reset Value" (float out).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_spring, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kSpringPins[] = {
    {u"Normalised Value", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Mouse Down", DR_IN, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Reset Value", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration springRegistration({0, "Spring", 32835, 131, &ks::documentFactory<ui_spring>, nullptr,
                                           0x100, kSpringPins, int32_t(std::size(kSpringPins))});
} // namespace

void ui_spring::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &normalised_;
    if (pinId == 1) record.control = &mouseDown_;
    if (pinId == 2) record.variable = &reset_;
}

void ui_spring::OnControlValueChanged(generic_control* control)
{
    // Only a release springs back: joining a wire or loading a design tells the current value too,
    // and must leave the knob where the design put it.
    if (control == &mouseDown_ && Released(down_, mouseDown_.GetValue())) normalised_.SetValue(reset_.Get());
}
