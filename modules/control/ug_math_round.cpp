/*
 * Rounds samples to whole volts by scaling them to volts, rounding, and scaling back. The two
 * ProcessSamples loops apply the static Round of their own class, which keeps no state between
 * samples.
 */
#include "modules/control/ug_math_round.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <cmath>

namespace
{
ks::ModuleRegistration ceilRegistration("Ceil", 512, 312, nullptr, &ks::dspFactory<ug_math_ceil>,
                                        ModuleFlags::StructureView);
ks::ModuleRegistration floorRegistration("Floor", 511, 312, nullptr, &ks::dspFactory<ug_math_floor>,
                                         ModuleFlags::StructureView);

// Values this close to a whole volt (in units of 10 V, times 10) are taken as that volt.
constexpr float kTolerance = 6e-7f;
} // namespace

float ug_math_ceil::Round(float x)
{
    // The tolerance is taken off before rounding, so a tiny excess does not climb a volt. 5.2 V
    // goes up to 6 V, and -5.2 V to -5 V.
    return 0.1f * std::ceil(10.0f * x - kTolerance);
}

void ug_math_ceil::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = Round(in[i]);
}

float ug_math_floor::Round(float x)
{
    // Here the tolerance is added, to lift a value just short of a volt. 5.2 V goes down to 5 V,
    // and -5.2 V to -6 V.
    return 0.1f * std::floor(10.0f * x + kTolerance);
}

void ug_math_floor::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = Round(in[i]);
}
