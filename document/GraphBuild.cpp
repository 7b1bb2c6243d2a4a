// Turning a loaded design into the engine's module graph: every module that takes part makes its
// DSP module, containers place them (a container that may be flattened hands its modules to the
// enclosing engine container), and every wire becomes a connection, made once from its source side.
// A container that keeps programs gets its hidden patch automator and automator output, and its
// DSP patch manager with one twin per parameter. Runs on the thread that starts the engine, before
// the engine runs the graph.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/DspModuleFactory.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/SmallModules.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/KsAudioMaster.h"
#include "engine/KsException.h"
#include "engine/PlugLayoutCheck.h"
#include "engine/ug_container.h"
#include "patch/CPatchManager.h"

#include <charconv>
#include <string>
#include <vector>

namespace
{
// A value text read as a base-10 integer (leading spaces and a sign allowed; 0 when none).
int32_t parseInteger(const CString& text)
{
    const std::string utf8 = text.ToUtf8();
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    int32_t value = 0;
    std::from_chars(p, end, value);
    return value;
}

// A module's plugs made before it knew its engine: its audio outputs are made again at the engine's
// sub-block size.
void remakeOutputBlocks(KsAudioMaster* master, ug_base* dsp)
{
    for (UPlug* p : dsp->plugs)
    {
        if (p->datatype == DT_FSAMPLE && p->direction == DR_OUT && (p->flags & PF_OWNS_STORAGE))
        {
            // The new block first: a failed allocation leaves the plug with its old one, never
            // with a freed pointer that tearing down the graph would free again.
            auto* block = new USampBlock(master->SubBlockSize());
            delete static_cast<USampBlock*>(p->storage);
            p->storage = block;
        }
    }
}

// A document module's engine module answers to the document's handle.
void registerWithHandle(KsAudioMaster* master, ug_base* dsp, int32_t handle)
{
    if (!master)
        return;
    master->RegisterUgWithHandle(dsp, handle);
    remakeOutputBlocks(master, dsp);
}

// Plugs from the module's description: the pins its list gives, then the description's further
// pins bound by the module itself (the automator's outputs).
void createPlugsFromModuleInfo(ug_base* m, const char* moduleId)
{
    m->CreatePlugsFromListInterface();
    const int32_t listed = m->GetPlugCount();
    if (Module_Info* info = ModuleRegistry::Instance().FindById(CString(moduleId)))
    {
        for (const auto& [pinId, pin] : info->GetDspPins())
        {
            if (pinId < listed)
                continue;
            const uint32_t f = pin->GetFlags();
            if (((f & PinFlags::GuiPin) && !(f & PinFlags::DualGuiDsp)) || (f & PinFlags::NoDspPin))
                continue;
            auto* plug = new UPlug(m, *pin);
            plug->pinId = pinId;
            m->AddPlug(plug);
            m->BindDynamicPlug(pinId, plug);
        }
    }
    m->CreateAudioBuffers();
}

constexpr char kPatchAutomatorId[] = "KS Patch Automator";

// The patch automator placed in the container (the module the design placed under that id),
// searched from the last module towards the first.
ug_base* findPatchAutomator(ug_container* t)
{
    if (ug_base* found = t->GetVoice(0)->FindPatchAutomator())
        return found;
    const auto& modules = t->GetVoice(0)->modules;
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
    {
        const CUG* placed = (*it)->documentObject;
        if (placed && placed->GetModuleInfo() && placed->GetModuleInfo()->GetId() == CString(kPatchAutomatorId))
            return *it;
    }
    return nullptr;
}

// Step of the build for a container that owns a patch manager: the automator (the placed one or a
// new one) and the automator output whose "MIDI Out" stands in for the automator's third pin.
void addPatchAutomation(ug_container* t)
{
    ug_base* automator = findPatchAutomator(t);
    if (!automator)
    {
        automator = ks::createDspModuleById(kPatchAutomatorId);
        if (!automator)
            return; // the catalogue lacks it: the container cannot take MIDI automation
        if (KsAudioMaster* master = t->GetMaster())
            master->RegisterUgWithNewHandle(automator);
        t->AddUg(automator);
        createPlugsFromModuleInfo(automator, kPatchAutomatorId);
        automator->patchOwner = t;
    }
    else
    {
        // A placed automator's further pins were made bare from the document: let it bind them.
        for (int32_t i = 2; i < automator->GetPlugCount(); ++i)
            automator->BindDynamicPlug(automator->GetPlug(i)->pinId, automator->GetPlug(i));
    }
    ug_base* out = ks::createDspModuleById("MIDI Automator Output");
    if (!out)
        return;
    out->patchOwner = t;
    if (KsAudioMaster* master = t->GetMaster())
        master->RegisterUgWithNewHandle(out);
    t->AddUg(out);
    if (automator->documentObject)
        out->CreatePlugsFromDocument(automator->documentObject);
    else
        createPlugsFromModuleInfo(out, "MIDI Automator Output");
    if (automator->GetPlugCount() > 2)
        automator->GetPlug(2)->proxy = out->FindPlugByName(CString(u"MIDI Out"));
    t->automator = automator;
    t->automatorOut = out;
}

// Every patch-parameter setter of the container takes "MIDI In" from the automator's fourth pin
// (setters made later, by the parameter twins, are connected when the twins are built).
void connectSetters(ug_container* own, ug_container* t)
{
    if (!own->automatorOut || !own->automator || own->automator->GetPlugCount() < 4)
        return;
    UPlug* hidden = own->automator->GetPlug(3);
    for (ug_base* m : std::vector<ug_base*>(t->GetVoice(0)->modules))
    {
        if (!(m->flags & UGF_PARAMETER_SETTER))
            continue;
        UPlug* in = m->FindPlugByName(CString(u"MIDI In"));
        if (in && in->connectors.empty())
            m->ConnectPlugs(hidden, in);
    }
}
} // namespace

void CUG::BuildDspObject(ug_container* target, ug_container* owner)
{
    ug_base* dsp = CreateDspObject();
    if (!dsp)
        return;
    target->AddUg(dsp);
    registerWithHandle(target->GetMaster(), dsp, GetHandle());
    const int32_t moduleFlags = moduleInfo_ ? moduleInfo_->GetFlags() : 0;
    if (moduleFlags & ModuleFlags::IoModule)
    {
        for (IPlug* p : plugs_)
        {
            auto* io = dynamic_cast<CPlugIO4*>(p);
            if (!io || io->IsGuiPin() || !io->GetTwin())
                continue;
            UPlug* mine = GetDspPlug(io);
            UPlug* other = io->GetTwin()->GetDspPlug();
            if (!mine || !other)
                continue;
            other->twin = mine;
            mine->twin = other;
        }
    }
    if (moduleFlags & ModuleFlags::PolyphonicSource)
    {
        if (IPlug* reserve = GetPlugByName(CString(u"Polyphony Reserve")))
            target->SetPolyphonyReserve(parseInteger(reserve->GetValueText()));
        if (IPlug* polyphony = GetPlugByName(CString(u"Polyphony")))
            target->SetPolyphony(int16_t(parseInteger(polyphony->GetValueText())));
    }
    dsp->patchOwner = owner;
    // Pin values are applied by the container once its wires are connected (BuildChildren).
}

void CFeedbackDelay::BuildDspObject(ug_container* target, ug_container* owner)
{
    CUG::BuildDspObject(target, owner);
    if (!dspObject_ || !second_)
        return;
    // The module that serves the outputs has an engine handle of its own.
    target->AddUg(second_);
    if (KsAudioMaster* master = target->GetMaster())
    {
        master->RegisterUgWithNewHandle(second_);
        remakeOutputBlocks(master, second_);
    }
    second_->patchOwner = owner;
}

ug_base* CContainer::CreateDspObject()
{
    return CreateDspObject(nullptr);
}

ug_base* CContainer::CreateDspObject(KsAudioMaster* master)
{
    ug_base* dsp = CUG::CreateDspObject();
    auto* own = dynamic_cast<ug_container*>(dsp);
    if (!own)
        return dsp;
    if (master)
    {
        own->SetMaster(master);
        registerWithHandle(master, own, GetHandle());
    }
    BuildChildren(own, own);
    return dsp;
}

void CContainer::BuildChildren(ug_container* target, ug_container* owner)
{
    auto* own = dynamic_cast<ug_container*>(dspObject_);
    if (HasPatchManager() && own)
    {
        owner = own;
        own->patchOwner = own;
    }

    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (auto* child = dynamic_cast<CContainer*>(m))
        {
            ug_base* dsp = child->CUG::CreateDspObject();
            auto* childOwn = dynamic_cast<ug_container*>(dsp);
            if (!dsp)
                continue; // excluded: nothing inside takes part
            target->AddUg(dsp);
            registerWithHandle(target->GetMaster(), dsp, child->GetHandle());
            dsp->patchOwner = owner;
            ug_container* childTarget = (child->CanFlatten() || !childOwn) ? target : childOwn;
            child->BuildChildren(childTarget, owner);
        }
        else
        {
            m->BuildDspObject(target, owner);
        }
    }

    if (HasPatchManager() && own && target == own)
        addPatchAutomation(own);

    // Wires, each once from its source side; GUI wires make no DSP connection.
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (!m->GetDspObject())
            continue;
        for (IPlug* p : m->GetPlugs())
        {
            if (p->GetDirection() != 1 || p->IsGuiPin())
                continue;
            CLineList& lines = p->GetLines();
            for (POSITION lp = lines.GetHeadPosition(); lp;)
            {
                CLine2* line = lines.GetNext(lp);
                IPlug* to = line ? line->GetOtherEnd(p) : nullptr;
                if (!to || to == p || !to->GetOwner() || !to->GetOwner()->GetDspObject() || to->IsUnroutedIoPlug())
                    continue;
                UPlug* source = m->GetDspPlug(p);
                UPlug* destination = to->GetOwner()->GetDspPlug(to);
                if (source && destination)
                    to->GetOwner()->GetDspObject()->ConnectPlugs(source, destination);
            }
        }
    }

    // Pin values last: an unconnected input takes its value through a hidden source on the IO
    // module, which would stand in the way of a wire connected after it.
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (ug_base* dsp = m->GetDspObject())
            dsp->ApplyDocumentPinDefaults();
    }

    if (own && own->automatorOut)
        connectSetters(own, target);

    // The twins bind to the pins as they are now (a pin value's hidden source included), so the
    // patch manager comes last.
    if (HasPatchManager() && own)
    {
        GetOwnPatchManager()->BuildDspPatchManager(own);
        if (own->automatorOut)
            connectSetters(own, target);
    }
}

namespace
{
// What a module's code trusts of its plugs beyond their place: the wires of each document plug
// were made for its own direction and datatype, which must be those of the pin its DSP plug was
// made from; and a plug at a container's boundary and its twin on the other side carry one signal
// (the modules on each side trust the other side's buffer to be of their own pin's type).
CString plugFault(const ug_base& module, bool wires)
{
    CUG* document = module.documentObject;
    if (!document) return {};
    for (IPlug* plug : document->GetPlugs())
    {
        // A plug named after another module's pin (a DSP pin or a GUI pin) was made for that module:
        // where its module's code takes it as one of its own pins, it reads what is not there.
        if (auto* named = dynamic_cast<CPlug4*>(plug);
            named && !wires && !named->GetOtherModulesPin().IsEmpty())
            return CString(u"pin \"") + named->GetOtherModulesPinName() +
                   u"\" is a pin of another module (\"" + named->GetOtherModulesPin() + u"\")";
        UPlug* mine = document->GetDspPlug(plug);
        if (!mine) continue;
        int32_t direction = plug->GetDirection();
        if (plug->IsDualGuiDspPin()) direction = direction == DR_IN ? DR_OUT : DR_IN;
        if (mine->direction != direction || mine->datatype != plug->GetDatatype())
            return CString(u"pin \"") + plug->GetName() +
                   u"\" does not have the direction and type of the module's pin";
        // A connection hands an output's value or buffer to an input of the same type as it is.
        for (const connector* c : mine->connectors)
            if (wires && (!c->from->IsOutput() || !c->to->IsInput() || c->from->datatype != c->to->datatype))
                return CString(u"pin \"") + plug->GetName() +
                       u"\" is wired to a pin of another direction or type";
        if (!mine->twin) continue;
        const UPlug& twin = *mine->twin;
        if (twin.twin == mine && twin.datatype == mine->datatype && twin.direction != mine->direction)
            continue;
        return CString(u"pin \"") + plug->GetName() +
               u"\" does not match its twin across the container's boundary";
    }
    return {};
}
} // namespace

void CContainer::ResetDspVoices()
{
    auto* root = dynamic_cast<ug_container*>(dspObject_);
    if (!root)
        return;
    // A damaged design can name pins a module does not have: such a graph never runs.
    std::vector<ug_base*> modules;
    root->CollectModules(modules);
    CString fault;
    if (ug_base* damaged = ks::findPlugLayoutFault(modules, fault))
    {
        KsException e(KsException::kDamagedPins, damaged, nullptr);
        e.detail = fault;
        throw e;
    }
    // Then each module's own plugs, then its wires (a wire fault is most often the other end's).
    for (const bool wires : {false, true})
    {
        for (ug_base* m : modules)
        {
            fault = plugFault(*m, wires);
            if (!fault.IsEmpty())
            {
                KsException e(KsException::kDamagedPins, m, nullptr);
                e.detail = fault;
                throw e;
            }
        }
    }
    root->BypassIoPlugs();
    root->SortModules();
    root->CreateVoices();
}
