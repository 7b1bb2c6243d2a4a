/*
 * Registers the cleaner and filters each sample on its own through one mask test, keeping no state
 * between samples or blocks.
 */
#include "modules/audio/ug_denormal_stop.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <bit>

namespace
{
ks::ModuleRegistration denormalStopRegistration("Denormal Cleaner", 504, 324, nullptr,
                                                &ks::dspFactory<ug_denormal_stop>,
                                                ModuleFlags::StructureView);
}

ug_base* ug_denormal_stop::Create()
{
    return new ug_denormal_stop;
}

void ug_denormal_stop::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        // On the bit pattern, so that the copy is exact whatever the processor's denormal modes.
        const uint32_t p = std::bit_cast<uint32_t>(in[i]);
        // Pattern 0x000FFFFF has no bit in the mask and becomes 0, while 0x00100000 passes as it
        // is. Writing 0u also drops the sign of -0.0.
        out[i] = std::bit_cast<float>((p & kZeroMask) == 0 ? 0u : p);
    }
}
