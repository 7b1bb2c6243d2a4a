#pragma once
// The engine's way to make a DSP module by catalogue id (adders and other engine-made modules).
// Build time only.

#include <cstdint>

class ug_base;

namespace ks
{
/// A new DSP module for the catalogue id, or null when the catalogue has no such id. A module
/// source set on this thread is asked first.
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
} // namespace ks
