#pragma once
// Patch-memory pins of older-interface module GUIs: a plug whose value a patch parameter holds is
// bound to that parameter through a control mapper. The mapper's control is attached to the plug's
// value; its GUI pins are connected to the parameter's fields through the patch automator. A change
// of the parameter reaches the plug (and every other control of the plug, never back to the
// parameter); a change of the plug reaches the parameter. The mapper also carries the plug's file
// extension or enumeration list to the parameter, and (float plugs) keeps the plug's range in step
// with the parameter's range fields, without telling the plug's controls.
//
// The mapper belongs to nobody: it frees itself when its value pin loses its connection (the
// automator going away), once the pin's walk over its delegates is over. GUI thread only.

#include "gui/GuiPin.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

#include <cstdint>
#include <type_traits>
#include <utility>

class GuiPatchAutomator;

namespace ks::panel
{
/// How a mapper's value moves between the plug's value type and its value pin's type.
template <class PlugValue, class PinValue> struct Sdk2PatchMemValue
{
    static PlugValue ToPlug(const PinValue& v) { return PlugValue(v); }
    static PinValue ToPin(const PlugValue& v) { return PinValue(v); }
};
} // namespace ks::panel

/// The mapper of a bool, int, text or enumeration plug: control C on the plug's value, value pin P1
/// (pin 0) and second pin P2 (the file extension, the enumeration list, or a pin connected to nothing).
template <class C, class P1, class P2>
class control_mapper_sdk2_patchmem : public HasGuiPins, public has_features
{
public:
    control_mapper_sdk2_patchmem() : control_(this)
    {
        valuePin_.Init(this, 0,
                       new GuiPinUpdateDelegate_A(this, &control_mapper_sdk2_patchmem::OnValuePinUpdated));
        valuePin_.AddUpdateDelegate(
            new GuiPinDisconnectDelegate(this, &control_mapper_sdk2_patchmem::OnValuePinLost,
                                         &control_mapper_sdk2_patchmem::FreeAfterWalk));
    }

    C& Control() { return control_; }
    P1& ValuePin() { return valuePin_; }
    P2& SecondPin() { return second_; }

    void OnControlValueChanged(generic_control*) override
    {
        valuePin_.SetValue(ks::panel::Sdk2PatchMemValue<PlugType, PinType>::ToPin(control_.GetValue()));
    }
    void OnControlMetadataChanged(generic_control*) override
    {
        auto& meta = control_.GetTypedVariable()->GetMetaData();
        if constexpr (std::is_same_v<Meta, MetaData_filename>)
            second_.SetValue(meta.GetFileExtension());
        else if constexpr (std::is_same_v<Meta, MetaData_enum>)
            second_.SetValue(meta.GetEnumListText());
        else
            second_.SetValue(0);
    }

private:
    using PlugType = decltype(std::declval<C&>().GetValue());
    using PinType = decltype(std::declval<P1&>().GetValue());
    using Meta = std::remove_reference_t<decltype(std::declval<C&>().GetTypedVariable()->GetMetaData())>;

    void OnValuePinUpdated()
    {
        control_.SetValue(ks::panel::Sdk2PatchMemValue<PlugType, PinType>::ToPlug(valuePin_.GetValue()));
    }
    bool OnValuePinLost() { return true; }
    void FreeAfterWalk() { delete this; }

    // Destroyed in reverse: the control leaves the plug's value first, then the pins go.
    P1 valuePin_;
    P2 second_;
    C control_;
};

/// The mapper of a float plug: value pin 0, minimum pin 1 and maximum pin 2 on the parameter's
/// range fields, which are written into the plug value's range directly.
class control_mapper_sdk2_patchmem_float : public HasGuiPins, public has_features
{
public:
    using Control = control_addin<float, MetaData_ranged<float>>;

    control_mapper_sdk2_patchmem_float();

    Control& GetControl() { return control_; }
    GuiPinIn<float>& ValuePin() { return valuePin_; }
    GuiPinIn<float>& MinimumPin() { return minimum_; }
    GuiPinIn<float>& MaximumPin() { return maximum_; }

    void OnControlValueChanged(generic_control*) override;
    void OnControlMetadataChanged(generic_control*) override;

private:
    void OnValuePinUpdated();
    void OnRangePinUpdated();
    bool OnValuePinLost() { return true; }
    void FreeAfterWalk() { delete this; }

    GuiPinIn<float> valuePin_;
    GuiPinIn<float> minimum_;
    GuiPinIn<float> maximum_;
    Control control_;
};

namespace ks::panel
{
/// Binds the plug value `value` (datatype 0 enumeration, 1 text, 4 bool, 6 float or 8 int) to field
/// `field` of parameter `handle` through a new mapper whose pins the automator connects. False, and
/// nothing bound, for another datatype or a value of another type.
bool BindSdk2PatchMemoryPin(GuiPatchAutomator& automator, generic_feature* value, int32_t datatype,
                            int32_t handle, int32_t field);
/// Lets every patch manager bind its older-interface modules' patch-memory plugs through the above,
/// on a patch automator of its own made at the first binding.
void installSdk2PatchMemoryBinder();
} // namespace ks::panel
