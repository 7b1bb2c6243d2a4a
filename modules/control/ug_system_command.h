#pragma once
// ug_system_command ("OS Command"): each rising edge of "Trigger in" (logic hysteresis) runs the
// text on "Command" as a command line. Whatever text reaches the pin runs, also one restored from a
// host chunk or a program file when a parameter feeds it.
//
// The module never starts a process itself: on the audio thread it only copies the text into a
// slot of the command launcher (ks::commandLauncher(), taken when the module opens), whose thread
// starts it without a shell in the plug-in's folder; a launch that does not fit is dropped and
// counted there. The trigger is scanned as runs that keep its logic state (ks::ScanLogicRegions),
// so a NaN switches nothing. With a static trigger the module sleeps a sub-block after a change.

#include "modules/audio/ug_generic_1_1.h"

namespace ks
{
class CommandLauncher;
}

class ug_system_command : public ug_generic_1_1
{
public:
    enum Pin
    {
        PN_TRIGGER,
        PN_COMMAND,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    /// The scan of the trigger over a stretch.
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

private:
    /// The trigger has switched: a rise posts the command.
    void Switched();

    bool triggerHigh_ = false;
    state_type triggerState_ = ST_STOP;
    CString command_;
    ks::CommandLauncher* launcher_ = nullptr;

    CString ClassName() const override { return "ug_system_command"; }
};
