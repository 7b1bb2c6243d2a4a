#include "engine/DspModuleFactory.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/ug_base.h"

namespace ks
{
namespace
{
thread_local DspModuleSource* moduleSource = nullptr;
}

DspModuleSource* setDspModuleSource(DspModuleSource* source)
{
    DspModuleSource* previous = moduleSource;
    moduleSource = source;
    return previous;
}

ug_base* createDspModuleById(const char* moduleId)
{
    if (moduleSource)
    {
        if (ug_base* m = moduleSource->createDspModule(moduleId))
            return m;
    }
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(moduleId));
    return info ? info->CreateDspObject() : nullptr;
}
} // namespace ks
