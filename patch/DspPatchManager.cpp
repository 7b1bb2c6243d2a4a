#include "patch/DspPatchManager.h"

#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/Module_Info_Plugin.h"
#include "catalogue/ug_plugin.h"
#include "catalogue/ug_plugin3.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_midi_automator_out.h"
#include "patch/Persist.h"

#include <algorithm>

dsp_patch_manager::~dsp_patch_manager() = default;

void dsp_patch_manager::SetProgram(int32_t newProgram)
{
    program = std::clamp(newProgram, int32_t(0), kProgramCount - 1);
}

void dsp_patch_manager::AddParameter(std::unique_ptr<dsp_patch_parameter_base> parameter)
{
    if (!parameter) return;
    parameter->manager = this;
    // The parameter's node of the controller map, made here, off the audio thread.
    if (spareNodes.capacity() < parameters.size() + 1)
        spareNodes.reserve(std::max(2 * spareNodes.capacity(), parameters.size() + 1));
    spareNodes.push_back(controllerMap.extract(controllerMap.emplace(0, parameter.get())));
    parameters.push_back(std::move(parameter));
}

void dsp_patch_manager::OnGuiMessage(int32_t msgId, my_input_stream* stream)
{
    if (msgId == ks::msgid::setp)
    {
        const int32_t newProgram = stream->ReadInt32();
        takeProgram(newProgram, stream->ReadUInt64());
    }
    else if (msgId == ks::msgid::mono)
    {
        voiceAllocationMode = stream->ReadInt32();
    }
}

void dsp_patch_manager::ApplyProgram(ks::SampleTime at)
{
    if (container)
    {
        if (auto* out = dynamic_cast<ug_patch_automator_out*>(container->automatorOut))
            out->SendProgramChange(program);
        container->SetProgram(container, program & 0xFFFF);
    }
    // Every twin sends its value: the twins ahead are asked to fetch what sending touches, nearer and
    // nearer, as a batch's receivers are (KsAudioMaster::DispatchBatch), so that they do not each
    // wait for memory in turn.
    constexpr size_t kStages = dsp_msg_target::kPrefetchStages, kStep = 1, kFar = kStages * kStep + kStep;
    const size_t count = parameters.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kFar < count)
        {
            __builtin_prefetch(parameters[i + kFar].get());
            __builtin_prefetch(reinterpret_cast<const char*>(parameters[i + kFar].get()) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(parameters[i + kFar].get()) + 128);
        }
        for (size_t stage = 0; stage < kStages; ++stage)
            if (i + kStep * (stage + 1) < count)
                parameters[i + kStep * (stage + 1)]->PrefetchOutputs(int(stage));
        dsp_patch_parameter_base& p = *parameters[i];
        if (!p.polyphonic) p.UpdateOutputs(true, 0, at);
    }
}

bool dsp_patch_manager::takeProgram(int32_t newProgram, ks::ChangeStamp stamp, ks::SampleTime at)
{
    // A change older than the one that chose the program crossed a later one on its way.
    if (stamp <= programStamp) return false;
    programStamp = stamp;
    SetProgram(newProgram);
    ApplyProgram(at);
    return true;
}

bool dsp_patch_manager::isProgram(int32_t candidate) const
{
    const int32_t count = reporter ? reporter->ProgramCount() : kProgramCount;
    return candidate >= 0 && candidate < std::min(count, kProgramCount);
}

ks::ChangeStamp dsp_patch_manager::TakeChange(ks::SampleTime at)
{
    const ks::PlacedChange now = Order().TakeChange();
    followOrder(now, at);
    return now.stamp;
}

void dsp_patch_manager::followOrder(const ks::PlacedChange& now, ks::SampleTime at)
{
    // Only an editor's side (and the host through it) makes programs current elsewhere.
    if (!order || now.program == program || now.stamp <= programStamp) return;
    // Every program change up to `now` is in the order's program: one of them on its way here is
    // older than the stamp the program takes, and is not applied again when it comes. It was made
    // after what this side did before: its values go out from the time of the change that finds it,
    // not before what MIDI earlier in the block moved.
    takeProgram(now.program, now.stamp, at);
}

void dsp_patch_manager::TakeGivenControllers()
{
    const ks::ChangeStamp given = Order().LatestControllerGiven();
    if (given <= controllersTaken_) return;
    controllersTaken_ = given;
    // A chunk gives every parameter's controller: the twins ahead and what they were given are
    // fetched into the cache while one is read (what was given was written on the editor's side, by
    // another core: a step takes a fraction of such a wait, so the fetches go far ahead).
    constexpr size_t kAhead = 64;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (i + kAhead < parameters.size())
        {
            __builtin_prefetch(&parameters[i + kAhead]->automationCode);
            __builtin_prefetch(&parameters[i + kAhead]->given);
        }
        if (i + kAhead / 2 < parameters.size()) __builtin_prefetch(parameters[i + kAhead / 2]->given);
        parameters[i]->TakeGivenController();
    }
    if (KsAudioMaster* master = container ? container->GetMaster() : nullptr)
        master->CountMessageSteps(parameters.size());
    settleLearnTarget();
}

void dsp_patch_manager::settleLearnTarget()
{
    // The parameters took their controllers in the list's order (and some their own before their
    // messages or a note), and some of a burst the editor's side is still giving may not have reached
    // this side yet: the one waiting to learn is the one the editor's side set waiting last, while it
    // still waits (a learn set later and taken away, or learnt, leaves none waiting).
    const ks::ChangeStamp learn = Order().LatestLearnGiven();
    if (learn == 0) return;
    dsp_patch_parameter_base* const last = lastLearnTaken_;
    learnTarget =
        last && last->automationCode == ks::kAutomationLearn && last->codeStamp == learn ? last : nullptr;
}

void dsp_patch_manager::SetProgramFromDsp(ks::SampleTime time, int32_t newProgram)
{
    // Every program below the count is applied, the current one and program 0 included. Its values
    // go out at its own time: sent at the modules' clock, they would take effect before a controller
    // earlier in the block, whose value would then stay.
    if (!isProgram(newProgram)) return;
    takeProgram(newProgram, Order().TakeProgram(newProgram), time);
    if (reporter)
        reporter->ProgramChangedFromDsp(containerHandle, program, programStamp, hostProgramHandled, true);
}

void dsp_patch_manager::SetProgramFromHost(int32_t newProgram, ks::ChangeStamp stamp)
{
    hostProgramHandled = std::max(hostProgramHandled, stamp);
    const bool applied = isProgram(newProgram) && takeProgram(newProgram, stamp);
    // Told also when not applied: the editor's side no longer waits for it.
    if (reporter)
        reporter->ProgramChangedFromDsp(containerHandle, program, programStamp, hostProgramHandled, applied);
}

void dsp_patch_manager::AssignController(dsp_patch_parameter_base* parameter, ks::AutomationCode code)
{
    if (parameter->manager != this) return;
    // The parameter's node moves between the map and the spare nodes (MIDI learn and "CCID" come
    // on the audio thread): nothing is made or freed there. The parameter keeps where its node is,
    // so a chunk giving every parameter another controller costs a step for each.
    ControllerMap::node_type node;
    if (parameter->controllerFiled)
    {
        node = controllerMap.extract(parameter->controllerEntry);
        parameter->controllerFiled = false;
        if (KsAudioMaster* master = container ? container->GetMaster() : nullptr)
            master->CountMessageSteps(1);
    }
    if (learnTarget == parameter) learnTarget = nullptr;
    if (code >= 0)
    {
        const int32_t key = parameter->polyphonic ? int32_t(uint32_t(code) & 0xFF000000u) : code;
        if (!node && !spareNodes.empty())
        {
            node = std::move(spareNodes.back());
            spareNodes.pop_back();
        }
        if (node)
        {
            node.key() = key;
            node.mapped() = parameter;
            parameter->controllerEntry = controllerMap.insert(std::move(node));
        }
        else
        {
            // Each parameter added brought a node: none is missing while it has none filed.
            parameter->controllerEntry = controllerMap.emplace(key, parameter);
        }
        parameter->controllerFiled = true;
        return;
    }
    // Kept for the next code (the room is one per parameter added).
    if (node && spareNodes.size() < spareNodes.capacity()) spareNodes.push_back(std::move(node));
    if (code != ks::kAutomationLearn) return;
    learnTarget = parameter;
    // Its stamp when it took it: a parameter that learns later takes a newer one of this side.
    if (parameter->codeStamp < lastLearnStamp_) return;
    lastLearnStamp_ = parameter->codeStamp;
    lastLearnTaken_ = parameter;
}

void dsp_patch_manager::OnMidiController(ks::SampleTime time, ks::AutomationCode code, float value)
{
    CatchUpWithEditor(time);
    if (dsp_patch_parameter_base* target = learnTarget)
    {
        target->automationCode = code;
        target->codeStamp = TakeChange(time);
        AssignController(target, code);
        if (reporter) reporter->ControllerLearnt(target->handle, code, target->codeStamp);
    }
    MoveControlled(time, code, value);
}

void dsp_patch_manager::ReleaseController(ks::SampleTime time, ks::AutomationCode code, float value)
{
    CatchUpWithEditor(time);
    MoveControlled(time, code, value);
}

void dsp_patch_manager::CatchUpWithEditor(ks::SampleTime time)
{
    // What the editor's side made before this MIDI came counts for it: the controllers it gave, and the
    // program it made current (the values this MIDI moves go there). The host hands a block's MIDI
    // before the block: what was given by the block's first controller came before all of it, so the
    // parameters are walked once a block, however much the editor's side gives meanwhile.
    KsAudioMaster* master = container ? container->GetMaster() : nullptr;
    if (!master || walkedInBlock_ != master->BlockStart())
    {
        const ks::ChangeStamp before = controllersTaken_;
        TakeGivenControllers();
        if (master && controllersTaken_ != before) walkedInBlock_ = master->BlockStart();
    }
    settleLearnTarget();
    followOrder(Order().Current(), time);
}

void dsp_patch_manager::MoveControlled(ks::SampleTime time, ks::AutomationCode code, float value)
{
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

dsp_patch_parameter_base* dsp_patch_manager::CreateParameterByTypeId(int32_t typeId)
{
    std::unique_ptr<dsp_patch_parameter_base> p =
        GetPersistanceRegistry().CreateAs<dsp_patch_parameter_base>(typeId);
    if (!p) return nullptr;
    dsp_patch_parameter_base* raw = p.get();
    AddParameter(std::move(p));
    return raw;
}

dsp_patch_parameter_base* dsp_patch_manager::CreateParameter(const ParameterRecord& record, uint32_t pinFlags,
                                                             UPlug* modulePlug)
{
    int32_t typeId = -1;
    // clang-format off
    switch (record.datatype)
    {
    case 0: typeId = ks::kPersistDspEnum; break;
    case 1: typeId = ks::kPersistDspText; break;
    case 4: typeId = ks::kPersistDspBool; break;
    case 6: typeId = ks::kPersistDspFloat; break;
    case 8: typeId = ks::kPersistDspInt; break;
    case 10: typeId = ks::kPersistDspBlob; break;
    default: return nullptr;
    }
    // clang-format on
    dsp_patch_parameter_base* p = CreateParameterByTypeId(typeId);
    if (!p) return nullptr;
    // No editor twin: changes are never reported, and the twin has no handle to be entered under.
    p->ownerModuleHandle = -1;
    p->SetAutomationCode(record.automation);
    p->wiringCode = record.automation;
    if (modulePlug) p->ConnectPlugs({modulePlug});
    p->polyphonic = (pinFlags & 0x400000u) != 0;
    p->gate = (pinFlags & 0x800000u) != 0;
    // Polyphony is known only now: file the parameter again under the right key.
    AssignController(p, record.automation);
    p->AllocateStorage((record.flags & 2) ? 1 : kProgramCount, p->polyphonic ? 128 : 1);
    if ((uint32_t(record.automation) & 0xFF000000u) == 0x1B000000u)
    {
        for (int32_t v = 0; v < int32_t(p->storage.size()); ++v)
            p->StorePatchValue(&v, 4, 0, v);
    }
    else
    {
        p->InitialiseAllPatchesFromText(record.defaultValue);
    }
    return p;
}

void dsp_patch_manager::BindDescribedParameters(ug_base* module, const char* moduleId)
{
    if (!module) return;
    // A module of a library knows its description; a built-in one is found by its id.
    const Module_Info* info = nullptr;
    if (auto* gmpi = dynamic_cast<ug_plugin3*>(module))
        info = gmpi->Description();
    else if (auto* older = dynamic_cast<ug_plugin*>(module))
        info = older->Description();
    else if (moduleId)
        info = ModuleRegistry::Instance().FindById(CString(moduleId));
    if (!info) return;
    for (UPlug* plug : std::vector<UPlug*>(module->plugs))
    {
        if ((plug->flags & PF_PARAMETER) == 0 || plug->IsOutput()) continue;
        const auto pin = info->GetDspPins().find(plug->pinId);
        if (pin == info->GetDspPins().end() || !pin->second->IsParameterPin()) continue;
        const ParameterRecord* record =
            info->FindParameter(std::max(pin->second->GetParameterId(), int32_t(0)));
        if (record) CreateParameter(*record, pin->second->GetFlags(), plug);
    }
}

void dsp_patch_manager::InitialiseParameters()
{
    perVoiceParameters.clear();
    for (const auto& p : parameters)
    {
        if (p->IsDrivenByOutputPin()) continue;
        if (!p->polyphonic)
        {
            p->SendValueToPlugs(0, 0);
            continue;
        }
        UPlug* m = p->modulePlug;
        // A module plug without a connection has no source to clear.
        if (m && !m->connectors.empty())
        {
            UPlug* source = m->connectors.front()->from;
            const uint8_t zero[8] = {};
            const int32_t size = p->GetFixedSize();
            if (source && source->UG())
                source->UG()->SendToConnections(0, source, std::min(size, int32_t(sizeof(zero))), zero);
        }
        if (!p->gate) perVoiceParameters.push_back(p.get());
    }
}

void dsp_patch_manager::OnVoiceNote(ks::SampleTime time, int32_t, int32_t key, int32_t, bool newNote)
{
    SendVoiceParameters(time, key, false, newNote);
}

void dsp_patch_manager::SendVoiceParameters(ks::SampleTime time, int32_t key, bool, bool trigger)
{
    if (key < 0 || key >= 128) return;
    for (dsp_patch_parameter_base* p : perVoiceParameters)
    {
        // A trigger is told by its controller, which the editor's side may have given anew.
        p->TakeGivenController();
        if ((uint32_t(p->automationCode) & 0xFF000000u) == 0x18000000u)
        {
            if (!trigger) continue;
            ++triggerCounter;
            p->SetValueRaw(&triggerCounter, 4, key);
        }
        p->SendValueToPlugs(time, key);
    }
}

namespace ks
{
void QueuePatchReporter::ProgramChangedFromDsp(int32_t containerHandle, int32_t program, ChangeStamp stamp,
                                               ChangeStamp hostHandled, bool decided)
{
    if (decided && link.currentProgram) link.currentProgram->store(program, std::memory_order_relaxed);
    if (!queue) return;
    my_msg_que_output_stream out(queue, containerHandle, msgid::pat2);
    out.WriteInt32(20);
    out.WriteInt32(program);
    out.WriteUInt64(stamp);
    out.WriteUInt64(hostHandled);
    out.Send();
}

void QueuePatchReporter::ControllerLearnt(int32_t handle, AutomationCode code, ChangeStamp stamp)
{
    if (!queue) return;
    my_msg_que_output_stream out(queue, handle, msgid::lern);
    out.WriteInt32(12);
    out.WriteInt32(code);
    out.WriteUInt64(stamp);
    out.Send();
}
} // namespace ks
