/*
 * Holds a random level and draws a new one when a plug event finds the trigger true.
 * OnPlugStateChange hands the level to output_ and installs ProcessOutput, which runs until the
 * output may sleep and then gives way to idle processing.
 */
#include "modules/audio/ug_random.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration randomRegistration("random", 148, 324, nullptr, &ks::dspFactory<ug_random>,
                                          ModuleFlags::StructureView);

constexpr int32_t kDefaultRamp = 4;
} // namespace

ug_random::ug_random()
{
    output_.Init(smart_output::kLinear, kDefaultRamp);
}

ug_base* ug_random::Create()
{
    return new ug_random;
}

void ug_random::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&trigger_, typeid(bool), u"Trigger in", DR_IN, DT_BOOL, u"1",
                                       CString(), PinFlags::InputMark));
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"", CString(), 0));
}

int ug_random::Open()
{
    ug_base::Open();
    output_.AttachToPlug(plugs[PN_OUTPUT]);
    return 0;
}

void ug_random::Wake()
{
    ug_base::Wake();
    output_.RearmSleepCountdown();
}

void ug_random::OnPlugStateChange(ks::SampleTime, UPlug*, state_type)
{
    // A trigger gone false leaves the level as it is, and without a master there is no generator
    // to draw from.
    if (!trigger_ || !master) return;
    const float level = float(master->Random().next()) * kScale;
    output_.SetValue(sampleClock, level, 1);
    SetProcessFunction(&ug_random::ProcessOutput);
}

void ug_random::ProcessOutput(int bufferOffset, int sampleFrames)
{
    // Starts true, so the module goes idle unless output_ clears it during Process.
    bool canSleep = true;
    output_.Process(bufferOffset, sampleFrames, canSleep);
    if (canSleep) SetProcessFunction(&ug_base::ProcessIdle);
}
