/*
 * Registers the "Inverter" module and supplies the sign flip that ug_generic_1_1 runs on each
 * stretch of samples; streaming, settling and sleeping come from that base.
 */
#include "modules/audio/ug_inverter.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration inverterRegistration("Inverter", 426, 144, nullptr, &ks::dspFactory<ug_inverter>,
                                            ModuleFlags::StructureView);
}

ug_base* ug_inverter::Create()
{
    return new ug_inverter;
}

void ug_inverter::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = -in[i];
}
