/*
 * Multiplies two inputs sample by sample for two catalogue entries that share this one class.
 * Samples count in units of 10 V, so the bare product already holds the division by 10: 5 V and 2
 * V are 0.5 and 0.2, giving 0.1, or 1 V. Three process functions cover which inputs stream, and
 * the loops themselves belong to the base class.
 */
#include "modules/control/ug_multiplier.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration ringModulator("Ring Modulator", 461, 317, nullptr, &ks::dspFactory<ug_multiplier>,
                                     ModuleFlags::StructureView);
ks::ModuleRegistration levelAdj("Level Adj", 411, 303, nullptr, &ks::dspFactory<ug_multiplier>,
                                ModuleFlags::StructureView);
} // namespace

void ug_multiplier::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list,
             {u"Input 1", u"8", PinFlags::LinearInput,
              u"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 "},
             {u"Input 2", u"8", PinFlags::LinearInput, u""}, {u"Output", u"0", 0, u""});
}

void ug_multiplier::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    StreamBoth(bufferOffset, sampleFrames, [](float a, float b) { return a * b; });
}

void ug_multiplier::ProcessInput1Streaming(int bufferOffset, int sampleFrames)
{
    // Input 2 holds still here, so its first sample stands for the whole span.
    const float b0 = input2[bufferOffset];
    StreamOne(input1, bufferOffset, sampleFrames, [b0](float a) { return a * b0; });
}

void ug_multiplier::ProcessInput2Streaming(int bufferOffset, int sampleFrames)
{
    const float a0 = input1[bufferOffset];
    StreamOne(input2, bufferOffset, sampleFrames, [a0](float b) { return a0 * b; });
}
