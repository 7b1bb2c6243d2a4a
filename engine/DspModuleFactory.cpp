#include "engine/DspModuleFactory.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/ug_base.h"

namespace ks
{
ug_base* createDspModuleById(const char* moduleId)
{
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(moduleId));
    return info ? info->CreateDspObject() : nullptr;
}
} // namespace ks
