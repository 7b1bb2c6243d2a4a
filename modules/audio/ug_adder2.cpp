/*
 * Adds up a varying number of inputs, treating steady and streaming ones differently. AddInput
 * grows the plug list while the graph is built, and Open then reserves one pointer slot per input.
 * Each state change sorts the inputs into a static total and a list of streaming blocks, and picks
 * the process function that fits. The process functions only read that shared result, so it must
 * be rebuilt whenever an input changes.
 */
#include "modules/audio/ug_adder2.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/audio/SampleVectors.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration adder2Registration("Float Adder2", 474, 32829, nullptr, &ks::dspFactory<ug_adder2>,
                                          ModuleFlags::Mark8);
}

ug_adder2::ug_adder2() = default;
ug_adder2::~ug_adder2() = default;

ug_base* ug_adder2::Create()
{
    return new ug_adder2;
}

void ug_adder2::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0,
                                       CString(), &output_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(),
                                       PinFlags::SumsSources | PinFlags::LinearInput));
}

int ug_adder2::Open()
{
    ug_base::Open();
    // One slot for each plug except the output at index 0. OnPlugStateChange writes into these
    // slots without a size check or an allocation, so the inputs must all exist before this runs.
    streaming_.assign(plugs.size() > 1 ? plugs.size() - 1 : 0, nullptr);
    return 0;
}

void ug_adder2::AddInput(UPlug* source)
{
    // Index 1 is the "In" pin from ListInterface; the copies made below are appended after it.
    UPlug* first = plugs[1];
    if (!first->IsConnected())
    {
        ConnectPlugs(source, first);
        return;
    }
    auto* input = new UPlug(this, *first);
    input->CreateStorage();
    AddPlug(input);
    ConnectPlugs(source, input);
}

void ug_adder2::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // Inputs that change at one time are summed once, after the last of them: when the next event is
    // another input's change at this time, its handling does the sum (with every state then known).
    const KestruneEvent* next = FirstEvent();
    // The parm1 test checks that the event names one of this module's plugs. With three inputs
    // changing at one time, the first two calls return here and the third does the sum.
    const bool moreNow = next && next->timeStamp == time && ks::isValueEvent(next->eventType) &&
                         next->parm1 >= 0 && next->parm1 < int(plugs.size());
    if (moreNow) return;
    staticSum_ = 0.0f;
    lastStreaming_ = -1;
    const int position = GetBlockPosition();
    for (int i = int(plugs.size()) - 1; i >= 1; --i)
    {
        UPlug* p = plugs[size_t(i)];
        if (p->state == ST_RUN)
        {
            // A streaming input is kept as a pointer to its block, since its samples differ, while
            // a static one adds its single value at the present block position to the total.
            streaming_[size_t(++lastStreaming_)] = p->GetSamplePtr();
        }
        else if (const float* s = p->GetSamplePtr())
        {
            staticSum_ += s[position];
        }
    }

    // The sum starts from the last plug and adds the others from the first plug up.
    if (lastStreaming_ > 1) std::reverse(streaming_.begin() + 1, streaming_.begin() + lastStreaming_ + 1);

    UPlug* out = plugs[0];
    if (lastStreaming_ < 0)
    {
        // Restarts the countdown that ProcessConstant runs down, so that the new value is written
        // out before the module idles.
        ResetSleepCountdown();
        SetProcessFunction(&ug_adder2::ProcessConstant);
        out->SetState(time, ST_STATIC);
    }
    else
    {
        // The total decides, not the number of static inputs: 0.5 and -0.5 cancel and also take
        // the variant without an offset.
        if (staticSum_ == 0.0f)
            SetProcessFunction(&ug_adder2::ProcessSum);
        else
            SetProcessFunction(&ug_adder2::ProcessSumWithOffset);
        out->SetState(time, ST_RUN);
    }
}

void ug_adder2::ProcessConstant(int bufferOffset, int sampleFrames)
{
    float* out = output_ + bufferOffset;
    const float v = staticSum_;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = v;
    // The countdown is in samples. Once it is used up, the output holds the constant and the
    // function is swapped for the idle one until another state change.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0)
        SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_adder2::ProcessSum(int bufferOffset, int sampleFrames)
{
    ks::sumSamples(streaming_.data(), lastStreaming_ + 1, bufferOffset, 0.0f, true, output_ + bufferOffset,
                   sampleFrames);
}

void ug_adder2::ProcessSumWithOffset(int bufferOffset, int sampleFrames)
{
    ks::sumSamples(streaming_.data(), lastStreaming_ + 1, bufferOffset, staticSum_, false,
                   output_ + bufferOffset, sampleFrames);
}
