#pragma once
// The engine's way to make a DSP module by catalogue id (adders and other engine-made modules).
// The engine knows no catalogue: the module catalogue installs itself as the source asked by id when
// it is made (at load time). Build time only.

#include <cstdint>

class ug_base;

namespace ks
{
/// A new DSP module for the catalogue id, or null when the catalogue has no such id. A module
/// source set on this thread is asked first, then the installed catalogue.
ug_base* createDspModuleById(const char* moduleId);

/// Makes modules that the catalogue does not (yet) hold: modules of other libraries, stand-ins in
/// tests. Answers null for ids it does not make.
class DspModuleSource
{
public:
    virtual ug_base* createDspModule(const char* moduleId) = 0;

protected:
    ~DspModuleSource() = default;
};

/// Sets the source asked before the catalogue by createDspModuleById on the calling thread (the
/// thread that builds a graph); null removes it. Returns the previous one.
DspModuleSource* setDspModuleSource(DspModuleSource* source);

/// Installs the catalogue asked for every id the thread's source does not make (null removes it).
/// Called by the module catalogue when it is made and when it goes, on the loading thread.
void setDspModuleCatalogue(DspModuleSource* catalogue);
} // namespace ks
