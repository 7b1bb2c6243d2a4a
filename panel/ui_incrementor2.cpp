// "Increment2": as "Increment", with the two button bools its own: a button attached to either steps
// the list value behind "Value" when it writes false.
// Pins: 0 "Value" (list in), 1 "Increment", 2 "Decrement", 3 "Wrap" (bool out).

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_incrementor2, CUG, 1)

using namespace ks::guiside;

namespace
{
const PinDescriptorRecord kIncrementor2Pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Increment", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Decrement", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration incrementor2Registration({0, "Increment2", 191, 144,
                                                 &ks::documentFactory<ui_incrementor2>, nullptr, 0x100,
                                                 kIncrementor2Pins, int32_t(std::size(kIncrementor2Pins))});
} // namespace

void ui_incrementor2::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.control = &value_;
    if (pinId == 1) record.variable = &increment_;
    if (pinId == 2) record.variable = &decrement_;
    if (pinId == 3) record.variable = &wrap_;
}

void ui_incrementor2::OnVariableChanged(generic_feature* feature)
{
    // A change reported here is a real change: false means the button was let go.
    const bool up = feature == &increment_;
    if (!up && feature != &decrement_)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    if (up ? increment_.Get() : decrement_.Get()) return;
    const int32_t current = value_.GetValue();
    value_.SetValue(int16_t(StepListValue(ListOf(value_), current, up, wrap_.Get())));
}
