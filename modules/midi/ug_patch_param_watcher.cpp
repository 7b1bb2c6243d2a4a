/*
 * Reports changes on watched module outputs to the patch parameters behind them. WatchOutputPlug
 * adds one input for each output and connects the two; Open then notes which sources are
 * polyphonic, and OnPlugStateChange passes each change to the matching parameter. Inputs and
 * parameters are paired by position alone, so `watched` and the added plugs must grow in step.
 */
#include "modules/midi/ug_patch_param_watcher.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/ug_container.h"
#include "patch/DspPatchParameter.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration patchParamWatcherRegistration("KS Patch Parameter Watcher", 153, 32829, nullptr,
                                                     &ks::dspFactory<ug_patch_param_watcher>,
                                                     ModuleFlags::StructureView);

constexpr uint32_t kHostConnectedPolyphonic = PinFlags::HostConnect | PinFlags::Polyphonic;
} // namespace

ug_patch_param_watcher::ug_patch_param_watcher()
{
    flags |= UGF_NEVER_SLEEPS | UGF_PARAMETER_WATCHER;
    SetProcessFunction(&ug_base::ProcessIdle);
}

ug_patch_param_watcher::~ug_patch_param_watcher() = default;

ug_base* ug_patch_param_watcher::Create()
{
    return new ug_patch_param_watcher;
}

void ug_patch_param_watcher::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&midiIn, typeid(int32_t), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(),
                                       PinFlags::Private));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(),
                                       CString(), PinFlags::Private));
    list.push_back(new InterfaceObject(&voiceId, typeid(int32_t), u"Voice/VirtualVoiceId", DR_IN, DT_INT, CString(),
                                       CString(), kHostConnectedPolyphonic));
}

void ug_patch_param_watcher::WatchOutputPlug(dsp_patch_parameter_base* parameter)
{
    UPlug* output = parameter ? parameter->modulePlug : nullptr;
    if (!output || !output->IsOutput())
        return;
    auto* input = new UPlug(this, DR_IN, output->datatype);
    // Entry i belongs to plug kFirstWatchedPlug + i; a plug added in between by other means would
    // shift every later pairing.
    watched.push_back(parameter);
    input->CreateStorage();
    input->flags |= PF_SPREADS_POLYPHONY;
    AddPlug(input);
    ConnectPlugs(output, input);

    UPlug* out = plugs.size() > 1 ? plugs[1] : nullptr;
    // MIDI Out is shared by all watched parameters, so once one call has connected it, later calls
    // stop here.
    if (!out || out->IsConnected())
        return;
    // The automator output of the container that owns the parameters: the nearest one outwards.
    for (ug_container* c = output->owner->GetContainer(); c; c = c->GetContainer())
    {
        if (!c->automatorOut)
            continue;
        if (UPlug* hidden = c->automatorOut->FindPlugByName(u"Hidden Input"))
            c->automatorOut->ConnectPlugs(out, hidden);
        // The search ends at the first container with an automator output, even if the pin was not
        // found on it.
        break;
    }
}

int ug_patch_param_watcher::Open()
{
    // Must run after the watching is done: an output added later has no entry here and counts as
    // monophonic.
    polyphonicBits.assign(watched.size(), false);
    for (size_t i = 0; i < watched.size(); ++i)
    {
        const size_t plugIndex = kFirstWatchedPlug + i;
        if (plugIndex >= plugs.size() || plugs[plugIndex]->connectors.empty())
            continue;
        const ug_base* source = plugs[plugIndex]->connectors.front()->from->owner;
        polyphonicBits[i] = (source->flags & UGF_POLYPHONIC) != 0;
    }
    return ug_base::Open();
}

void ug_patch_param_watcher::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int32_t index = input->index - kFirstWatchedPlug;
    // Changes on the fixed pins, such as the voice id, give a negative index and are not reported.
    if (index < 0)
        return;
    // The lists are read from the prototype, so a clone needs none of its own, while voiceId below
    // is the clone's.
    const auto* original = static_cast<const ug_patch_param_watcher*>(prototype);
    if (size_t(index) >= original->watched.size())
        return;
    const bool polyphonic = size_t(index) < original->polyphonicBits.size() && original->polyphonicBits[size_t(index)];
    // A monophonic source is reported as voice 0 whatever voiceId holds: with voiceId 5, a
    // polyphonic source reports 5 and a monophonic one 0.
    if (dsp_patch_parameter_base* parameter = original->watched[size_t(index)])
        parameter->OnPinValueChanged(polyphonic ? voiceId : 0, input);
}
