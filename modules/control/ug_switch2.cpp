/*
 * Passes the samples of one chosen input to the output and tells downstream modules whether they
 * are still changing. Open counts the inputs and starts their state list; later pin events update
 * that list or the choice. Select turns them into a source pointer and an output state, and
 * ChooseProcess into a process function. Select has to run first, because ChooseProcess reads the
 * pointer and the limited index it leaves behind.
 */
#include "modules/control/ug_switch2.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration switchManyToOneRegistration("Switch (Many->1)", 439, 239, nullptr,
                                                   &ks::dspFactory<ug_switch2>, ModuleFlags::StructureView);
} // namespace

ug_switch2::ug_switch2()
{
    SetProcessFunction(&ug_switch2::Copy);
}

ug_base* ug_switch2::Create()
{
    return new ug_switch2;
}

void ug_switch2::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&choice_, typeid(int16_t), u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}",
                                       0,
                                       u"Chooses which output to route the input signal to.  Connect to a "
                                       u"'List Entry' module."));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"", u"", 0,
                                       u"", &output_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Spare Input", DR_IN, DT_FSAMPLE, u"", u"",
                                       PinFlags::AutoRename | PinFlags::AutoDuplicate | PinFlags::NoDspPin |
                                           PinFlags::LinearInput));
}

int ug_switch2::Open()
{
    ug_base::Open();
    // PN_FIRST_INPUT is 2, so 5 plugs give 3 inputs. The count stays fixed until the next Open,
    // and indexes into inputStates_ are limited by it.
    inputCount_ = std::max(0, GetPlugCount() - PN_FIRST_INPUT);
    inputStates_.assign(size_t(inputCount_), ST_STOP);
    Select();
    ChooseProcess();
    return 0;
}

void ug_switch2::Select()
{
    state_type out = ST_STATIC;
    selectedInput_ = nullptr;
    if (inputCount_ > 0)
    {
        // With 3 inputs a choice of 7 gives 2 and -1 gives 0. std::clamp needs an upper bound no
        // lower than its lower one, hence the test for no inputs above.
        selected_ = int16_t(std::clamp(int32_t(choice_), int32_t(0), inputCount_ - 1));
        selectedInput_ = plugs[size_t(PN_FIRST_INPUT + selected_)]->GetSamplePtr();
        out = std::max(inputStates_[size_t(selected_)], ST_STATIC);
    }
    plugs[PN_OUTPUT]->SetState(sampleClock, out);
}

void ug_switch2::ChooseProcess()
{
    // An input that no module feeds has no samples: the output then holds 0.0 like a switch
    // without inputs.
    if (!selectedInput_)
    {
        ResetSleepCountdown();
        SetProcessFunction(&ug_switch2::ClearThenSleep);
    }
    else if (inputStates_[size_t(selected_)] == ST_RUN)
    {
        SetProcessFunction(&ug_switch2::Copy);
    }
    else
    {
        ResetSleepCountdown();
        SetProcessFunction(&ug_switch2::CopyThenSleep);
    }
}

void ug_switch2::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (plug->index == PN_CHOICE)
    {
        Select();
        ChooseProcess();
        return;
    }
    const int i = plug->index - PN_FIRST_INPUT;
    if (i < 0 || i >= inputCount_) return;
    // Kept for deselected inputs too: when the choice later moves to one, Select takes its state
    // from here.
    inputStates_[size_t(i)] = state;
    if (i != selected_) return;
    plugs[PN_OUTPUT]->SetState(time, state);
    ChooseProcess();
}

void ug_switch2::Copy(int bufferOffset, int sampleFrames)
{
    std::copy_n(selectedInput_ + bufferOffset, sampleFrames, output_ + bufferOffset);
}

void ug_switch2::CopyThenSleep(int bufferOffset, int sampleFrames)
{
    Copy(bufferOffset, sampleFrames);
    // Counted after the copy, so the output buffer has received the steady value over the whole
    // countdown before processing stops.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_switch2::ClearThenSleep(int bufferOffset, int sampleFrames)
{
    std::fill_n(output_ + bufferOffset, sampleFrames, 0.0f);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}
