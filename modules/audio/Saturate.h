#pragma once
// Float to integer conversions for the sound modules that saturate instead of overflowing
// (an out-of-range conversion is undefined behaviour in C++; NaN gives 0).

#include <cstdint>

namespace ks
{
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
