// "Increment": two buttons step the list value behind "Value" up and down through its list, on
// their release; "Wrap" lets a step past either end come back at the other.
// Pins: 0 "Value" (list in), 1 "Increment", 2 "Decrement" (bool in), 3 "Wrap" (bool out).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_incrementor, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kIncrementorPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Increment", DR_IN, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Decrement", DR_IN, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration incrementorRegistration({0, "Increment", 32837, 32829,
                                                &ks::documentFactory<ui_incrementor>, nullptr, 0x100,
                                                kIncrementorPins, int32_t(std::size(kIncrementorPins))});
} // namespace

void ui_incrementor::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &value_;
    if (pinId == 1) record.control = &increment_;
    if (pinId == 2) record.control = &decrement_;
    if (pinId == 3) record.variable = &wrap_;
}

void ui_incrementor::OnControlValueChanged(generic_control* control)
{
    // A step on the release only: joining a wire or loading a design tells the current value too.
    bool up;
    if (control == &increment_)
    {
        if (!Released(incrementDown_, increment_.GetValue())) return;
        up = true;
    }
    else if (control == &decrement_)
    {
        if (!Released(decrementDown_, decrement_.GetValue())) return;
        up = false;
    }
    else
    {
        return;
    }
    const int32_t current = value_.GetValue();
    value_.SetValue(int16_t(StepListValue(ListOf(value_), current, up, wrap_.Get())));
}
