#pragma once
// The check a built graph passes before it runs: every module made from a design holds, for each
// pin it lists, the plug made from that pin, at the place the module's code expects it (its pin
// order) and bound to the module's own members; no pin id repeats and every plug has its storage.
// A damaged design (a plug naming a pin its module does not have, two pins given one id, records
// swapped) would otherwise leave a module running with a null or shifted buffer.

#include "platform/afx/CString.h"

#include <vector>

class ug_base;

namespace ks
{
/// Empty when `module`'s plugs match its pins; else what is wrong, in words.
CString plugLayoutFault(ug_base& module);

/// The first module of `modules` whose plugs do not match its pins (null when all do), with the
/// fault in `fault`.
ug_base* findPlugLayoutFault(const std::vector<ug_base*>& modules, CString& fault);
} // namespace ks
