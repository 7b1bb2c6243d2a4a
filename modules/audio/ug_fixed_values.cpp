/*
 * Registers the "Fixed Values" module and, once at Open, announces what every plug already holds
 * to whatever is connected, then leaves the module idle.
 */
#include "modules/audio/ug_fixed_values.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration fixedValuesRegistration("Fixed Values", 462, 32828, nullptr,
                                               &ks::dspFactory<ug_fixed_values>, 0x100);
}

ug_fixed_values::ug_fixed_values() = default;
ug_fixed_values::~ug_fixed_values() = default;

ug_base* ug_fixed_values::Create()
{
    return new ug_fixed_values;
}

void ug_fixed_values::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Spare Value", DR_OUT, DT_FSAMPLE, u"0",
                                       CString(), 0x6C, u"Pre-Set Voltage"));
}

int ug_fixed_values::Open()
{
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::ProcessIdle);
    // Audio plugs need only the static state, because their blocks were filled before Open; a plug
    // of another type has its value sent instead.
    for (UPlug* p : plugs)
    {
        if (p->datatype == DT_FSAMPLE)
            p->SetState(sampleClock, ST_STATIC);
        else
            SendPinValue(sampleClock, p);
    }
    return result;
}
