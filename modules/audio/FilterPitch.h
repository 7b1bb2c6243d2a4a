#pragma once
// Pitch to cutoff for the filters: a "Pitch" sample (1.0 = 10 V) read at 1 V/octave with 5 V =
// 440 Hz, or at 1 V/kHz ("Freq Scale" 1), and the filters' shared 514-entry tables, which cover 0 to 1
// (for a pitch, 0 ... 10 V at 1 V/octave) in 512 steps, with one entry beyond for the interpolation.

#include "document/InterfaceObject.h"
#include "engine/UPlug.h"
#include "modules/audio/Exp2.h"

#include <cmath>
#include <cstdint>
#include <typeinfo>

namespace ks::filter
{
inline constexpr int32_t kPitchTableSize = 514;
/// 2 pi in single precision, as the coefficient formulas use it.
inline constexpr float kTwoPi = 6.2831855f;

/// The frequency in Hz of table entry `i` (i / 512 of 10 V at 1 V/octave).
inline double tableEntryHz(int32_t i)
{
    return 440.0 * std::pow(2.0, 10.0 * i / 512.0 - 5.0);
}

/// The cutoff in Hz of a pitch sample by formula: 440 x 2^(10x - 5) at 1 V/octave (`freqScale` 0),
/// x x 10 kHz otherwise (negative for a negative pitch, NaN for NaN). The streaming loops call it per
/// sample: 2^x comes from Exp2.h, which gives the same float as libm's exp2 for every float pitch
/// (all of them checked); a pitch beyond +-1000 V (or no number) takes libm's.
inline float cutoffHz(float pitch, int16_t freqScale)
{
    if (freqScale != 0) return pitch * 10000.0f;
    const double x = 10.0 * double(pitch) - 5.0;
    if (!(std::fabs(x) <= 1000.0)) return float(440.0 * std::exp2(x));
    return float(440.0 * exp2Pair(x).up);
}

/// Linear interpolation in a 514-entry table at `x` from 0 to 1 (the caller keeps it in that range;
/// -0 reads entry 0).
inline float readInterpolated(const float* table, float x)
{
    const float p = x * 512.0f;
    const int i = int(p);
    return table[i] + (table[i + 1] - table[i]) * (p - float(i));
}

/// The "Freq Scale" pin the filters list (0 = 1 V/octave, 1 = 1 V/kHz), bound to `member`; the caller
/// owns the new description.
inline InterfaceObject* freqScalePin(int16_t* member)
{
    return new InterfaceObject(member, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                               u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                               u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

/// Where a 1 V/octave pitch that is not below 0 reads its table: at most 1.0 (10 V); NaN reads 1.0.
inline float tablePosition(float pitch)
{
    return pitch < 1.0f ? pitch : 1.0f;
}
} // namespace ks::filter
