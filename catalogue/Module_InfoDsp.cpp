// The part of Module_Info that talks to DSP module objects.
#include "catalogue/Module_Info.h"

#include "engine/ug_base.h"

#include <memory>

void Module_Info::ReadPinsFromDspObject(ug_base* object)
{
    if (!object) return;
    InterfaceObjectArray list;
    {
        std::unique_ptr<ug_base> throwAway(object);
        try
        {
            throwAway->ListInterface(list);
        }
        catch (...)
        {
            PinDescriptionList::DeleteAll(list);
            throw;
        }
    }
    ReadPinsFromList(list);
}
