#include "shell/HostParameters.h"

#include "document/CContainer.h"
#include "patch/CPatchManager.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/PatchParameter.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/UserGesture.h"
#include "platform/vst2/Vst2Interface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

namespace
{
constexpr int kHostTextCharacters = 31;

uint32_t bitsOf(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float floatOf(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

/// The DSP patch manager of the engine container nearest `container`.
dsp_patch_manager* dspManagerOf(CContainer* container)
{
    for (CContainer* c = container; c; c = c->GetParent())
        if (ug_base* dsp = c->GetDspObject()) return dsp->GetPatchManager();
    return nullptr;
}
} // namespace

// ---- param_info_new ------------------------------------------------------------------------------

namespace
{
/// A host change of a parameter for the engine in one word: the value's bits, then the program it was
/// made in (the low byte), the low bits of its stamp and the bit the engine sets when it reads it.
constexpr int kRequestStampBits = 23;
constexpr uint64_t kRequestRead = uint64_t(1) << 63;

uint64_t packRequest(float value, const ks::PlacedChange& change)
{
    const uint64_t place =
        (change.stamp & ((uint64_t(1) << kRequestStampBits) - 1)) << 8 | uint64_t(uint8_t(change.program));
    return uint64_t(bitsOf(value)) | place << 32;
}

int32_t requestProgram(uint64_t request)
{
    return int32_t(uint8_t(request >> 32));
}

/// The request's stamp, from a stamp taken no earlier and fewer than 2^23 stamps after it.
ks::ChangeStamp requestStamp(uint64_t request, ks::ChangeStamp after)
{
    return ks::widenStamp(after, (request >> 40) & ((uint64_t(1) << kRequestStampBits) - 1),
                          kRequestStampBits);
}
} // namespace

param_info_new::param_info_new(ks::HostParameters& list, PatchParameter_base* parameter)
    : list_(list), parameter_(parameter), request_(kRequestRead)
{
}

namespace
{
/// The program of a cached value that is not known to be any one program's.
constexpr int32_t kNoProgram = 0xFF;
} // namespace

void param_info_new::cache(float value, int32_t program)
{
    // A read-modify-write, not a store: the engine reads the value with one too, so either it sees
    // this value or the queueing that follows finds the pending flag already cleared and queues
    // the entry again. A plain store and load could let the engine apply an older value while this
    // change, having found the flag still set, is never applied.
    cached_.exchange(uint64_t(bitsOf(value)) | uint64_t(uint8_t(program)) << 32, std::memory_order_acq_rel);
}

void param_info_new::cacheGuiSide(float value)
{
    CPatchManager* manager = parameter_ ? parameter_->GetManager() : nullptr;
    keptOnce_.store(parameter_ && parameter_->IsSinglePatch(), std::memory_order_relaxed);
    cache(value, manager ? manager->GetProgram() : kNoProgram);
}

bool param_info_new::reads(float value, int32_t program) const
{
    // The engine changed the value itself (a controller, a module's output) and the GUI side has not
    // heard of it yet: the engine may hold another value than the one the host reads, and a write of
    // that one is a change. Asked first: once the GUI side has heard, the cached value has followed.
    if (parameter_ && parameter_->GetEngineChanges().Unheard()) return false;
    const uint64_t cached = cached_.load(std::memory_order_acquire);
    if (floatOf(uint32_t(cached)) != value) return false;
    // The value the host read before a program change made off the GUI side, which the GUI side has not
    // heard of yet, is another program's: a write of it may well change the program current.
    return keptOnce_.load(std::memory_order_relaxed) || int32_t(uint8_t(cached >> 32)) == program;
}

bool param_info_new::keptOut(float value)
{
    const uint32_t hold = hold_.number();
    if (hold == 0) return false;
    hold_.keptOut(hold, value);
    return true;
}

float param_info_new::GetValue() const
{
    return floatOf(uint32_t(cached_.load(std::memory_order_acquire)));
}

CString param_info_new::GetName() const
{
    return parameter_ ? parameter_->GetName() : CString();
}

CString param_info_new::GetDisplay() const
{
    return parameter_ ? parameter_->GetValueText() : CString();
}

uint8_t param_info_new::GetSortKey() const
{
    return parameter_ && parameter_->IsPersistent() ? 1 : 0;
}

void param_info_new::BindToPlugin(KsVst* plugin, int32_t index)
{
    plugin_ = plugin;
    hostIndex_ = index;
    if (!parameter_) return;
    handle_ = parameter_->GetHandle();
    cacheGuiSide(parameter_->GetNormalized());
    parameter_->SetHostIndex(index);
}

void param_info_new::SetFromGui(float value)
{
    // The value goes into the program current in the order when it is made, whether or not this side
    // plays that program yet.
    const ks::ChangeOrder* order = list_.Order();
    const int32_t program = order ? order->Program() : kNoProgram;
    cache(value, program);
    // The GUI side now holds the newest host value: nothing waits for an engine any more.
    waitsForEngine_.store(false);
    if (!parameter_) return;
    inHostSet_ = true;
    parameter_->SetNormalized(value);
    inHostSet_ = false;
    // A program change made meanwhile off the GUI side: which program the value went into is not known.
    if (order && order->Program() != program) cache(value, kNoProgram);
}

void param_info_new::QueueToDsp(float value, KsAudioMaster& master)
{
    takeHostChange(value, list_.TakeChange());
    list_.Queue(master, *this);
}

void param_info_new::takeHostChange(float value, const ks::PlacedChange& change)
{
    // The program current when the change was made comes with its stamp: the value goes there.
    // The stamp first: the GUI side must not take the cached value over before it sees the change is
    // on its way.
    ks::raiseStamp(requested_, change.stamp);
    // A read-modify-write for the same reason as the cached value's.
    const uint64_t before = request_.exchange(packRequest(value, change), std::memory_order_acq_rel);
    // The change it replaces, not read by the engine yet, belongs to another program: it still goes
    // there.
    if (!(before & kRequestRead) && requestProgram(before) != change.program)
        list_.KeepApart(handle_, floatOf(uint32_t(before)), requestStamp(before, change.stamp),
                        requestProgram(before));
    cache(value, change.program);
}

void param_info_new::ApplyInDsp(KsAudioMaster& master)
{
    // The master cleared the pending flag before this call; reading the change only now, through a
    // read-modify-write, means a change queued after the flag was cleared is either read here or
    // queued again, never lost. The read marks it read: a change made after it replaces it whole.
    const uint64_t change = request_.fetch_or(kRequestRead, std::memory_order_acq_rel);
    // The newest stamp requested was raised before this change was written: the change's own stamp
    // is at most a few concurrent requests older.
    const ks::ChangeStamp stamp = requestStamp(change, requested_.load(std::memory_order_acquire));
    if (auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master.FindMsgTarget(handle_)))
        twin->SetNormalized(floatOf(uint32_t(change)), stamp, requestProgram(change));
}

void ks::HostChangeApart::ApplyInDsp(KsAudioMaster& master)
{
    if (auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master.FindMsgTarget(handle)))
        twin->SetNormalized(value, stamp, program);
    busy.store(false, std::memory_order_release);
}

bool param_info_new::latestHostChange(float& value, ks::PlacedChange& change) const
{
    const ks::ChangeStamp requested = requested_.load(std::memory_order_acquire);
    if (requested == 0) return false;
    const uint64_t request = request_.load(std::memory_order_acquire);
    value = floatOf(uint32_t(request));
    change.stamp = requestStamp(request, requested);
    change.program = requestProgram(request);
    return true;
}

bool param_info_new::caughtUp() const
{
    const ks::ChangeStamp requested = requested_.load(std::memory_order_acquire);
    return requested == 0 ||
           (parameter_ && ks::caughtUp(requested, parameter_->GetViewStamp(), parameter_->GetHostHandled()));
}

void param_info_new::ReportToHost(float value, bool fromHost)
{
    // A later change of the host's is on its way: what the host reads stays that change.
    if (!caughtUp()) return;
    const float before = GetValue();
    // Also when the value stays: it may now be that of another program.
    cacheGuiSide(value);
    if (value == before) return;
    // What the host made itself (or a chunk restores) is not told back; it still ends a frame of the
    // user's (HandHold).
    const bool tell =
        !fromHost && !list_.IsRestoring() && !inHostSet_ && parameter_ && !parameter_->IsPrivateParameter();
    list_.Automate(hostIndex_, value, before, tell);
}

void param_info_new::FollowGuiSide()
{
    if (!parameter_ || !caughtUp()) return;
    cacheGuiSide(parameter_->GetNormalized());
}

// ---- param_info_patch ----------------------------------------------------------------------------

namespace
{
/// A program change for the engine in one word: the program in the low byte, its stamp above it.
uint64_t packProgram(int32_t program, ks::ChangeStamp stamp)
{
    return stamp << 8 | uint64_t(uint8_t(program));
}
} // namespace

void param_info_patch::QueueToDsp(int32_t program, KsAudioMaster& master)
{
    takeHostChange(program);
    list_.Queue(master, *this);
}

void param_info_patch::takeHostChange(int32_t program)
{
    // From this stamp on, changes made anywhere go into this program.
    const ks::ChangeStamp stamp = list_.TakeProgram(program);
    // The stamp first, as for a parameter: the GUI side must not put its program back into the host's
    // field before it sees this change is on its way.
    ks::raiseStamp(requested_, stamp);
    program_.exchange(packProgram(program, stamp), std::memory_order_acq_rel);
}

void param_info_patch::ApplyInDsp(KsAudioMaster&)
{
    // Read after the master cleared the pending flag, as param_info_new::ApplyInDsp does.
    const uint64_t change = program_.fetch_or(0, std::memory_order_acq_rel);
    if (dsp_patch_manager* manager = dspManager_.load(std::memory_order_acquire))
        manager->SetProgramFromHost(int32_t(change & 0xFF), change >> 8);
}

// ---- HostParameters ------------------------------------------------------------------------------

namespace ks
{
namespace
{
/// What the host order compares of one entry, read once.
struct HostOrderKey
{
    uint8_t sortKey = 0;
    bool excluded = false;
    std::u16string name;

    explicit HostOrderKey(const vst_parameter& p)
        : sortKey(p.GetSortKey()), excluded(p.IsExcluded()), name(p.GetName().str())
    {
    }
    /// Greater sort key first, then not excluded first, then by name. char16_t compares as an
    /// unsigned 16-bit number, without locale. Lexicographic over three total orders: a strict weak
    /// ordering.
    bool precedes(const HostOrderKey& o) const
    {
        if (sortKey != o.sortKey) return sortKey > o.sortKey;
        if (excluded != o.excluded) return excluded < o.excluded;
        return name < o.name;
    }
};
} // namespace

bool hostOrderPrecedes(const vst_parameter& a, const vst_parameter& b)
{
    return HostOrderKey(a).precedes(HostOrderKey(b));
}

HostParameters::HostParameters()
    : program_(*this), guiThread_(std::this_thread::get_id()),
      apart_(std::make_unique<HostChangeApart[]>(kApartChanges)),
      hand_(ks::HandHold::Telling{[this](int32_t index, float before)
                                  {
                                      param_info_new* entry = At(index);
                                      if (!host_ || !entry) return;
                                      // The host may read the parameter inside the begin edit, to keep the
                                      // value before the touch: it reads that value there, though the hand's
                                      // first may already be taken.
                                      const ks::HostCallQueue::Touching touching(entry->touch_, before);
                                      host_(audioMasterBeginEdit, index, 0, nullptr, 0.0f);
                                  },
                                  [this](int32_t index, ks::ParameterHold& hold, uint32_t number)
                                  {
                                      // Until the end goes out to the host, what it writes was meant for the
                                      // hand's frame.
                                      const ks::HostCallQueue::Hearing hearing(hold, number);
                                      if (host_) host_(audioMasterEndEdit, index, 0, nullptr, 0.0f);
                                  }})
{
}

HostParameters::~HostParameters() = default;

void HostParameters::Build(CContainer* main, KsVst* plugin, HostCall host, int32_t programCount,
                           std::atomic<int32_t>* currentProgram)
{
    if (built_) return;
    built_ = true;
    main_ = main;
    plugin_ = plugin;
    host_ = std::move(host);
    programCount_ = std::max(programCount, 1);
    guiThread_ = std::this_thread::get_id();
    currentProgram_ = currentProgram;
    program_.BindToPlugin(plugin, 0);

    CPatchManager* manager = main ? main->GetPatchManager() : nullptr;
    if (!manager) return;
    order_ = &manager->Order();
    // Each entry in the manager's order goes in before the first entry it precedes: equal entries
    // keep the manager's order. As the order is a strict weak ordering, a stable sort gives that
    // very list, without the insertion's walk per entry.
    std::vector<std::pair<HostOrderKey, std::unique_ptr<param_info_new>>> keyed;
    for (PatchParameter_base* p : manager->CollectHostParameters())
    {
        auto entry = std::make_unique<param_info_new>(*this, p);
        HostOrderKey key(*entry);
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.precedes(b.first); });
    entries_.clear();
    entries_.reserve(keyed.size());
    for (auto& [key, entry] : keyed)
        entries_.push_back(std::move(entry));
    for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i]->BindToPlugin(plugin, int32_t(i));
    manager->SetHost(this);
    manager->SetProgramLink(ProgramLink{programCount_, currentProgram, &program_.requested_});
}

param_info_new* HostParameters::At(int32_t index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return entries_[size_t(index)].get();
}

bool HostParameters::OnGuiSide() const
{
    return isGuiThread() || std::this_thread::get_id() == guiThread_;
}

void HostParameters::SetParameter(int32_t index, float value)
{
    param_info_new* entry = At(index);
    if (!entry || std::isnan(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    // The value the host reads may be that of the program before one changed off the GUI side (on the
    // audio thread, by MIDI) that the GUI side has not heard of yet: the same value is a change then.
    if (entry->reads(value, order_ ? order_->Program() : kNoProgram)) return;
    if (OnGuiSide())
    {
        GuiContextLock gui;
        // The user holds the parameter: the hand's value wins.
        if (entry->keptOut(value)) return;
        entry->hostSetsTaken_.fetch_add(1);
        entry->SetFromGui(value);
        return;
    }
    // The hold is looked at before the stamp is taken and again after. The user's side takes the hold
    // before its change takes a stamp (BeforeChange), and lets it go only as the end edit goes out, after
    // the hand's last change: a write let through is newer than every change of a hold that ended before
    // it, and a hold taken before its stamp keeps it out, so the hand's later changes win over it.
    if (entry->keptOut(value)) return;
    const ks::PlacedChange change = TakeChange();
    if (entry->keptOut(value)) return;
    entry->hostSetsTaken_.fetch_add(1);
    // The value first, then the flag: whoever takes the flag (this thread or AttachEngine) hands
    // the entry to the engine after the value is in place.
    entry->takeHostChange(value, change);
    entry->waitsForEngine_.store(true);
    handToEngine(*entry);
}

void HostParameters::handToEngine(param_info_new& entry)
{
    if (KsAudioMaster* master = acquireMaster())
    {
        if (entry.waitsForEngine_.exchange(false)) Queue(*master, entry);
        releaseMaster();
    }
}

float HostParameters::GetParameter(int32_t index) const
{
    const param_info_new* entry = At(index);
    return entry ? entry->touch_.read(entry->GetValue()) : 0.0f;
}

CString HostParameters::GetParameterName(int32_t index)
{
    param_info_new* entry = At(index);
    if (!entry) return CString();
    GuiContextLock gui;
    return entry->GetName().Left(kHostTextCharacters);
}

CString HostParameters::GetParameterDisplay(int32_t index)
{
    param_info_new* entry = At(index);
    if (!entry) return CString();
    // Inside the begin edit of a user's gesture the text tells the value the host reads there.
    const bool beforeTouch = entry->touch_.holdsHere();
    const float read = entry->touch_.read(entry->GetValue());
    GuiContextLock gui;
    if (beforeTouch && entry->parameter_)
        return entry->parameter_->NormalizedToText(read).Left(kHostTextCharacters);
    return entry->GetDisplay().Left(kHostTextCharacters);
}

CString HostParameters::GetParameterLabel(int32_t index)
{
    param_info_new* entry = At(index);
    if (!entry) return CString();
    GuiContextLock gui;
    return entry->GetLabel().Left(kHostTextCharacters);
}

bool HostParameters::CanBeAutomated(int32_t index) const
{
    const param_info_new* entry = At(index);
    return entry && entry->IsAutomatable() && !entry->IsExcluded();
}

void HostParameters::ChangeProgram(int32_t program)
{
    if (!IsValidProgram(program)) return;
    if (OnGuiSide())
    {
        GuiContextLock gui;
        program_.waitsForEngine_.store(false);
        if (currentProgram_) currentProgram_->store(program, std::memory_order_relaxed);
        if (main_) main_->SetProgram(program);
        return;
    }
    program_.takeHostChange(program);
    if (currentProgram_) currentProgram_->store(program, std::memory_order_relaxed);
    program_.waitsForEngine_.store(true);
    handProgramToEngine();
}

bool HostParameters::HasChangesOnTheirWay() const
{
    auto waits = [](const vst_parameter& p, const std::atomic<bool>& forEngine)
    { return p.pending.load() || forEngine.load(); };
    if (waits(program_, program_.waitsForEngine_)) return true;
    for (const auto& entry : entries_)
        if (waits(*entry, entry->waitsForEngine_)) return true;
    for (size_t i = 0; i < kApartChanges; ++i)
        if (apart_[i].busy.load(std::memory_order_acquire)) return true;
    return false;
}

void HostParameters::KeepApart(int32_t handle, float value, ks::ChangeStamp stamp, int32_t program)
{
    for (size_t n = 0; n < kApartChanges; ++n)
    {
        HostChangeApart& change =
            apart_[apartCursor_.fetch_add(1, std::memory_order_relaxed) % kApartChanges];
        bool free = false;
        if (!change.busy.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
        change.handle = handle;
        change.value = value;
        change.stamp = stamp;
        change.program = program;
        // The change's fields first, then the flag: whoever takes the flag hands it on complete.
        change.waitsForEngine.store(true);
        handApartToEngine(change);
        return;
    }
    lost_.fetch_add(1, std::memory_order_relaxed);
}

void HostParameters::Queue(KsAudioMaster& master, ks::QueuedParameter& change)
{
    if (master.QueueParameterChange(&change) == ks::QueueResult::Dropped)
        lost_.fetch_add(1, std::memory_order_relaxed);
}

void HostParameters::handApartToEngine(HostChangeApart& change)
{
    if (KsAudioMaster* master = acquireMaster())
    {
        if (change.waitsForEngine.exchange(false) &&
            master->QueueParameterChange(&change) == ks::QueueResult::Dropped)
        {
            change.busy.store(false, std::memory_order_release);
            lost_.fetch_add(1, std::memory_order_relaxed);
        }
        releaseMaster();
    }
}

void HostParameters::handProgramToEngine()
{
    if (KsAudioMaster* master = acquireMaster())
    {
        if (program_.waitsForEngine_.exchange(false)) Queue(*master, program_);
        releaseMaster();
    }
}

KsAudioMaster* HostParameters::acquireMaster()
{
    // Counted before the pointer is read, and the detacher clears the pointer before it waits for
    // the count: one of the two always sees the other (sequentially consistent operations).
    masterUsers_.fetch_add(1);
    KsAudioMaster* master = master_.load();
    if (!master) masterUsers_.fetch_sub(1);
    return master;
}

void HostParameters::releaseMaster()
{
    masterUsers_.fetch_sub(1);
}

void HostParameters::AttachEngine(KsAudioMaster& master)
{
    program_.dspManager_.store(dspManagerOf(main_), std::memory_order_release);
    master_.store(&master);
    // The program first: parameter changes that waited with it belong to the program chosen.
    handProgramToEngine();
    for (auto& entry : entries_)
        handToEngine(*entry);
    for (size_t i = 0; i < kApartChanges; ++i)
        if (apart_[i].busy.load(std::memory_order_acquire)) handApartToEngine(apart_[i]);
}

void HostParameters::DetachEngine()
{
    master_.store(nullptr);
    while (masterUsers_.load() != 0)
        std::this_thread::yield();
    // What still waits in this engine's ring would be lost with it: it waits for the next one.
    for (auto& entry : entries_)
        if (entry->pending.load()) entry->waitsForEngine_.store(true);
    if (program_.pending.load()) program_.waitsForEngine_.store(true);
    for (size_t i = 0; i < kApartChanges; ++i)
        if (apart_[i].pending.load()) apart_[i].waitsForEngine.store(true);
    program_.dspManager_.store(nullptr, std::memory_order_release);
}

uint32_t HostParameters::HoldOf(int32_t index) const
{
    const param_info_new* entry = At(index);
    return entry ? entry->hold_.number() : 0;
}

uint32_t HostParameters::HostSetsTakenOf(int32_t index) const
{
    const param_info_new* entry = At(index);
    return entry ? entry->hostSetsTaken_.load() + 1 : 0;
}

void HostParameters::BeforeChange(int32_t hostIndex)
{
    if (param_info_new* entry = At(hostIndex)) hand_.take(hostIndex, entry->hold_);
}

void HostParameters::Pressed(int32_t hostIndex)
{
    param_info_new* entry = At(hostIndex);
    if (!entry || !entry->parameter_ || entry->parameter_->IsPrivateParameter()) return;
    hand_.press(hostIndex, entry->hold_, entry->GetValue());
}

void HostParameters::Automate(int32_t index, float value, float before, bool tell)
{
    param_info_new* entry = At(index);
    if (!entry) return;
    // The hand's move: the host hears when the user takes the parameter, and when the end edit goes out
    // to the host, the hold ends. Another move ends the hand's frame first, and with it what the host reads
    // inside the frame's begin edit, though that may still be out.
    if (!hand_.handActs()) entry->touch_.end();
    if (tell || !hand_.handActs()) hand_.moved(index, entry->hold_, before);
    if (tell && hand_.handActs()) entry->hold_.handHolds(value);
    if (tell && host_) host_(audioMasterAutomate, index, 0, nullptr, value);
}

void HostParameters::FrameGestures(std::shared_ptr<ks::UserGesture> gesture)
{
    hand_.follow(std::move(gesture));
}

int32_t HostParameters::HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                                     intptr_t& result)
{
    result = host_ ? host_(opcode, index, value, ptr, opt) : 0;
    return 0;
}

int32_t HostParameters::NotifyHostParameterChanged(int32_t hostIndex, float normalized, bool fromHost)
{
    if (param_info_new* entry = At(hostIndex)) entry->ReportToHost(normalized, fromHost);
    return 0;
}

void HostParameters::OnEngineReport(int32_t hostIndex)
{
    if (param_info_new* entry = At(hostIndex)) entry->FollowGuiSide();
}

int32_t HostParameters::LatestHostChange(int32_t hostIndex, bool& found, float& normalized,
                                         ks::PlacedChange& change)
{
    const param_info_new* entry = At(hostIndex);
    found = entry && entry->latestHostChange(normalized, change);
    return 0;
}
} // namespace ks
