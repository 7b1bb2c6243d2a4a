/*
 * Watches a trigger signal for rising edges and hands the command text to a launcher on each one.
 * A running trigger is scanned stretch by stretch in ProcessSamples, while a static one is tested
 * when its state arrives; both paths share triggerHigh_ and end in Switched, so one edge posts
 * once. Open has to fetch the launcher before either path can run.
 */
#include "modules/control/ug_system_command.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/control/LogicLevels.h"
#include "platform/sys/CommandLauncher.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration systemCommandRegistration("OS Command", 510, 324, nullptr,
                                                 &ks::dspFactory<ug_system_command>,
                                                 ModuleFlags::StructureView);
}

ug_base* ug_system_command::Create()
{
    return new ug_system_command;
}

void ug_system_command::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Trigger in", DR_IN, DT_FSAMPLE, u"0", u"", 1,
                            u"Whenever this input exceeds 3.33 Volts, the DOS command is executed.", &input));
    list.push_back(new InterfaceObject(&command_, typeid(CString), u"Command", DR_IN, DT_TEXT, u"", u"", 0,
                                       u"The DOS command to execute."));
}

int ug_system_command::Open()
{
    // Found here, off the audio thread: the first use starts the launcher's thread.
    launcher_ = &ks::commandLauncher();
    return ug_generic_1_1::Open();
}

// Runs on both edges, after triggerHigh_ has taken its new value. A fall posts nothing but still
// restarts the countdown.
void ug_system_command::Switched()
{
    if (triggerHigh_) launcher_->Post(command_.view());
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    ResetSleepCountdown();
}

void ug_system_command::ProcessSamples(int bufferOffset, int sampleFrames)
{
    ks::ScanLogicRegions(
        input + bufferOffset, sampleFrames, triggerHigh_, [](int, int) {}, [this](int) { Switched(); });
    // While the trigger runs, an edge may come in any stretch, so the sleep countdown only
    // advances on a static one.
    if (triggerState_ == ST_RUN) return;
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_system_command::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    Resume();
    // A new command text changes nothing until the next edge.
    if (plug->index != PN_TRIGGER) return;
    triggerState_ = state;
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
        ResetSleepCountdown();
        return;
    }
    if (ApplyOnOffHysteresis(input[GetBlockPosition()], triggerHigh_)) Switched();
}
