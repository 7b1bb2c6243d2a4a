/*
 * Writes the inverted level in runs and changes it where the input crosses a logic threshold. A
 * crossing can turn up in the sample scan of ProcessSamples or in OnPlugStateChange; both go
 * through Switch, which sets the level, restarts the sleep countdown and announces the output.
 * Open schedules the announcement of the starting level.
 */
#include "modules/control/ug_logic_not.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/control/LogicLevels.h"

#include <algorithm>

namespace
{
ks::ModuleRegistration logicNotRegistration("NOT Gate", 456, 325, nullptr, &ks::dspFactory<ug_logic_not>,
                                            ModuleFlags::StructureView);
}

ug_base* ug_logic_not::Create()
{
    return new ug_logic_not;
}

int ug_logic_not::Open()
{
    // The initial 5 V is static from the start.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_logic_not::AnnounceOutput));
    return ug_generic_1_1::Open();
}

void ug_logic_not::AnnounceOutput()
{
    plugs[PN_SIGNAL_OUT]->SetState(sampleClock, ST_STATIC);
}

void ug_logic_not::Switch(ks::SampleTime time)
{
    // inputHigh_ must already hold the new state here: true gives the low level, false the high
    // one.
    outputValue_ = inputHigh_ ? ks::kLogicLowLevel : ks::kLogicHighLevel;
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    ResetSleepCountdown();
    plugs[PN_SIGNAL_OUT]->SetState(time, ST_STATIC);
}

void ug_logic_not::ProcessSamples(int bufferOffset, int sampleFrames)
{
    const float* in = input + bufferOffset;
    float* out = output + bufferOffset;
    const ks::SampleTime start = sampleClock;
    // The fill reads outputValue_ at the moment it is called, so a run after a switch gets the new
    // level.
    ks::ScanLogicRegions(
        in, sampleFrames, inputHigh_,
        [&](int from, int length) { std::fill_n(out + from, length, outputValue_); },
        [&](int at) { Switch(start + at); });
    // The countdown stands still while the input runs, so it is still full when the input settles.
    if (inputPlugState_ == ST_RUN) return;
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_logic_not::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (plug->index != PN_SIGNAL_IN) return;
    inputPlugState_ = state;
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
        ResetSleepCountdown();
        return;
    }
    if (ApplyOnOffHysteresis(plug->GetValueAtPosition(), inputHigh_)) Switch(time);
}
