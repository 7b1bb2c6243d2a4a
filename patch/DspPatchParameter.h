#pragma once
// dsp_patch_parameter_base: the audio-thread twin of a patch parameter. It shares its handle with
// the editor-side parameter, keeps its own values, and is routed controller and per-note values by
// the container's dsp_patch_manager. Built on the GUI thread before the engine runs; afterwards
// touched only on the audio thread.

#include "engine/EventProcessor.h"
#include "modules/midi/ug_patch_automator.h"

#include <cstdint>

class dsp_patch_manager;

class dsp_patch_parameter_base : public dsp_msg_target
{
public:
    ~dsp_patch_parameter_base() override = default;

    /// A controller or per-note value 0..1 for `voice` (0 unless polyphonic). Audio thread.
    virtual void SetFromNormalized(ks::SampleTime time, int32_t voice, float x) = 0;
    /// Sends the value of `voice` at the effective patch to the modules; `patchChange` when the
    /// program changed. Audio thread.
    virtual void UpdateOutputs(bool patchChange, int32_t voice) {}

    /// Stores the code and files the parameter in the manager's controller map.
    void SetAutomationCode(ks::AutomationCode code);

    int32_t handle = 0;
    dsp_patch_manager* manager = nullptr;
    ks::AutomationCode automationCode = ks::kAutomationNone;
    bool polyphonic = false;
    bool gate = false;
};
