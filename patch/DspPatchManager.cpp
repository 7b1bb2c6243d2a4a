#include "patch/DspPatchManager.h"

#include "engine/MessageIds.h"
#include "engine/MessageStream.h"

#include <algorithm>

dsp_patch_manager::~dsp_patch_manager() = default;

void dsp_patch_manager::SetProgram(int32_t newProgram)
{
    program = std::clamp(newProgram, int32_t(0), kProgramCount - 1);
}

void dsp_patch_manager::AddParameter(std::unique_ptr<dsp_patch_parameter_base> parameter)
{
    if (!parameter)
        return;
    parameter->manager = this;
    parameters.push_back(std::move(parameter));
}

void dsp_patch_manager::OnGuiMessage(int32_t msgId, my_input_stream* stream)
{
    if (msgId == ks::msgid::setp)
    {
        SetProgram(stream->ReadInt32());
        ApplyProgram();
    }
    else if (msgId == ks::msgid::mono)
    {
        voiceAllocationMode = stream->ReadInt32();
    }
}

void dsp_patch_manager::ApplyProgram()
{
    for (const auto& p : parameters)
    {
        if (!p->polyphonic)
            p->UpdateOutputs(true, 0);
    }
}

void dsp_patch_manager::SetProgramFromDsp(int32_t newProgram)
{
    const int32_t count = reporter ? reporter->ProgramCount() : kProgramCount;
    // Every program below the count is applied, the current one and program 0 included.
    if (newProgram < 0 || newProgram >= std::min(count, kProgramCount))
        return;
    SetProgram(newProgram);
    ApplyProgram();
    if (reporter)
        reporter->ProgramChangedFromDsp(containerHandle, program);
}

void dsp_patch_manager::AssignController(dsp_patch_parameter_base* parameter, ks::AutomationCode code)
{
    // Re-filing moves the parameter's existing map node to its new key, so a parameter that was
    // filed before is re-assigned (MIDI learn, "CCID") without allocating on the audio thread.
    decltype(controllerMap)::node_type node;
    for (auto it = controllerMap.begin(); it != controllerMap.end(); ++it)
    {
        if (it->second == parameter)
        {
            node = controllerMap.extract(it);
            break;
        }
    }
    if (learnTarget == parameter)
        learnTarget = nullptr;
    if (code >= 0)
    {
        const int32_t key = parameter->polyphonic ? int32_t(uint32_t(code) & 0xFF000000u) : code;
        if (node)
        {
            node.key() = key;
            controllerMap.insert(std::move(node));
        }
        else
        {
            controllerMap.emplace(key, parameter);
        }
    }
    else if (code == ks::kAutomationLearn)
    {
        learnTarget = parameter;
    }
}

void dsp_patch_manager::OnMidiController(ks::SampleTime time, ks::AutomationCode code, float value)
{
    if (dsp_patch_parameter_base* target = learnTarget)
    {
        target->automationCode = code;
        AssignController(target, code);
        if (reporter)
            reporter->ControllerLearnt(target->handle, code);
    }
    if ((code >> 24) >= int32_t(ks::AutomationKind::PolyPitch))
    {
        const int32_t note = code & 0x7F;
        const auto range = controllerMap.equal_range(int32_t(uint32_t(code) & 0xFF000000u));
        for (auto it = range.first; it != range.second; ++it)
            it->second->SetFromNormalized(time, note, value);
    }
    const auto range = controllerMap.equal_range(code);
    for (auto it = range.first; it != range.second; ++it)
        it->second->SetFromNormalized(time, 0, value);
}
