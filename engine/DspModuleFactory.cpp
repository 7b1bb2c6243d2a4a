/*
 * Makes a DSP module by id from up to two sources: one set for each thread, then a catalogue
 * shared by all threads.
 */
#include "engine/DspModuleFactory.h"

#include "engine/ug_base.h"

namespace ks
{
namespace
{
thread_local DspModuleSource* moduleSource = nullptr;
constinit DspModuleSource* catalogueSource = nullptr;
}

DspModuleSource* setDspModuleSource(DspModuleSource* source)
{
    DspModuleSource* previous = moduleSource;
    moduleSource = source;
    return previous;
}

void setDspModuleCatalogue(DspModuleSource* catalogue)
{
    catalogueSource = catalogue;
}

ug_base* createDspModuleById(const char* moduleId)
{
    if (moduleSource)
    {
        // A null answer is no failure yet: the catalogue is asked next.
        if (ug_base* m = moduleSource->createDspModule(moduleId))
            return m;
    }
    return catalogueSource ? catalogueSource->createDspModule(moduleId) : nullptr;
}
} // namespace ks
