#pragma once
// The engine's way to make a DSP module by catalogue id (adders and other engine-made modules).
// Build time only.

#include <cstdint>

class ug_base;

namespace ks
{
/// A new DSP module for the catalogue id, or null when the catalogue has no such id.
ug_base* createDspModuleById(const char* moduleId);
} // namespace ks
