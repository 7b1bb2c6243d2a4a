/*
 * Compares two audio inputs and writes one of two levels. OnPlugStateChange picks the process
 * function from the states of both inputs, so that a static input is read once per call and not
 * once per sample. With both static, ProcessStatic counts down and then hands over to ProcessIdle,
 * and the next plug event selects a function afresh. The levels are fetched at the start of each
 * process call, so the handler has no case of its own for them.
 */
#include "modules/control/ug_comparator.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration comparatorRegistration("Comparator", 498, 303, nullptr, &ks::dspFactory<ug_comparator>,
                                              ModuleFlags::StructureView);
} // namespace

ug_base* ug_comparator::Create()
{
    return new ug_comparator;
}

void ug_comparator::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(
        nullptr, typeid(float*), u"Input A", DR_IN, DT_FSAMPLE, u"8", u"", 0x1,
        u"The 2 inputs are compared.  The output goes either high or low depending", &inputA_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input B", DR_IN, DT_FSAMPLE, u"8", u"", 0x1,
                                       u"", &inputB_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"0", u"", 0,
                                       u"", &output_));
    list.push_back(new InterfaceObject(&high_, typeid(double), u"Hi Out Val", DR_IN, DT_DOUBLE, u"5", u"",
                                       PinFlags::Minimised));
    list.push_back(new InterfaceObject(&low_, typeid(double), u"Lo Out Val", DR_IN, DT_DOUBLE, u"-5", u"",
                                       PinFlags::Minimised));
}

void ug_comparator::OnPlugStateChange(ks::SampleTime time, UPlug*, state_type)
{
    const state_type a = plugs[PN_INPUT_A]->state;
    const state_type b = plugs[PN_INPUT_B]->state;
    // The maximum and the tests below rely on ST_RUN ranking above the static states: one
    // streaming input makes r ST_RUN, and then at most one of the two can lie below it.
    const state_type r = std::max(a, b);
    if (r == ST_RUN)
    {
        if (a < ST_RUN)
            SetProcessFunction(&ug_comparator::ProcessBStreaming);
        else if (b < ST_RUN)
            SetProcessFunction(&ug_comparator::ProcessAStreaming);
        else
            SetProcessFunction(&ug_comparator::ProcessBothStreaming);
    }
    else
    {
        SetProcessFunction(&ug_comparator::ProcessStatic);
        // An event on "Hi Out Val" or "Lo Out Val" restarts the countdown too, so a new level is
        // written even when the module had gone idle.
        ResetSleepCountdown();
    }
    plugs[PN_OUTPUT]->SetState(time, r);
}

void ug_comparator::ProcessBothStreaming(int bufferOffset, int sampleFrames)
{
    const float* a = inputA_ + bufferOffset;
    const float* b = inputB_ + bufferOffset;
    float* out = output_ + bufferOffset;
    // Fetched once, outside the loop; the default volts of 5 and -5 become samples of 0.5 and
    // -0.5.
    const float high = High(), low = Low();
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = b[i] < a[i] ? high : low;
}

void ug_comparator::ProcessAStreaming(int bufferOffset, int sampleFrames)
{
    const float* a = inputA_ + bufferOffset;
    const float b = inputB_[bufferOffset];
    float* out = output_ + bufferOffset;
    const float high = High(), low = Low();
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = b < a[i] ? high : low;
}

void ug_comparator::ProcessBStreaming(int bufferOffset, int sampleFrames)
{
    const float a = inputA_[bufferOffset];
    const float* b = inputB_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float high = High(), low = Low();
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = a > b[i] ? high : low;
}

void ug_comparator::ProcessStatic(int bufferOffset, int sampleFrames)
{
    const float v = inputA_[bufferOffset] > inputB_[bufferOffset] ? High() : Low();
    std::fill_n(output_ + bufferOffset, sampleFrames, v);
    // The fill precedes the count, so the last call also writes its whole range: with 100 left,
    // two calls of 64 leave 36, then -28, and the second one switches to idle.
    sleepCount -= sampleFrames;
    if (sleepCount < 1) SetProcessFunction(&ug_base::ProcessIdle);
}
