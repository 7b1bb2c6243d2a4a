#pragma once
// Lookup tables that the built-in audio modules share by name and sample rate.
//
// A table is made once per (name, sample rate) and filled by the first module that asks for it;
// afterwards it is only read, so process loops read it without locking. Several engines may open
// modules at the same moment on their own threads: the look-up and the filling run under one lock,
// which is taken only while modules open (never in a process function). Tables live until the
// library unloads. Rate -1 means "independent of the sample rate".

#include "engine/LookupTable.h"

#include <cstdint>
#include <functional>

namespace ks
{
/// The float table `name` for `sampleRate`, filled by `fill` when it is not yet initialised
/// (`fill` gets the empty table and sets its size and entries; the table is then marked initialised).
const ULookup* sharedFloatTable(const char16_t* name, int32_t sampleRate,
                                const std::function<void(ULookup&)>& fill);
/// The same for an integer table.
const ULookup_Integer* sharedIntegerTable(const char16_t* name, int32_t sampleRate,
                                          const std::function<void(ULookup_Integer&)>& fill);

/// Float to integer conversions that saturate instead of overflowing (NaN gives 0).
inline int64_t saturateToInt64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return int64_t(v);
}
inline int32_t saturateToInt32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}
inline uint32_t saturateToUint32(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return uint32_t(v);
}
} // namespace ks
