#pragma once
// What the panel controls (slider, list, meters, text) share: finding their patch parameter and the
// patch automator above their widgets, connecting a widget's GUI pin to a field of the parameter, and
// the link that keeps a control's own value and its parameter's "Value" field in step.
//
// A control keeps its current value in the value variable of its "patchValue" output plug. While its
// panel is built the link joins that value to the parameter through the automator: a change the
// control makes (a drag, a click, a key) travels down the link to the parameter, and from there to
// the DSP side and the host; a change of the parameter (the host, a program change, a value from the
// DSP side) comes up the link and moves the control. The automator's pins die with the panel; the
// link then falls back to no value and the control keeps what it last had. GUI thread only.

#include "gui/GuiPin.h"
#include "patch/Variable.h"

#include <cstdint>
#include <functional>

class CUG;
class CVisualOb;
class ParamWatcher;
class PatchParameter_base;
class generic_parameter;

namespace ks::panel
{
/// The handle of `module`'s patch parameter `parameterId`; -1 without a patch manager or parameter.
int32_t controlParameterHandle(CUG& module, int32_t parameterId = 0);

/// Connects `pin` to field `field` of `module`'s parameter 0 through the automator at or above
/// `from` (single-valued). False, and nothing connected, when the manager, the parameter or the
/// automator is missing.
bool connectControlPin(CUG& module, CVisualOb* from, IGuiPin* pin, int32_t field);

/// `watcher` watches `parameter` from now on (through its own Attach, which a widget may refine).
void watchParameter(ParamWatcher& watcher, generic_parameter& parameter);

/// The link of a control's value to its parameter's "Value" field: a single-valued control of the
/// automator's pin, of type T (float for float parameters, int for lists, text for texts).
template <class T> class ControlValueLink : public control_std<T, MetaData_none>
{
public:
    /// Called with the parameter's value when the link is made and whenever the parameter changes.
    std::function<void(const T&)> onParameterChanged;

    /// Joins the automator's pin of `module`'s parameter 0 above `from`; false when there is none.
    bool Connect(CUG& module, CVisualOb* from);
    /// Hands a value the control took to the parameter (nothing while unlinked).
    void Push(const T& value)
    {
        if (this->IsAttached()) this->SetValue(value);
    }
    void OnValueChanged() override
    {
        if (this->IsAttached() && onParameterChanged) onParameterChanged(this->GetValue());
    }
};

extern template class ControlValueLink<float>;
extern template class ControlValueLink<int>;
extern template class ControlValueLink<CString>;
} // namespace ks::panel
