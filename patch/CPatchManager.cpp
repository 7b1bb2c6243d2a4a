/*
 * Keeps a container's parameters, its program number and the program names, and ties the document
 * to the DSP side, the plug-in host and the GUI listeners. parameters_ owns the parameters, while
 * byModule_ is an index of plain pointers into it, so both must change together. Program changes
 * from either side carry stamps from the shared order_, which decide the newer one.
 * BuildDspPatchManager hands this state to the DSP side and sets the queue that later changes
 * travel by.
 */
#include "patch/CPatchManager.h"

#include "engine/EngineHost.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_container.h"

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/DocIterators.h"
#include "document/DocumentVersion.h"
#include "document/HostControl.h"
#include "document/IPlug.h"
#include "engine/Handle.h"
#include "engine/Helpers.h"
#include "engine/QueInterThread.h"
#include "patch/MidiControllers.h"
#include "patch/PatchParameter.h"
#include "patch/PatchParameterHost.h"
#include "platform/afx/CArchive.h"
#include "platform/sys/UserGesture.h"

#include <algorithm>
#include <unordered_map>

IMPLEMENT_SERIAL(CPatchManager, CObject, 1)

namespace
{
/// Visits the parameters of one module, or of every module inside one container at any depth.
class PmParameterIterator : public IGuiHostParameterIterator
{
public:
    // Holds a list of plain pointers taken when the iterator was made. Parameters added later are
    // not visited, and those listed must outlive the iterator.
    PmParameterIterator(std::vector<PatchParameter_base*> parameters) : parameters_(std::move(parameters)) {}
    int32_t First() override
    {
        position_ = 0;
        return 0;
    }
    int32_t Next() override
    {
        // Stops at the end, where Current gives null, so extra calls do no harm.
        if (position_ < parameters_.size()) ++position_;
        return 0;
    }
    int32_t IsDone(bool& done) override
    {
        done = position_ >= parameters_.size();
        return 0;
    }
    int32_t Current(IGuiHostParameter*& parameter) override
    {
        parameter = position_ < parameters_.size() ? parameters_[position_] : nullptr;
        return 0;
    }
    int32_t Release() override
    {
        // The iterator is made with new and handed out, so this call ends its life; the caller
        // must not touch it afterwards.
        delete this;
        return 0;
    }

private:
    std::vector<PatchParameter_base*> parameters_;
    size_t position_ = 0;
};

// True when the handle is that of the module itself or of a container above it at some level. A
// null module lies within nothing.
bool moduleIsWithin(CUG* module, int32_t handle)
{
    if (!module) return false;
    if (module->GetHandle() == handle) return true;
    for (CContainer* c = module->GetParent(); c; c = c->GetParent())
        if (c->GetHandle() == handle) return true;
    return false;
}

// Takes the kind as a plain number: 0x18 is 24, PolyTrigger in patch/AutomationCode.h. The number
// must fit in the low 24 bits, since it is not masked here and would spill into the kind.
constexpr int32_t automationCode(int32_t kind, int32_t number = 0)
{
    return int32_t(uint32_t(kind) << 24 | uint32_t(number));
}
} // namespace

CPatchManager::CPatchManager()
{
    BuildMidiControllerNames();
}

CPatchManager::CPatchManager(CContainer* owner) : owner_(owner)
{
    BuildMidiControllerNames();
}

CPatchManager::~CPatchManager()
{
    // Let go first, because its bindings refer to parameters that are about to go.
    patchMemoryBinder_.reset();
    // Unregistered while still alive, so the registry keeps no pointer to a destroyed parameter.
    // The registry must therefore outlive this manager.
    for (auto& e : parameters_)
        if (registry_) registry_->Unregister(e.parameter.get());
    parameters_.clear();
    byModule_.clear();
}

// ---- Programs --------------------------------------------------------------------------------------------

void CPatchManager::SetDspQueue(InterThreadQueBase* queue, int32_t containerHandle)
{
    dspQueue_ = queue;
    containerHandle_ = containerHandle;
}

CPatchManager::Batch::Batch(CPatchManager& manager) : manager_(manager)
{
    // Batches may nest: the depth is counted, and the outermost one alone makes and hands over the
    // message batch.
    if (manager_.batchDepth_++ > 0) return;
    // With no queue, or one of another type, no batch is made and the destructor finds nothing to
    // hand over.
    if (auto* queue = dynamic_cast<interThreadQue*>(manager_.dspQueue_))
        manager_.batch_ = std::make_unique<ks::MessageBatch>(queue);
}

CPatchManager::Batch::~Batch()
{
    if (--manager_.batchDepth_ > 0 || !manager_.batch_) return;
    // Moved out first, so batch_ is already empty while the messages are handed over and a new
    // batch could begin.
    const std::unique_ptr<ks::MessageBatch> batch = std::move(manager_.batch_);
    batch->HandOver();
}

void CPatchManager::sendInt(const char* id, int32_t value)
{
    InterThreadQueBase* queue = GetDspQueue();
    if (!queue) return;
    my_msg_que_output_stream s(queue, containerHandle_, id);
    // The length in bytes of what follows, here one int32. SetProgram writes 12 for an int32 and a
    // 64-bit stamp.
    s.WriteInt32(4);
    s.WriteInt32(value);
    s.Send();
}

void CPatchManager::updateHostDisplay()
{
    intptr_t result = 0;
    if (host_) host_->HostCallback(IPatchHost::kOpcodeUpdateDisplay, 0, 0, nullptr, 0.0f, result);
}

void CPatchManager::SetProgram(int32_t program)
{
    // Parameters index their storage by the program: a number outside 0..127 must never reach them.
    program_ = std::clamp(program, 0, kPatchCount - 1);
    // The stamp is taken even without a queue, so a later report from the DSP side can still be
    // judged older or newer.
    programStamp_ = order_.TakeProgram(program_);
    if (InterThreadQueBase* queue = GetDspQueue())
    {
        my_msg_que_output_stream s(queue, containerHandle_, "setp");
        s.WriteInt32(12);
        s.WriteInt32(program_);
        s.WriteUInt64(programStamp_);
        s.Send();
    }
    tellProgramChanged();
}

void CPatchManager::OnProgramChangedInDsp(int32_t program, ks::ChangeStamp stamp, ks::ChangeStamp hostHandled)
{
    // Kept as a maximum, so a late report cannot lower it. It is taken even when the program
    // itself is refused below: with programStamp_ at 7, a report stamped 5 leaves program_ alone
    // but may still let publishHostProgram go ahead.
    hostProgramHandled_ = std::max(hostProgramHandled_, hostHandled);
    // A program chosen here after it is on its way to the DSP side, which will not take this one.
    if (stamp <= programStamp_)
    {
        publishHostProgram();
        return;
    }
    program_ = std::clamp(program, 0, kPatchCount - 1);
    programStamp_ = stamp;
    tellProgramChanged();
}

void CPatchManager::tellProgramChanged()
{
    // What a program changes is no edit of the user's, also when the user chose the program.
    const ks::UserGesture::Aside programChange;
    for (PatchParameter_base* p : GetParameters())
        p->OnProgramChange();
    // Published before the host is asked to refresh, so a host that reads the number in answer
    // finds the new one if it could be published.
    publishHostProgram();
    updateHostDisplay();
}

void CPatchManager::publishHostProgram()
{
    if (!programLink_.currentProgram) return;
    const ks::ChangeStamp requested =
        programLink_.hostRequested ? programLink_.hostRequested->load(std::memory_order_acquire) : 0;
    // While caughtUp says no, currentProgram keeps its earlier value, so a program the host has
    // just asked for is not overwritten by an older one. Without hostRequested the request counts
    // as 0.
    if (!ks::caughtUp(requested, programStamp_, hostProgramHandled_)) return;
    programLink_.currentProgram->store(program_, std::memory_order_relaxed);
}

void CPatchManager::OnTwinReported(PatchParameter_base* parameter)
{
    if (host_ && parameter) host_->OnEngineReport(parameter->GetHostIndex());
}

void CPatchManager::BeforeChange(PatchParameter_base* parameter)
{
    // A negative index means the host has no such parameter, so nothing is said.
    if (host_ && parameter && parameter->GetHostIndex() >= 0) host_->BeforeChange(parameter->GetHostIndex());
}

void CPatchManager::Pressed(PatchParameter_base* parameter)
{
    if (host_ && parameter && parameter->GetHostIndex() >= 0) host_->Pressed(parameter->GetHostIndex());
}

void CPatchManager::SetMidiChannel(int32_t channel)
{
    midiChannel_ = channel;
    sendInt("setc", channel);
}

void CPatchManager::SetVoiceAllocationMode(int32_t mode)
{
    voiceAllocationMode_ = mode;
    sendInt("mono", mode);
}

int32_t CPatchManager::ProgramInOrder() const
{
    // The program current in the shared order, which can be ahead of program_ until the DSP side's
    // change is reported here.
    return std::clamp(order_.Program(), 0, kPatchCount - 1);
}

CString CPatchManager::GetProgramName(int32_t program) const
{
    // A negative number stands for the current program.
    if (program < 0) program = program_;
    auto it = programNames_.find(program);
    if (it != programNames_.end()) return it->second;
    // Names count from 1 and are padded to three characters: program 4 without a name gives "Patch
    // " followed by two spaces and 5, and program 127 gives "Patch 128".
    CString number = IntToText(program + 1);
    while (number.GetLength() < 3)
        number = u" " + number;
    return u"Patch " + number;
}

void CPatchManager::SetProgramName(int32_t program, const CString& name)
{
    // Unlike GetProgramName, a negative number here means the program current in the shared order,
    // so a rename follows a change not yet reported.
    if (program < 0) program = ProgramInOrder();
    programNames_[program] = name;
    if (PatchParameter_base* list = GetHostControlParameter(u"ProgramNamesList", false))
        list->NotifyFieldChanged(kFieldValue, 0);
    if (program == program_)
        if (PatchParameter_base* current = GetHostControlParameter(u"ProgramName", false))
            current->NotifyFieldChanged(kFieldValue, 0);
}

int32_t CPatchManager::CopyCurrentPatch(int32_t first, int32_t last)
{
    // One change, made now: its stamp orders it among every other change, whichever side made them,
    // and it copies the program current in the order then.
    ks::PlacedChange copy = order_.TakeChange();
    copy.program = std::clamp(copy.program, 0, kPatchCount - 1);
    // Holds the messages of the whole loop together until the end of the function.
    const Batch batch(*this);
    for (PatchParameter_base* p : GetParameters())
        p->CopyCurrentValueToPatches(first, last, copy);
    return copy.program;
}

// ---- Parameters ----------------------------------------------------------------------------------------

std::vector<PatchParameter_base*> CPatchManager::GetParameters() const
{
    // Document order of the owner modules; stable within a module and for modules outside.
    std::unordered_map<const CUG*, size_t> rank;
    if (owner_)
    {
        // The owner ranks before its contents, which are numbered from 1 as the walk meets them.
        // Without an owner no module has a rank, and the parameters come out in the order they
        // were added.
        rank[owner_] = 0;
        it_doc_ob_recursive it(owner_);
        size_t n = 1;
        for (it.First(); !it.IsDone(); it.Next())
            if (auto* module = dynamic_cast<CUG*>(it.CurrentItem())) rank.emplace(module, n++);
    }
    std::vector<std::pair<size_t, PatchParameter_base*>> ordered;
    ordered.reserve(parameters_.size());
    for (const Entry& e : parameters_)
    {
        auto r = rank.find(e.module);
        // A module outside the owner sorts last. Parameters added for modules ranked 2, none, 1, 2
        // come out as 1, 2, 2, none, and the stable sort keeps the two of rank 2 in their order.
        ordered.emplace_back(r == rank.end() ? SIZE_MAX : r->second, e.parameter.get());
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PatchParameter_base*> out;
    out.reserve(ordered.size());
    for (auto& o : ordered)
        out.push_back(o.second);
    return out;
}

void CPatchManager::AddParameter(PatchParameter_base* parameter)
{
    // Takes ownership of the parameter; null is ignored.
    if (!parameter) return;
    parameter->SetManager(this);
    // A handle that another object already holds would make lookups ambiguous, so the newcomer
    // gets a fresh one.
    if (registry_ && registry_->IsTakenByOther(parameter)) registry_->RegisterWithNewHandle(parameter);
    // The owner module is read here once and used as the index key, so it must be set before this
    // call; a later change is not followed.
    fileParameter(Entry{parameter->GetOwnerModule(), std::unique_ptr<PatchParameter_base>(parameter)});
}

void CPatchManager::fileParameter(Entry entry)
{
    // The index is filled first, because the move on the next line empties the entry's pointer.
    byModule_[entry.module].push_back(entry.parameter.get());
    parameters_.push_back(std::move(entry));
}

void CPatchManager::RemoveParameters(CUG* module, int32_t parameterId)
{
    // An id of -1 matches the module's whole set.
    auto matches = [&](const PatchParameter_base* p)
    { return parameterId == -1 || p->GetParameterId() == parameterId; };
    // The index first: the parameters go with their entries.
    if (auto filed = byModule_.find(module); filed != byModule_.end())
    {
        std::erase_if(filed->second, matches);
        if (filed->second.empty()) byModule_.erase(filed);
    }
    std::erase_if(parameters_,
                  [&](Entry& e)
                  {
                      if (e.module != module || !matches(e.parameter.get())) return false;
                      // Runs inside the predicate, while the parameter is still alive; erase_if
                      // destroys it afterwards.
                      if (registry_) registry_->Unregister(e.parameter.get());
                      return true;
                  });
}

PatchParameter_base* CPatchManager::FindParameter(CUG* module, int32_t parameterId) const
{
    // A module's parameters keep the order they were added in, which is their order in the manager.
    auto filed = byModule_.find(module);
    if (filed == byModule_.end()) return nullptr;
    for (PatchParameter_base* p : filed->second)
        if (p->GetOwnerModule() == module && p->GetParameterId() == parameterId) return p;
    return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByStoredId(int32_t storedId, bool legacyText) const
{
    for (PatchParameter_base* p : GetParameters())
        if (p->GetStoredId() == storedId && p->IsLegacyText() == legacyText) return p;
    return nullptr;
}

PatchParameter_base* CPatchManager::GetOrCreateParameter(CUG* module, const ParameterRecord& record,
                                                         bool olderInterface)
{
    // A parameter that exists is reused with its class as it is; the record's datatype matters
    // only when one has to be made.
    PatchParameter_base* p = FindParameter(module, record.id);
    const bool made = p == nullptr;
    if (made)
    {
        switch (record.datatype)
        {
        case 0:
            p = new PatchParameterEnum(module, record);
            break;
        case 1:
            p = new PatchParameterText(module, record);
            break;
        case 4:
            p = new PatchParameterBool(module, record);
            break;
        case 6:
            p = new PatchParameterFloat(module, record);
            break;
        case 8:
            p = new PatchParameterInt(module, record);
            break;
        case 10:
            p = new PatchParameterBlob(module, record);
            break;
        default:
            // An unknown datatype ends here, before anything is filed or registered.
            return nullptr;
        }
        p->SetPrivate((record.flags & PatchParameter_base::kFlagPrivate) != 0);
        p->SetOwnerModule(module);
    }
    // From here to the metadata, the record is applied to found and new parameters alike, so a
    // changed module description reaches existing ones.
    p->SetPolyphonic((record.flags & PatchParameter_base::kFlagPolyphonic) != 0);
    p->SetPolyphonicGate((record.flags & PatchParameter_base::kFlagPolyphonicGate) != 0);
    p->SetOlderInterface(olderInterface ? 1 : 0);
    if (!record.metadata.IsEmpty())
    {
        if (record.datatype == 0)
            static_cast<PatchParameterEnum*>(p)->SetEnumList(record.metadata);
        else if (record.datatype == 1)
            static_cast<PatchParameterText*>(p)->SetFileExtension(record.metadata);
    }
    // What follows is for a new parameter alone. Repeating it would overwrite the automation and
    // program-change settings an existing one holds, and file it twice.
    if (!made) return p;
    p->SetDesignAutomation(record.automation);
    p->SetIgnoreProgramChange((record.flags & PatchParameter_base::kFlagIgnoreProgramChange) != 0);
    if (registry_) registry_->RegisterWithNewHandle(p);
    AddParameter(p);
    p->AllocatePatchStorage(true);
    return p;
}

PatchParameter_base* CPatchManager::GetHostControlParameter(const CString& name, bool create)
{
    // Most names are held by one parameter or none: the manager's order is worked out only when
    // several hold it (a plug asks for its name while the design loads, once per plug).
    PatchParameter_base* held = nullptr;
    bool several = false;
    for (const Entry& e : parameters_)
        if (e.parameter->GetHostControlName() == name)
        {
            // The first match is held and a second one ends the loop, so the costly ordering is
            // done just when it decides the answer.
            several = held != nullptr;
            if (several) break;
            held = e.parameter.get();
        }
    if (several)
        for (PatchParameter_base* p : GetParameters())
            if (p->GetHostControlName() == name) return p;
    if (held) return held;
    if (!create) return nullptr;

    const int32_t id = HostControlIdFromName(name);
    // The voice controls pass true for poly, in line with their kinds, which lie above Bender;
    // Bender and Hold Pedal pass false.
    auto floatParameter = [](const char16_t* display, int32_t automation, bool poly, float lo, float hi)
    {
        auto* f = new PatchParameterFloat();
        f->SetName(display);
        f->SetDesignAutomation(automation);
        f->SetPolyphonic(poly);
        f->minimum = lo;
        f->maximum = hi;
        return f;
    };
    PatchParameter_base* p = nullptr;
    bool storage = false;
    switch (id)
    {
    case 0:
        p = new PatchParameter_host_PatchCommands();
        break;
    case 1:
        p = new PatchParameter_host_MidiChannelIn();
        break;
    case 2:
        p = new PatchParameter_host_ProgramNamesList();
        break;
    case 3:
        p = new PatchParameter_host_Program();
        break;
    case 4:
        p = new PatchParameter_host_ProgramName();
        break;
    case 5:
        p = floatParameter(u"Voice/Trigger", automationCode(0x18), true, 0, 10);
        break;
    case 6:
        p = floatParameter(u"Voice/Gate", automationCode(0x14), true, 0, 10);
        p->SetPolyphonicGate(true);
        break;
    case 7:
        p = floatParameter(u"Voice/Pitch", automationCode(7), true, 0, 10);
        break;
    case 8:
        p = floatParameter(u"Voice/VelOn", automationCode(0x15), true, 0, 10);
        break;
    case 9:
        p = floatParameter(u"Voice/VelOff", automationCode(0x16), true, 0, 10);
        break;
    case 10:
        p = floatParameter(u"Voice/Aftertouch", automationCode(0x17), true, 0, 10);
        break;
    case 11:
    {
        auto* i = new PatchParameterInt();
        i->SetName(u"Voice/VirtualVoiceId");
        i->SetDesignAutomation(automationCode(0x1b));
        i->SetPolyphonic(true);
        i->SetPolyphonicGate(true);
        p = i;
        break;
    }
    case 12:
        p = floatParameter(u"Voice/Active", automationCode(0x19), true, 0, 10);
        break;
    case 14:
        p = new PatchParameter_host_VoiceAllocationMode();
        break;
    case 15:
        p = floatParameter(u"Bender", automationCode(6), false, -1, 1);
        break;
    case 16:
        // Kind 2 with number 64 makes the code 0x02000040.
        p = floatParameter(u"Hold Pedal", automationCode(2, 64), false, 0, 10);
        break;
    default:
        // An id without a case, 13 among them, creates nothing and gives null.
        return nullptr;
    }
    // Ids 0 to 4 get no storage from here; the voice controls and those after them do.
    storage = id >= 5;
    p->SetManager(this);
    if (storage) p->AllocatePatchStorage(true);
    // Must come before AddParameter, which files the parameter under its owner.
    p->SetOwnerModule(owner_);
    p->SetHostControlName(name);
    p->SetPersistent(false);
    // Keeps the parameter out of CollectHostParameters, so it takes no host index.
    p->SetPrivate(true);
    if (registry_) registry_->RegisterWithNewHandle(p);
    AddParameter(p);
    return p;
}

void CPatchManager::OnParameterChanged(PatchParameter_base* parameter, int32_t field, int32_t voice,
                                       const void* data, int32_t size)
{
    // A listener may unregister itself while it is told.
    const std::vector<IPluginGui*> listeners = listeners_;
    for (IPluginGui* l : listeners)
        l->OnParameterUpdate(parameter->GetHandle(), field, voice, data, size);
    // Listeners get the field and its raw data, whereas the host gets the normalised value
    // whichever field changed. The no-report flag is passed on rather than acted on here.
    if (host_)
        host_->NotifyHostParameterChanged(parameter->GetHostIndex(), parameter->GetNormalized(),
                                          parameter->IsNoHostReport());
}

void CPatchManager::RegisterParameterHandles(HandleRegistry& registry)
{
    // Parameters made from now on are registered as they are created; the loop catches up on those
    // already here, such as the ones read by Serialize.
    registry_ = &registry;
    for (PatchParameter_base* p : GetParameters())
        registry.Register(p);
}

std::vector<PatchParameter_base*> CPatchManager::CollectHostParameters(int32_t firstIndex)
{
    std::vector<PatchParameter_base*> out;
    for (PatchParameter_base* p : GetParameters())
        if (!p->IsPrivateParameter())
        {
            // Indices run without gaps in document order, with private parameters skipped: from
            // firstIndex 10, public, private, public get 10, none, 11. Moving modules about can
            // thus change them on the next call.
            p->SetHostIndex(firstIndex + int32_t(out.size()));
            out.push_back(p);
        }
    return out;
}

dsp_patch_manager* CPatchManager::BuildDspPatchManager(ug_container* dsp)
{
    if (!dsp) return nullptr;
    auto* manager = new dsp_patch_manager(dsp);
    dsp->AdoptPatchManager(manager, manager);
    manager->SetProgram(program_);
    // Shared by pointer, not copied, so that both sides draw stamps from one order; this manager
    // must outlive the use made of it there.
    manager->order = &order_;
    manager->programStamp = programStamp_;
    manager->hostProgramHandled = hostProgramHandled_;
    manager->SetMidiChannel(midiChannel_);
    manager->voiceAllocationMode = voiceAllocationMode_;
    // The same handle is given to the DSP manager and to SetDspQueue, since messages in the queue
    // are addressed by it.
    const int32_t containerHandle = owner_ ? owner_->GetHandle() : dsp->handle;
    manager->containerHandle = containerHandle;
    manager->queueReporter.link = programLink_;
    if (KsAudioMaster* master = dsp->GetMaster())
    {
        // Two one-way queues: reports travel to the GUI by this one, and changes made here travel
        // by the one given to SetDspQueue.
        if (master->Host()) manager->queueReporter.queue = master->Host()->dspToGuiQueue();
        SetDspQueue(master->GuiToDspQueue(), containerHandle);
    }
    // Points at a member of the same object, so the DSP manager must stay where it was made.
    manager->reporter = &manager->queueReporter;
    for (PatchParameter_base* p : GetParameters())
    {
        // A design may store 128 programs for a parameter its container keeps once (or one for a
        // parameter kept per program): the twin is made with the count wanted; the editor side follows.
        p->FollowSinglePatchState(false);
        if (!p->HasDspTwin()) continue;
        // The DSP side makes the twin from its type id, then the document parameter fills it in.
        // Parameters without a twin were skipped above.
        p->BuildDspTwin(manager->CreateParameterByTypeId(p->GetDspTypeId()));
    }
    return manager;
}

void CPatchManager::UpdatePatchCounts()
{
    for (PatchParameter_base* p : GetParameters())
        p->FollowSinglePatchState(true);
}

void CPatchManager::FitPatchCounts()
{
    for (auto& e : parameters_)
        e.parameter->FollowSinglePatchState(false);
}

void CPatchManager::ClearDspPlugs()
{
    for (auto& e : parameters_)
        e.parameter->ClearDspPlugs();
}

// ---- IGuiHost --------------------------------------------------------------------------------------------

int32_t CPatchManager::RegisterClient(IPluginGui* client)
{
    // No check for duplicates: a client registered twice is told twice, and UnregisterClient takes
    // away one registration at a time.
    listeners_.push_back(client);
    return 0;
}

int32_t CPatchManager::UnregisterClient(IPluginGui* client)
{
    auto it = std::find(listeners_.begin(), listeners_.end(), client);
    if (it != listeners_.end()) listeners_.erase(it);
    return 0;
}

int32_t CPatchManager::GetParameter(int32_t handle, IGuiHostParameter*& parameter)
{
    parameter = nullptr;
    // Returns 0 in every case, so the caller must test the pointer. It is null for an unknown
    // handle, for an object that is not a parameter, and before a registry is set.
    if (registry_) parameter = dynamic_cast<PatchParameter_base*>(registry_->FindObject(handle));
    return 0;
}

int32_t CPatchManager::CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator)
{
    std::vector<PatchParameter_base*> matching;
    // The handle may name a module or a container, which then brings in the parameters of what
    // lies inside it. The caller ends the iterator with Release.
    for (PatchParameter_base* p : GetParameters())
        if (moduleIsWithin(p->GetOwnerModule(), moduleHandle)) matching.push_back(p);
    iterator = new PmParameterIterator(std::move(matching));
    return 0;
}

// ---- Document record -------------------------------------------------------------------------------------

void CPatchManager::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    const int32_t version = GetDocumentVersion();
    ar >> program_;
    program_ = std::clamp(program_, 0, kPatchCount - 1);
    // Starts the shared order at the program just read, after clamping, so both agree from the
    // beginning.
    order_.Begin(program_);
    // Version 111000 stores the MIDI channel alone and later ones add the voice allocation mode.
    // Older records have a single byte here, which must still be read to keep the following fields
    // in place.
    if (version > 110999)
    {
        ar >> midiChannel_;
        if (version > 111000) ar >> voiceAllocationMode_;
    }
    else
    {
        uint8_t dropped;
        ar >> dropped;
    }
    int32_t names;
    ar >> names;
    for (int32_t i = 0; i < names; ++i)
    {
        int32_t program;
        CString name;
        ar >> program >> name;
        programNames_[program] = name;
    }
    if (version < 95311) return;
    int32_t count = -1;
    // Versions 95311 to 95320 store a count. From 95321 on, count stays -1 and the loop runs until
    // a negative type id ends the list.
    if (version < 95321) ar >> count;
    for (int32_t i = 0; count < 0 || i < count; ++i)
    {
        int32_t typeId;
        ar >> typeId;
        if (typeId < 0) break;
        std::unique_ptr<PatchParameter_base> p =
            GetPersistanceRegistry().CreateAs<PatchParameter_base>(typeId);
        // An unknown type cannot be skipped, because only the object's own Serialize knows how
        // much to read.
        if (!p) AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
        p->Serialize(ar);
        p->SetManager(this);
        // Valid only after the parameter's Serialize, which reads its fields. Handles are not
        // checked here; RegisterParameterHandles does the registering later.
        CUG* module = p->GetOwnerModule();
        fileParameter(Entry{module, std::move(p)});
    }
}

// ---- Patch-memory plugs --------------------------------------------------------------------------------

namespace
{
// One slot for the whole program. Until installPatchMemoryBinderMaker fills it, a manager without
// a binder cannot bind and returns false.
PatchMemoryBinderMaker& patchMemoryBinderMaker()
{
    static PatchMemoryBinderMaker maker = nullptr;
    return maker;
}
} // namespace

void installPatchMemoryBinderMaker(PatchMemoryBinderMaker maker)
{
    patchMemoryBinderMaker() = maker;
}

bool CPatchManager::BindSdk2PatchMemoryPin(IPlug* plug)
{
    return BindSdk2PatchMemoryPin(plug->GetValueHolder(), plug->GetDatatype(), plug->GetOwner(),
                                  plug->GetParameterId(), plug->GetParameterField());
}

bool CPatchManager::BindSdk2PatchMemoryPin(generic_feature* value, int32_t datatype, CUG* module,
                                           int32_t parameterId, int32_t field)
{
    if (!value) return false;
    PatchParameter_base* parameter = FindParameter(module, parameterId);
    if (!parameter) return false;
    if (!patchMemoryBinder_)
    {
        const PatchMemoryBinderMaker maker = patchMemoryBinderMaker();
        if (!maker) return false;
        // Made on the first bind that finds its parameter, then kept for later ones until the
        // manager is destroyed.
        patchMemoryBinder_ = maker(this);
    }
    // The parameter is named by its handle rather than by pointer, so the handle must already be
    // its final one.
    return patchMemoryBinder_->Bind(value, datatype, parameter->GetHandle(), field);
}
