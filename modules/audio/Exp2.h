#pragma once
// 2^x in double precision without the maths library, for per-sample work on a moving input (an
// envelope's rate, a cutoff or pitch below its table): x is split into a multiple of 1/64, whose
// power comes from a table of 2^(j/64) and the exponent bits, and a rest of at most 1/128, whose
// power is a polynomial of degree 5. The result is within a few units in the last place of the true
// 2^x (a relative error below 1e-15), so a value rounded to single precision from it is almost
// always the value rounded from libm's pow. The table is filled while the library loads.

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ks
{
namespace exp2detail
{
struct Exp2Table
{
    Exp2Table()
    {
        for (int j = 0; j < 64; ++j)
            entries[j] = std::exp2(double(j) / 64.0);
    }
    double entries[64];
};
inline const Exp2Table exp2Table;

// 2^(t / 64) = e^(c t), c = ln 2 / 64, as a Taylor series in t (|t| <= 1/2, |c t| < 0.0055: the
// first term left out, (c t)^6 / 720, is below 4e-17).
inline constexpr double kC1 = std::numbers::ln2 / 64.0;
inline constexpr double kC2 = kC1 * kC1 / 2.0;
inline constexpr double kC3 = kC2 * kC1 / 3.0;
inline constexpr double kC4 = kC3 * kC1 / 4.0;
inline constexpr double kC5 = kC4 * kC1 / 5.0;
// Adding this rounds a number below 2^51 in magnitude to a whole number, held in the low bits.
inline constexpr double kRoundingShift = 0x1.8p52;

/// 2^(k / 64) for a whole number k with |k| < 64 * 1022.
[[gnu::always_inline]] inline double exp2OfSixtyFourths(int64_t k)
{
    const auto power = uint64_t(int64_t(k >> 6) + 1023) << 52;
    return std::bit_cast<double>(power) * exp2Table.entries[k & 63];
}
} // namespace exp2detail

/// 2^x and 2^-x.
struct Exp2Pair
{
    double up = 1.0;
    double down = 1.0;
};

/// 2^x and 2^-x for |x| <= 1000 (the caller keeps x there; NaN is not allowed).
[[gnu::always_inline]] inline Exp2Pair exp2Pair(double x)
{
    using namespace exp2detail;
    const double sixtyFourths = x * 64.0; // exact
    const double rounded = (sixtyFourths + kRoundingShift) - kRoundingShift;
    const auto k = int64_t(rounded);
    const double t = sixtyFourths - rounded; // exact, within +-1/2
    const double t2 = t * t;
    const double even = 1.0 + t2 * (kC2 + t2 * kC4);
    const double odd = t * (kC1 + t2 * (kC3 + t2 * kC5));
    return {exp2OfSixtyFourths(k) * (even + odd), exp2OfSixtyFourths(-k) * (even - odd)};
}
} // namespace ks
