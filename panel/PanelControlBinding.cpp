/*
 * Joins a panel widget to its module's patch parameter. Each connection needs two things found
 * separately: the parameter's handle, from the module's patch manager, and the automator at or
 * above the widget's visual. If either is absent, nothing is connected and the caller gets false.
 */
#include "panel/PanelControlBinding.h"

#include "document/CUG.h"
#include "gui/ParamWatcher.h"
#include "panel/PanelBuilder.h"
#include "patch/CPatchManager.h"
#include "patch/GenericParameter.h"
#include "patch/PatchParameter.h"

namespace ks::panel
{
int32_t controlParameterHandle(CUG& module, int32_t parameterId)
{
    CPatchManager* manager = module.GetPatchManager();
    PatchParameter_base* parameter = manager ? manager->FindParameter(&module, parameterId) : nullptr;
    // Stays -1 unless a parameter is found and QueryHandle writes its handle; callers test for
    // exactly this value.
    int32_t handle = -1;
    if (parameter) parameter->QueryHandle(handle);
    return handle;
}

bool connectControlPin(CUG& module, CVisualOb* from, IGuiPin* pin, int32_t field)
{
    const int32_t handle = controlParameterHandle(module);
    GuiPatchAutomator* automator = FindPatchAutomator(from);
    return pin && handle != -1 && automator && automator->ConnectControlPin(handle, field, pin, false);
}

void watchParameter(ParamWatcher& watcher, generic_parameter& parameter)
{
    watcher.Attach(&parameter);
}

template <class T> bool ControlValueLink<T>::Connect(CUG& module, CVisualOb* from)
{
    const int32_t handle = controlParameterHandle(module);
    GuiPatchAutomator* automator = FindPatchAutomator(from);
    if (handle == -1 || !automator) return false;
    // The link hands itself over as the pin, and IsAttached must also hold, since Push and
    // OnValueChanged do nothing on an unattached link.
    return automator->GetParameterPin(handle, kFieldValue, 0, this, false) && this->IsAttached();
}

template class ControlValueLink<float>;
template class ControlValueLink<int>;
template class ControlValueLink<CString>;
} // namespace ks::panel
