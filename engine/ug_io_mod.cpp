/*
 * Sets up an IO module that describes one spare input and idles once opened, after queueing a
 * single event for itself.
 */
#include "engine/ug_io_mod.h"

#include <typeinfo>

ug_io_mod::ug_io_mod()
{
    // GetIoModule searches voice 0 for UGF_IO_MOD, so the flag is set before the module can join.
    flags |= UGF_IO_MOD | UGF_BARRIER;
}

void ug_io_mod::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(void), u"Spare", DR_IN, DT_FSAMPLE, u"0", CString(),
                                       PinFlags::ContainerIo | PinFlags::NoDspPin | PinFlags::AutoDuplicate |
                                           PinFlags::AutoRename,
                                       u"Connection to modules outside (at higher level of structure)"));
}

int ug_io_mod::Open()
{
    ug_base::Open();
    SetProcessFunction(&ug_base::ProcessIdle);
    // Sends the defaults set while the graph was built.
    AddEvent(MakeEvent(sampleClock, UET_UI_NOTIFY, 1, 0), true);
    return 0;
}
