#pragma once
// "KS Patch Parameter Watcher" (ug_patch_param_watcher): passes the values of module outputs that
// patch parameters follow on to those parameters. Each watched output feeds one input added to the
// watcher (inputs 3 and up, in the order the parameters were watched); a change there is stored
// into the parameter, for the voice of this watcher's copy when the watched module is polyphonic
// (else voice 0), and reported to the GUI side. The container makes one, in voice 0; voice clones
// use the voice-0 watcher's list. Never sleeps. Building on the GUI thread, running on the DSP
// thread. The parameters are not owned.

#include "engine/ug_base.h"

#include <cstdint>
#include <vector>

class dsp_patch_parameter_base;

class ug_patch_param_watcher : public ug_base
{
public:
    static constexpr int32_t kFirstWatchedPlug = 3;

    ug_patch_param_watcher();
    ~ug_patch_param_watcher() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    /// Sizes the polyphonic marks: one per watched output, set when its module is polyphonic.
    int Open() override;

    /// Watches the parameter's module plug (an output): a new input of its data type, connected
    /// from it. The first call also connects "MIDI Out" to the "Hidden Input" of the automator
    /// output of the container that owns the parameters, so the watcher runs before that module.
    /// GUI thread, while the graph is built.
    void WatchOutputPlug(dsp_patch_parameter_base* parameter);

    std::vector<dsp_patch_parameter_base*> watched;
    std::vector<bool> polyphonicBits;
    int32_t voiceId = 0;
    int32_t midiIn = 0;
    midi_output midiOut;

protected:
    CString ClassName() const override { return "ug_patch_param_watcher"; }
};
