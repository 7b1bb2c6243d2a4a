/*
 * Keeps a container's modules in voices and does the graph work around them: making helper modules
 * on demand, cloning, dissolving the container's own plugs, and passing channel and patch messages
 * on. Patch services come from this container's own patch memory when it has one, otherwise from
 * further out. Cloning needs a fixed order: Clone copies voice 0 and records pairs, AddClonePairs
 * gathers the pairs of all nesting levels into one table, and CloneConnections then rewires the
 * copies with that table.
 */
#include "engine/ug_container.h"

#include "engine/DspModuleFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_io_mod.h"

#include <algorithm>
#include <vector>

ug_container::ug_container()
{
    SetProcessFunction(&ug_base::ProcessIdle);
}

ug_container::~ug_container()
{
    // The parameters go before the modules they send to (the voices are deleted by the base).
    patchMemory_.reset();
    // Names the object just freed, so it is cleared before the base destructors run.
    patchManager = nullptr;
}

void ug_container::AdoptPatchManager(dsp_patch_manager* manager, ks::ContainerPatchMemory* memory)
{
    patchMemory_.reset(memory);
    // An earlier memory was destroyed by the reset above, so this second pointer to it must be
    // replaced together with the owner.
    patchManager = manager;
}

void ug_container::AddUg(ug_base* module)
{
    module->container = this;
    // A module that already has a master keeps it; if the container has none yet, the module joins
    // without one.
    if (!module->GetMaster() && master)
        module->SetMaster(master);
    AddToLastVoice(module);
}

void ug_container::AddUgToVoice(int voice, ug_base* module)
{
    module->container = this;
    if (!module->GetMaster() && master)
        module->SetMaster(master);
    // `voice` must be the index of an existing voice; unlike AddUg, this adds no preference for
    // the last one.
    voices[size_t(voice)]->AddModule(module);
}

void ug_container::RemoveUg(ug_base* module)
{
    for (Voice* v : voices)
    {
        // Erasing moves later modules down, which makes remembered positions wrong; the raised
        // count tells FirstOfVoice0 to start again.
        if (std::erase(v->modules, module) > 0) ++v->reorders;
    }
}

int ug_container::Open()
{
    ug_base::Open();
    if (patchMemory_)
    {
        // Clamping comes before the narrowing cast: 65536 cut to 16 bits would become 0, a valid
        // channel, whereas here it becomes 15.
        const int32_t channel = std::clamp(patchMemory_->MidiChannel(), int32_t(-1), int32_t(15));
        for (ug_base* m : {automator, automatorOut})
        {
            // The cast of a null pointer gives null, so an absent automator is skipped along with
            // one that takes no channel.
            if (auto* target = dynamic_cast<ks::MidiChannelTarget*>(m))
                target->SetMidiChannel(int16_t(channel));
        }
    }
    // The modules open before InitialiseParameters, so that the values it sends reach modules that
    // are already open.
    OpenAll(master);
    if (patchMemory_)
        patchMemory_->InitialiseParameters();
    return 0;
}

int ug_container::Close()
{
    CloseAll();
    return ug_base::Close();
}

void ug_container::HandleEvent(KestruneEvent* e)
{
    if (e->eventType == UET_PROG_CHANGE)
    {
        // A program change ends here and does not reach the base handler.
        SetProgram(this, e->parm1);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_container::OnMessage(int32_t msgId, my_input_stream* stream)
{
    ug_base::OnMessage(msgId, stream);
    if (msgId == ks::msgid::setp || msgId == ks::msgid::mono)
    {
        // Without a patch memory of its own the container drops these messages; they are not
        // handed to the parent.
        if (patchMemory_)
            patchMemory_->OnGuiMessage(msgId, stream);
        return;
    }
    if (msgId != ks::msgid::setc)
        return;
    // The channel travels as an int32 but is kept in 16 bits: anything outside -1..15 would reach
    // the status nibble of the messages sent on it.
    const int32_t channel = std::clamp(stream->ReadInt32(), int32_t(-1), int32_t(15));
    for (ug_base* m : {automator, automatorOut})
    {
        if (auto* target = dynamic_cast<ks::MidiChannelTarget*>(m))
            target->SetMidiChannel(int16_t(channel));
    }
}

dsp_patch_manager* ug_container::GetPatchManager()
{
    return patchManager ? patchManager : ug_base::GetPatchManager();
}

// The nearest patch memory decides: if its listener is null, the search does not go on to the
// parent. Without any patch memory the recursion ends in null at the outermost container.
ks::NoteListener* ug_container::GetNoteListener()
{
    // The same chain as GetPatchManager: the container's own patch memory, else its parent's.
    if (patchMemory_)
        return patchMemory_->VoiceNoteListener();
    return container ? container->GetNoteListener() : nullptr;
}

ug_base* ug_container::Clone()
{
    auto* c = static_cast<ug_container*>(ug_base::Clone());
    if (!c)
        return nullptr;
    c->polyphony = polyphony;
    c->reserve = reserve;
    // Walks a copy of the list, so a change to voice 0 while cloning cannot invalidate the loop.
    // Modules whose Clone returns null are left out and get no pair.
    for (ug_base* proto : std::vector<ug_base*>(voices[0]->modules))
    {
        ug_base* clone = proto->Clone();
        if (!clone)
            continue;
        clone->container = c;
        c->voices[0]->AddModule(clone);
        c->clonePairs_.emplace_back(proto, clone);
    }
    return c;
}

void ug_container::AddClonePairs(CUGLookupList& clones) const
{
    for (const auto& [proto, clone] : clonePairs_)
    {
        clones.Add(proto, clone);
        // Nested pairs go into the same table, so a connection can be resolved whatever level its
        // two ends are on.
        if (auto* inner = dynamic_cast<ug_container*>(clone))
            inner->AddClonePairs(clones);
    }
}

// Call this only once `clones` holds the pairs of the whole cloned graph. Nested containers repeat
// the step for their own pairs through the virtual call.
void ug_container::CloneConnections(ug_base* prototype, CUGLookupList& clones)
{
    ug_base::CloneConnections(prototype, clones);
    for (const auto& [proto, clone] : clonePairs_)
        clone->CloneConnections(proto, clones);
}

void ug_container::BypassIoPlugs()
{
    for (Voice* v : voices)
    {
        for (ug_base* m : v->modules)
        {
            if (auto* inner = dynamic_cast<ug_container*>(m))
                inner->BypassIoPlugs();
        }
    }

    // Runs after the nested boundaries are dissolved but while this container's own plugs still
    // carry their connections.
    SetupPolyphony();

    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        UPlug* p = *it;
        UPlug* twin = p->twin;
        if (!twin || twin->connectors.empty())
            continue;
        // Outputs: the twin is fed from inside and the container plug feeds the outside. Inputs:
        // the container plug is fed from outside and the twin feeds the inside.
        UPlug* fed = p->IsOutput() ? p : twin;
        UPlug* feeding = p->IsOutput() ? twin : p;
        // Both ends are noted before the connectors holding them are deleted.
        std::vector<UPlug*> sources;
        for (connector* c : feeding->connectors)
            sources.push_back(c->from);
        std::vector<UPlug*> destinations;
        for (connector* c : fed->connectors)
            destinations.push_back(c->to);
        // The loop ends only because deleting a connector also takes it out of the plug's list.
        while (!fed->connectors.empty())
            delete fed->connectors.front();
        while (!feeding->connectors.empty())
            delete feeding->connectors.front();
        // Every source meets every destination: two sources and three destinations give six direct
        // connections.
        for (UPlug* d : destinations)
        {
            for (UPlug* s : sources)
                d->owner->ConnectPlugs(s, d);
        }
    }
}

ug_base* ug_container::CreateServiceModule(const char* moduleId)
{
    ug_base* m = ks::createDspModuleById(moduleId);
    if (!m)
        return nullptr;
    if (master)
        master->RegisterUgWithNewHandle(m);
    m->CreatePlugsFromListInterface();
    AddUg(m);
    m->CreateAudioBuffers();
    // Binding comes last because it works on the module's plugs and expects the module to be in a
    // voice already.
    BindDescribedParameters(m, moduleId);
    return m;
}

void ug_container::BindDescribedParameters(ug_base* module, const char* moduleId)
{
    // The same chain as GetPatchManager: the container's own patch memory, else its parent's.
    if (patchMemory_)
        patchMemory_->BindDescribedParameters(module, moduleId);
    else if (container)
        container->BindDescribedParameters(module, moduleId);
}

void ug_container::ConnectVoiceSignalPins(ug_base* module)
{
    InterfaceObjectArray list;
    module->ListInterface(list);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const InterfaceObject& d = *list[i];
        if (!d.HasHostConnect() || d.GetDirection() != DR_IN)
            continue;
        // A description with a negative id is found by its position: entry 3 with id -1 looks for
        // plug 3.
        UPlug* in = module->FindPlugById(d.GetId() >= 0 ? d.GetId() : int32_t(i));
        if (!in || in->IsConnected())
            continue;
        // Fetched inside the loop because the call may create the setter; a module without open
        // host-connected inputs causes none to be made.
        auto* setter = dynamic_cast<ks::VoiceParameterSetter*>(GetPatchParameterSetter());
        if (UPlug* out = setter ? setter->VoiceSignalOutput(d.GetHostConnect()) : nullptr)
            module->ConnectPlugs(out, in);
    }
    PinDescriptionList::DeleteAll(list);
}

ug_base* ug_container::GetPatchParameterSetter()
{
    if (!patchParameterSetter)
        patchParameterSetter = CreateServiceModule("KS Patch Parameter Setter");
    return patchParameterSetter;
}

// Resumes where the last search stopped: after five modules without a match and two more appended,
// only positions 5 and 6 are tested. A match is returned from the record while it still stands at
// its remembered position.
ug_base* ug_container::FirstOfVoice0(uint32_t flag, Voice0Search& search)
{
    const Voice& v = *voices[0];
    // Appending keeps what was found (it stays first) and what was looked through; anything else
    // starts the search again.
    const bool stale =
        search.reorders != v.reorders || search.lookedThrough > v.modules.size() ||
        (search.found && (search.foundAt >= v.modules.size() || v.modules[search.foundAt] != search.found));
    if (stale) search = Voice0Search{v.reorders};
    if (search.found) return search.found;
    for (; search.lookedThrough < v.modules.size(); ++search.lookedThrough)
    {
        ug_base* m = v.modules[search.lookedThrough];
        if (m->flags & flag)
        {
            search.found = m;
            search.foundAt = search.lookedThrough;
            return m;
        }
    }
    return nullptr;
}

ug_base* ug_container::GetPatchParameterWatcher()
{
    if (ug_base* m = FirstOfVoice0(UGF_PARAMETER_WATCHER, watcherSearch_)) return m;
    return CreateServiceModule("KS Patch Parameter Watcher");
}

ug_base* ug_container::GetIoModule()
{
    if (ug_base* m = FirstOfVoice0(UGF_IO_MOD, ioSearch_)) return m;
    // Made directly instead of through the catalogue, so no missing id can make this return null.
    auto* io = new ug_io_mod;
    io->SetMaster(master);
    io->container = this;
    AddToLastVoice(io);
    if (master)
        master->RegisterUgWithNewHandle(io);
    return io;
}

ug_base* ug_container::CreateAdder(int32_t datatype)
{
    // Only audio and MIDI have a summing module; callers must handle null for other types.
    const char* id = datatype == DT_FSAMPLE ? "Float Adder2" : datatype == DT_MIDI ? "MIDI Adder2" : nullptr;
    if (!id)
        return nullptr;
    ug_base* adder = ks::createDspModuleById(id);
    if (!adder)
        return nullptr;
    if (master)
        master->RegisterUgWithNewHandle(adder);
    adder->CreatePlugsFromListInterface();
    adder->container = this;
    AddToLastVoice(adder);
    adder->CreateAudioBuffers();
    return adder;
}
