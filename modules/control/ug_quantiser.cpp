/*
 * Rounds a signal to the nearest multiple of a step size, with both able to vary per sample. The
 * three process functions differ only in which input they hold still, and all of them pass through
 * Quantise.
 */
#include "modules/control/ug_quantiser.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <cmath>

namespace
{
ks::ModuleRegistration quantiserRegistration("Quantiser", 503, 303, nullptr, &ks::dspFactory<ug_quantiser>,
                                             ModuleFlags::StructureView);

// Stands in for zero, negative and NaN steps, so Quantise does not divide by zero.
constexpr float kSmallestStep = 1e-9f;
} // namespace

void ug_quantiser::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, {u"Signal In", u"0", PinFlags::InputMark, u""},
             {u"Step Size", u"1", PinFlags::InputMark, u"Quantisation step size in Volts"},
             {u"Signal Out", u"", 0, u""});
}

float ug_quantiser::Quantise(float in, float step)
{
    // The comparison is false for NaN too.
    const float s = step > kSmallestStep ? step : kSmallestStep;
    // Half a step is added so that floor rounds to the nearest: 0.26 with step 0.1 gives 3.1, then
    // 3, then 0.3. Exact halves go upwards, also below zero.
    const float steps = (in + s * 0.5f) / s;
    return s * std::floor(steps);
}

void ug_quantiser::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    StreamBoth(bufferOffset, sampleFrames, [](float in, float step) { return Quantise(in, step); });
}

void ug_quantiser::ProcessInput1Streaming(int bufferOffset, int sampleFrames)
{
    const float step = input2[bufferOffset];
    StreamOne(input1, bufferOffset, sampleFrames, [step](float in) { return Quantise(in, step); });
}

void ug_quantiser::ProcessInput2Streaming(int bufferOffset, int sampleFrames)
{
    const float in = input1[bufferOffset];
    StreamOne(input2, bufferOffset, sampleFrames, [in](float step) { return Quantise(in, step); });
}
