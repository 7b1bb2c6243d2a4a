/*
 * Registers the detector and judges each sample on its own, with no state carried from one sample
 * or block to the next.
 */
#include "modules/audio/ug_denormal_detect.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <bit>

namespace
{
ks::ModuleRegistration denormalDetectRegistration("Denormal Detector", 505, 324, nullptr,
                                                  &ks::dspFactory<ug_denormal_detect>,
                                                  ModuleFlags::StructureView);
}

ug_base* ug_denormal_detect::Create()
{
    return new ug_denormal_detect;
}

void ug_denormal_detect::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        // On the bit pattern: no floating-point operation touches the input.
        const uint32_t p = std::bit_cast<uint32_t>(in[i]);
        // Pattern 0x00000001 gives 5.0; 0x80000000 (-0.0) has no mantissa bit and 0x00100000 has a
        // bit of the exponent mask, so both give 0.0.
        out[i] = ((p & kExponentMask) == 0 && (p & kMantissaMask) != 0) ? kFlagged : 0.0f;
    }
}
