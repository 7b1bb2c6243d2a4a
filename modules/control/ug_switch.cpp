/*
 * Routes one input to the chosen output and brings the others to silence. OnPlugStateChange is the
 * hub: it applies a new choice through Select, records the input's state and installs the block
 * routine that fits. Each output has a countdown of samples still to be zeroed, shared by Select,
 * which restarts it for the output being left, and CopyAndClear, which runs it down. With a
 * running input the routine ends up as plain Copy; otherwise it goes idle.
 */
#include "modules/control/ug_switch.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration switchOneToManyRegistration("Switch (1->Many)", 438, 239, nullptr,
                                                   &ks::dspFactory<ug_switch>, ModuleFlags::StructureView);
} // namespace

ug_switch::ug_switch()
{
    SetProcessFunction(&ug_switch::Copy);
}

ug_base* ug_switch::Create()
{
    return new ug_switch;
}

void ug_switch::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&choice_, typeid(int16_t), u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}",
                                       0,
                                       u"Chooses which output to route the input signal to.  Connect to a "
                                       u"'List Entry' module."));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input", DR_IN, DT_FSAMPLE, u"0", u"", 0x200,
                                       u"", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Spare Output", DR_OUT, DT_FSAMPLE, u"", u"",
                                       PinFlags::AutoRename | PinFlags::AutoDuplicate | PinFlags::NoDspPin));
}

int ug_switch::Open()
{
    ug_base::Open();
    outputCount_ = std::max(0, GetPlugCount() - PN_FIRST_OUTPUT);
    // The countdowns start full, so outputs not chosen at first are zeroed as well.
    clearCountdowns_.assign(size_t(outputCount_), SubBlockSize());
    return 0;
}

void ug_switch::Select()
{
    if (outputCount_ == 0) return;
    if (selectedPlug_)
    {
        // The output being left still holds old signal, so its clearing starts afresh before the
        // new one is taken.
        clearCountdowns_[size_t(selectedIndex_ - PN_FIRST_OUTPUT)] = SubBlockSize();
        selectedPlug_->SetState(sampleClock, ST_STATIC);
    }
    // A choice outside the list goes to the nearest end: with three outputs, 7 selects the last
    // and -1 the first.
    selectedIndex_ = PN_FIRST_OUTPUT + std::clamp(int32_t(choice_), int32_t(0), outputCount_ - 1);
    selectedPlug_ = plugs[size_t(selectedIndex_)];
    selectedBuffer_ = selectedPlug_->GetSamplePtr();
    selectedPlug_->SetState(sampleClock, inputState_ == ST_STOP ? ST_STATIC : inputState_);
    ResetSleepCountdown();
}

void ug_switch::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (selectedIndex_ < 0)
    {
        // Before the first selection every output the choice does not name starts out static.
        for (int32_t j = 0; j < outputCount_; ++j)
            if (j != choice_) plugs[size_t(PN_FIRST_OUTPUT + j)]->SetState(time, ST_STATIC);
    }
    // Selection comes before the input's state is handled, so that state goes to the newly chosen
    // output.
    if (plug->index == PN_CHOICE || selectedIndex_ < 0) Select();
    if (plug->index == PN_INPUT)
    {
        inputState_ = state;
        if (selectedPlug_) selectedPlug_->SetState(time, state);
    }

    // Without outputs Select has chosen nothing, and the index computed below would be out of
    // range.
    if (outputCount_ == 0)
    {
        SetProcessFunction(&ug_base::ProcessIdle);
        return;
    }
    int32_t& selectedCountdown = clearCountdowns_[size_t(selectedIndex_ - PN_FIRST_OUTPUT)];
    if (inputState_ == ST_RUN)
    {
        // A value below zero keeps the selected output, which is copied to and not cleared, from
        // counting as pending in the test below.
        selectedCountdown = -1;
        const bool clearing =
            std::any_of(clearCountdowns_.begin(), clearCountdowns_.end(), [](int32_t c) { return c > 0; });
        if (clearing)
            SetProcessFunction(&ug_switch::CopyAndClear);
        else
            SetProcessFunction(&ug_switch::Copy);
        return;
    }
    selectedCountdown = SubBlockSize();
    ResetSleepCountdown();
    SetProcessFunction(&ug_switch::CopyAndClearThenSleep);
}

void ug_switch::Copy(int bufferOffset, int sampleFrames)
{
    std::copy_n(input_ + bufferOffset, sampleFrames, selectedBuffer_ + bufferOffset);
}

void ug_switch::CopyAndClear(int bufferOffset, int sampleFrames)
{
    bool clearing = false;
    for (int32_t j = 0; j < outputCount_; ++j)
    {
        int32_t& countdown = clearCountdowns_[size_t(j)];
        // The selected output must be skipped, as zeroing it would fight with the copy.
        if (PN_FIRST_OUTPUT + j == selectedIndex_ || countdown <= 0) continue;
        std::fill_n(plugs[size_t(PN_FIRST_OUTPUT + j)]->GetSamplePtr() + bufferOffset, sampleFrames, 0.0f);
        countdown -= sampleFrames;
        clearing |= countdown > 0;
    }
    // CopyAndClearThenSleep calls this routine too; without the check, Copy would replace it and
    // the sleep countdown would never finish.
    if (!clearing && IsProcessFunction(static_cast<process_func_ptr>(&ug_switch::CopyAndClear)))
        SetProcessFunction(&ug_switch::Copy);
    Copy(bufferOffset, sampleFrames);
}

void ug_switch::CopyAndClearThenSleep(int bufferOffset, int sampleFrames)
{
    CopyAndClear(bufferOffset, sampleFrames);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_switch::Wake()
{
    ug_base::Wake();
    // A clearing cut short begins again with a full sub-block, while finished ones, at 0 or below,
    // stay finished.
    for (int32_t& countdown : clearCountdowns_)
        if (countdown > 0) countdown = SubBlockSize();
}
