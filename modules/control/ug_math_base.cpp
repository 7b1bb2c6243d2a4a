/*
 * Combines two signals into one with a quotient, a product or a difference. OnPlugStateChange
 * chooses the process function, and the derived classes supply the arithmetic as small lambdas run
 * by the base's StreamBoth and StreamOne loops. When the result is constant, control passes from
 * ProcessComputeOnce to ProcessHold and then to ProcessIdle, linked by heldValue and sleepCount. A
 * later state change on an input starts the choice again.
 */
#include "modules/control/ug_math_base.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration divide("Divide", 507, 312, nullptr, &ks::dspFactory<ug_math_div>,
                              ModuleFlags::StructureView);
ks::ModuleRegistration multiply("Multiply", 506, 312, nullptr, &ks::dspFactory<ug_math_mult>,
                                ModuleFlags::StructureView);
ks::ModuleRegistration subtract("Subtract", 508, 312, nullptr, &ks::dspFactory<ug_math_sub>,
                                ModuleFlags::StructureView);

// Single-precision 0.1 (0.100000001), used in double arithmetic.
constexpr double kTenth = double(0.1f);
} // namespace

// ---- ug_math_base ------------------------------------------------------------------------------------

void ug_math_base::ListPins(InterfaceObjectArray& list, const PinText& in1, const PinText& in2,
                            const PinText& out)
{
    // The entries must keep the order of Pin, because the plugs are looked up by those indices.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), in1.name, DR_IN, DT_FSAMPLE, in1.defaultValue,
                                       CString(), in1.flags, in1.hint, &input1));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), in2.name, DR_IN, DT_FSAMPLE, in2.defaultValue,
                                       CString(), in2.flags, in2.hint, &input2));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), out.name, DR_OUT, DT_FSAMPLE,
                                       out.defaultValue, CString(), out.flags, out.hint, &output));
}

// The size test comes first so that neither lookup runs out of range while the plugs are not all
// there.
bool ug_math_base::HasPolyphonicInput()
{
    // One polyphonic input alone does not make the module polyphonic.
    return plugs.size() > PN_INPUT2 && (plugs[PN_INPUT1]->flags & PF_POLY_DESTINATION) &&
           (plugs[PN_INPUT2]->flags & PF_POLY_DESTINATION);
}

void ug_math_base::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // All three plugs are used below, so nothing is decided until they exist.
    if (plugs.size() <= PN_OUTPUT) return;
    // Both states are read afresh instead of using the arguments, so the choice is the same
    // whichever input reported the change.
    const state_type s1 = plugs[PN_INPUT1]->getState();
    const state_type s2 = plugs[PN_INPUT2]->getState();
    state_type result = std::max(s1, s2);
    // A factor that holds at 0 makes the product a held 0, however the other one moves.
    if (zeroShortcut && ((s1 < ST_RUN && plugs[PN_INPUT1]->GetValueAtPosition() == 0.0f) ||
                         (s2 < ST_RUN && plugs[PN_INPUT2]->GetValueAtPosition() == 0.0f)))
        result = ST_STATIC;

    // This branch is taken again for a new value on a held input, so the result is recomputed and
    // the full hold starts over.
    if (result < ST_RUN)
    {
        SetProcessFunction(&ug_math_base::ProcessComputeOnce);
        ResetSleepCountdown();
    }
    else if (s1 < ST_RUN)
        SetProcessFunction(&ug_math_base::ProcessInput2Streaming);
    else if (s2 < ST_RUN)
        SetProcessFunction(&ug_math_base::ProcessInput1Streaming);
    else
        SetProcessFunction(&ug_math_base::ProcessBothStreaming);
    // The state announced is that of the result, not of the inputs: a product with one factor held
    // at 0 is announced ST_STATIC even while the other factor runs.
    plugs[PN_OUTPUT]->SetState(time, result);
}

void ug_math_base::ProcessComputeOnce(int bufferOffset, int sampleFrames)
{
    if (sampleFrames <= 0) return;
    // For a single sample it makes no difference which input counts as static, since both are read
    // at bufferOffset; the virtual call brings in the derived class's arithmetic.
    ProcessInput1Streaming(bufferOffset, 1);
    heldValue = output[bufferOffset];
    // Must come before the countdown test below, which may replace ProcessHold with ProcessIdle at
    // once.
    SetProcessFunction(&ug_math_base::ProcessHold);
    std::fill_n(output + bufferOffset + 1, sampleFrames - 1, heldValue);
    // Only the held copies count, not the computed sample: with a countdown of 64 and a block of
    // 64 frames, 1 is left and ProcessHold runs once more.
    sleepCount -= sampleFrames - 1;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_math_base::ProcessHold(int bufferOffset, int sampleFrames)
{
    std::fill_n(output + bufferOffset, sampleFrames, heldValue);
    // The block in which the countdown runs out has already been filled to its end, so no part of
    // it keeps old samples.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

// ---- Divide ------------------------------------------------------------------------------------------

void ug_math_div::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, {u"Input 1", u"8", PinFlags::LinearInput, u"Input 1 is Divided by Input 2"},
             {u"Input 2", u"8", PinFlags::InputMark, u""}, {u"Output", u"0", 0, u""});
}

void ug_math_div::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    // The factor of a tenth keeps the result in volts: 8 V / 2 V is 0.8 x 0.1 / 0.2 = 0.4, which
    // is 4 V.
    StreamBoth(bufferOffset, sampleFrames,
               [](float a, float b) { return float(double(a) * kTenth / double(b)); });
}

void ug_math_div::ProcessInput1Streaming(int bufferOffset, int sampleFrames)
{
    // One division serves the whole stretch. k is rounded to float before it is multiplied, so the
    // last bits can differ from those of ProcessBothStreaming.
    const float k = float(kTenth / double(input2[bufferOffset]));
    StreamOne(input1, bufferOffset, sampleFrames, [k](float a) { return k * a; });
}

void ug_math_div::ProcessInput2Streaming(int bufferOffset, int sampleFrames)
{
    // The divisor moves here, so the division stays in the loop and only the scaled dividend is
    // prepared.
    const float k = float(double(input1[bufferOffset]) * kTenth);
    StreamOne(input2, bufferOffset, sampleFrames, [k](float b) { return k / b; });
}

// ---- Multiply ----------------------------------------------------------------------------------------

void ug_math_mult::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, {u"Input 1", u"8", PinFlags::LinearInput, u"The 2 inputs are Multiplied"},
             {u"Input 2", u"8", PinFlags::InputMark, u""}, {u"Output", u"0", 0, u""});
}

void ug_math_mult::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    // The factor of 10 keeps the result in volts: 5 V x 2 V is 0.5 x 10 x 0.2 = 1.0, which is 10
    // V. Two float factors and the 10 fit exactly in a double, so the three process functions
    // round once, at the end, and agree.
    StreamBoth(bufferOffset, sampleFrames,
               [](float a, float b) { return float(double(a) * 10.0 * double(b)); });
}

void ug_math_mult::ProcessInput1Streaming(int bufferOffset, int sampleFrames)
{
    const double b0 = input2[bufferOffset];
    StreamOne(input1, bufferOffset, sampleFrames, [b0](float a) { return float(b0 * (double(a) * 10.0)); });
}

void ug_math_mult::ProcessInput2Streaming(int bufferOffset, int sampleFrames)
{
    const double a0 = input1[bufferOffset];
    StreamOne(input2, bufferOffset, sampleFrames, [a0](float b) { return float(a0 * (double(b) * 10.0)); });
}

// ---- Subtract ----------------------------------------------------------------------------------------

void ug_math_sub::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, {u"Input 1", u"8", PinFlags::InputMark, u"Input 2 is Subtracted from Input 1"},
             {u"Input 2", u"8", PinFlags::InputMark, u""}, {u"Output", u"0", 0, u""});
}

void ug_math_sub::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    // A difference needs no scaling: 5 V - 2 V is 0.5 - 0.2 = 0.3, which is 3 V.
    StreamBoth(bufferOffset, sampleFrames, [](float a, float b) { return a - b; });
}

void ug_math_sub::ProcessInput1Streaming(int bufferOffset, int sampleFrames)
{
    const float b0 = input2[bufferOffset];
    StreamOne(input1, bufferOffset, sampleFrames, [b0](float a) { return a - b0; });
}

void ug_math_sub::ProcessInput2Streaming(int bufferOffset, int sampleFrames)
{
    // The held input is the minuend here, so the operands keep their order: a0 - b, not b - a0.
    const float a0 = input1[bufferOffset];
    StreamOne(input2, bufferOffset, sampleFrames, [a0](float b) { return a0 - b; });
}
