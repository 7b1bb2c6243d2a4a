/*
 * Overwrites the requested slice of the output with the magnitudes of the same input slice, so
 * -0.5 becomes 0.5 and 0.5 stays as it is; no state is carried between calls.
 */
#include "modules/control/ug_rectifier.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <cmath>

namespace
{
ks::ModuleRegistration rectifierRegistration("Rectifier", 451, 303, nullptr, &ks::dspFactory<ug_rectifier>,
                                             ModuleFlags::StructureView);
}

ug_base* ug_rectifier::Create()
{
    return new ug_rectifier;
}

void ug_rectifier::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = std::fabs(in[i]);
}
