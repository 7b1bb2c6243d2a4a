/*
 * Registers the module and lists its output pins; no code here writes to the buffers bound to
 * them.
 */
#include "modules/control/ug_soundcard_in.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "platform/afx/Number.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration soundcardInRegistration("Sound In", 516, 323, nullptr,
                                               &ks::dspFactory<ug_soundcard_in>, ModuleFlags::StructureView);
}

ug_soundcard_in::ug_soundcard_in() = default;
ug_soundcard_in::~ug_soundcard_in() = default;

ug_base* ug_soundcard_in::Create()
{
    return new ug_soundcard_in;
}

void ug_soundcard_in::ListInterface(InterfaceObjectArray& list)
{
    // Labels count from 1 and the array from 0, so pin "1" binds outputs_[0]; the bound addresses
    // are members and stay valid as long as the module.
    for (int i = 0; i < kChannels; ++i)
        list.push_back(new InterfaceObject(nullptr, typeid(float*), ks::formatInt(i + 1), DR_OUT, DT_FSAMPLE,
                                           CString(), CString(), 0, CString(), &outputs_[size_t(i)]));
}
