// The part of Module_Info that talks to DSP module objects.
#include "catalogue/Module_Info.h"

#if __has_include("engine/ug_base.h")
#include "engine/ug_base.h"
#define KS_HAVE_UG_BASE 1
#endif

void Module_Info::ReadPinsFromDspObject(ug_base* object)
{
    if (!object)
        return;
#ifdef KS_HAVE_UG_BASE
    InterfaceObjectArray list;
    object->ListInterface(list);
    delete object;
    ReadPinsFromList(list);
#endif
}
