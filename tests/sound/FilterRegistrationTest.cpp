// The one-pole, all-pass, ladder and parametric filters are in the catalogue under their ids, with
// their string ids, flags and pins.

#include "engine/UPlug.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

namespace
{
using ks::test::ExpectedPin;
using ks::test::expectRegisteredModule;

const ExpectedPin kSignal{u"Signal", DR_IN, DT_FSAMPLE, u"0", 0x200};
const ExpectedPin kPitch{u"Pitch", DR_IN, DT_FSAMPLE, u"5", 0x1};
const ExpectedPin kResonance{u"Resonance", DR_IN, DT_FSAMPLE, u"5", 0x1};
const ExpectedPin kOutput{u"Output", DR_OUT, DT_FSAMPLE, u"0", 0};
const ExpectedPin kFreqScale{u"Freq Scale", DR_IN, DT_ENUM, u"0", 0x40001};

TEST(FilterRegistration, EachFilterIsRegisteredWithItsPins)
{
    expectRegisteredModule(u"1 Pole LP", 0x1100, 458, 301, {kSignal, kPitch, kOutput, kFreqScale});
    expectRegisteredModule(u"1 Pole HP", 0x1100, 501, 301, {kSignal, kPitch, kOutput, kFreqScale});
    expectRegisteredModule(u"All Pass", 0x1100, 467, 301, {kSignal, kPitch, kResonance, kOutput, kFreqScale});
    // The ladder and the EQ list the same pins; only the flags of "Mode" and "Boost/Cut" differ.
    expectRegisteredModule(u"Moog Filter", 0x1100, 448, 301,
                           {kSignal,
                            kPitch,
                            kResonance,
                            kOutput,
                            {u"Mode", DR_IN, DT_ENUM, u"0", 0x100},
                            {u"Boost/Cut", DR_IN, DT_FSAMPLE, u"0", 0x101},
                            kFreqScale});
    expectRegisteredModule(u"Parametric EQ", 0x1100, 509, 32829,
                           {kSignal,
                            kPitch,
                            kResonance,
                            kOutput,
                            {u"Mode", DR_IN, DT_ENUM, u"0", 0},
                            {u"Boost/Cut", DR_IN, DT_FSAMPLE, u"0", 0x1},
                            kFreqScale});
}
} // namespace
