#include "vsthost/VST_Wrapper.h"

#include "engine/Helpers.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/KsResources.h"
#include "platform/vst2/Vst2Host.h"

#include <algorithm>
#include <cstring>
#include <string>

constinit VstWrapperList VST_Wrapper_List;

namespace
{
constexpr int32_t kMagicRnbw = vstFourCharCode('R', 'N', 'B', 'W');
constexpr int32_t kTempoAt = 1200000; // 120 beats per minute, times 10000
// Outgoing texts the plug-in reads into buffers of 50 bytes (program names, capability queries).
constexpr int kShortTextBytes = 50;
constexpr int kParameterNameChars = 20;

// The library's file name without folder and extension (either separator ends a folder).
CString fileStem(const CString& path)
{
    const std::u16string& s = path.str();
    const size_t slash = s.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? s : s.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return CString(name);
}

bool countsAreSane(const AEffect& e)
{
    auto within = [](int32_t n, int32_t cap) { return n >= 0 && n <= cap; };
    return within(e.numInputs, VST_Wrapper::kMaxChannels) &&
           within(e.numOutputs, VST_Wrapper::kMaxChannels) &&
           within(e.numPrograms, VST_Wrapper::kMaxPrograms) &&
           within(e.numParams, VST_Wrapper::kMaxParameters);
}
} // namespace

// ---- The list -----------------------------------------------------------------------------------

namespace
{
// The innermost wrapper hold the thread keeps, and the wrapper whose entry the thread runs.
thread_local const VstWrapperList::Hold* tInnermostHold = nullptr;
thread_local VST_Wrapper* tMakingWrapper = nullptr;
} // namespace

VstWrapperList::~VstWrapperList()
{
    Block* b = head_.next.load();
    while (b)
    {
        Block* next = b->next.load();
        delete b;
        b = next;
    }
}

template <class F> void VstWrapperList::ForEachSlot(F&& f) const
{
    for (const Block* b = &head_; b; b = b->next.load(std::memory_order_acquire))
        for (const Slot& slot : b->slots)
            if (!f(const_cast<Slot&>(slot))) return;
}

VstWrapperList::Hold::Hold(Slot* slot, VST_Wrapper* wrapper)
    : slot_(slot), wrapper_(wrapper), outer_(tInnermostHold)
{
    tInnermostHold = this;
}

VstWrapperList::Hold::~Hold()
{
    tInnermostHold = outer_;
    if (slot_) slot_->readers.fetch_sub(1, std::memory_order_release);
}

VstWrapperList::Making::Making(VST_Wrapper* wrapper) : outer_(tMakingWrapper)
{
    tMakingWrapper = wrapper;
}

VstWrapperList::Making::~Making()
{
    tMakingWrapper = outer_;
}

void VstWrapperList::Add(VST_Wrapper* wrapper)
{
    if (!wrapper || Contains(wrapper)) return;
    Block* last = &head_;
    for (Block* b = &head_; b; b = b->next.load(std::memory_order_acquire))
    {
        last = b;
        for (Slot& slot : b->slots)
        {
            VST_Wrapper* expected = nullptr;
            if (slot.wrapper.compare_exchange_strong(expected, wrapper, std::memory_order_acq_rel)) return;
        }
    }
    // Every slot taken: a new block, filled before it is linked so readers see it whole.
    auto* block = new Block;
    block->slots[0].wrapper.store(wrapper, std::memory_order_relaxed);
    last->next.store(block, std::memory_order_release);
}

void VstWrapperList::Remove(VST_Wrapper* wrapper)
{
    ForEachSlot(
        [wrapper](Slot& slot)
        {
            VST_Wrapper* expected = wrapper;
            // Sequentially consistent with the readers' count and load (Find): a reader that still saw
            // the wrapper is counted here.
            if (!slot.wrapper.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst))
                return true;
            // The requests this thread is inside itself (a file dialog whose tick reloads the plug-in
            // that asked for it) go on after the wrapper was let go; those of other threads are waited for.
            int32_t own = 0;
            for (const Hold* h = tInnermostHold; h; h = h->outer_)
                own += h->slot_ == &slot ? 1 : 0;
            while (slot.readers.load(std::memory_order_seq_cst) > own)
                std::this_thread::yield();
            return false;
        });
}

VstWrapperList::Hold VstWrapperList::Find(AEffect* effect) const
{
    if (effect)
    {
        for (const Block* b = &head_; b; b = b->next.load(std::memory_order_acquire))
        {
            for (const Slot& constSlot : b->slots)
            {
                Slot& slot = const_cast<Slot&>(constSlot);
                if (!slot.wrapper.load(std::memory_order_relaxed)) continue;
                // Counted before the wrapper is read: Remove then waits for this reader.
                slot.readers.fetch_add(1, std::memory_order_seq_cst);
                VST_Wrapper* w = slot.wrapper.load(std::memory_order_seq_cst);
                if (w && w->GetEffect() == effect) return Hold(&slot, w);
                slot.readers.fetch_sub(1, std::memory_order_release);
            }
        }
    }
    // A request from inside an entry this thread runs: the instance is not known yet. Another
    // thread's request for an instance no wrapper holds is answered by nobody.
    return Hold(nullptr, tMakingWrapper);
}

bool VstWrapperList::Contains(const VST_Wrapper* wrapper) const
{
    bool held = false;
    ForEachSlot(
        [&](Slot& slot)
        {
            held = slot.wrapper.load(std::memory_order_acquire) == wrapper;
            return !held;
        });
    return held;
}

int32_t VstWrapperList::Count() const
{
    int32_t n = 0;
    ForEachSlot(
        [&](Slot& slot)
        {
            if (slot.wrapper.load(std::memory_order_acquire)) ++n;
            return true;
        });
    return n;
}

intptr_t VstHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                         float opt) noexcept
{
    try
    {
        const VstWrapperList::Hold wrapper = VST_Wrapper_List.Find(effect);
        return wrapper ? wrapper->HostCallback(opcode, index, value, ptr, opt) : 0;
    }
    catch (...)
    {
        return 0;
    }
}

// ---- Loading -------------------------------------------------------------------------------------

VST_Wrapper::VST_Wrapper(VST_HostApp* owner)
    : owner_(owner), automateValues_(new std::atomic<float>[size_t(kMaxParameters)]()),
      automatePending_(new std::atomic<bool>[size_t(kMaxParameters)]())
{
}

VST_Wrapper::~VST_Wrapper()
{
    Unload();
    // A wrapper whose load is in progress is listed without an instance.
    VST_Wrapper_List.Remove(this);
}

namespace
{
void vstWrapperTell(const CString& message, CString* failure)
{
    if (failure)
        *failure = message;
    else
        AfxMessageBox(message, MB_OK);
}
} // namespace

bool VST_Wrapper::Fail(const CString& message, CString* failure)
{
    plugin_.reset();
    VST_Wrapper_List.Remove(this);
    effect_.store(nullptr, std::memory_order_release);
    library_.reset();
    vstWrapperTell(message, failure);
    return false;
}

int VST_Wrapper::Load(const CString& path, CString* failure, const ks::HeldLibraryBuild* held)
{
    Unload();
    path_ = CString();
    // The library that holds this design would make an instance of itself while it makes one: a
    // design never hosts it (under any name: a link to it is the same file).
    if (ks::isThisLibrary(path.ToUtf8()))
    {
        // Told with the search's own message when there is one: it is the reason nothing loaded.
        vstWrapperTell(
            u"Can't load VST Plugin(it is the plug-in that holds this design: a plug-in cannot host "
            u"itself). (" +
                path + u").",
            failure);
        return 1;
    }
    std::string error;
    // Loaded by its own path, as its maker expects (libraries and files beside it).
    library_ = held ? ks::Vst2Library::openHeld(*held, path.ToUtf8(), error)
                    : ks::Vst2Library::openFile(path.ToUtf8(), error);
    if (!library_)
    {
        vstWrapperTell(u"Can't load VST Plugin(" + CString::FromUtf8(error) + u"). (" + path + u").",
                       failure);
        return 1;
    }
    // Listed before the entry runs, so that requests made from inside it are answered.
    VST_Wrapper_List.Add(this);
    if (!library_->findEntry({"main", "VSTPluginMain"}))
    {
        Fail(u"Can't open VST Plugin. (Plugin Entrypoint call failed). (" + path + u").", failure);
        return 1;
    }
    path_ = path;
    ks::copyUtf8ToBuffer(path.ToUtf8(), directory_, kDirectoryBytes);
    {
        const VstWrapperList::Making making(this);
        plugin_ = ks::Vst2Plugin::create(library_, &VstHostCallback, error);
    }
    // The counts size the module's pins and buffers: an instance that reports impossible ones is
    // no more usable than one without the magic.
    if (!plugin_ || !countsAreSane(*plugin_->effect()))
    {
        path_ = CString();
        Fail(u"Can't open VST Plugin. (not a vst plugin). (" + path + u").", failure);
        return 1;
    }
    effect_.store(plugin_->effect(), std::memory_order_release);
    Open();
    return 0;
}

void VST_Wrapper::Unload()
{
    if (!IsLoaded()) return;
    // An editor still open closes before the plug-in does.
    if (editorOpen_) EditClose();
    if (owner_) owner_->CancelIdle();
    plugin_.reset(); // effClose
    resumed_.store(false, std::memory_order_release);
    // Requests of the plug-in's own threads still in flight are answered before anything goes.
    VST_Wrapper_List.Remove(this);
    effect_.store(nullptr, std::memory_order_release);
    library_.reset();
    programNames_.clear();
    needIdle_.store(false, std::memory_order_release);
    editorOpen_ = false;
    anyAutomatePending_.store(false);
    updateDisplayPending_.store(false);
    wantIdlePending_.store(false);
    for (int32_t i = 0; i < kMaxParameters; ++i)
        automatePending_[size_t(i)].store(false, std::memory_order_relaxed);
}

void* VST_Wrapper::LibraryImage() const
{
    return library_ ? library_->handle() : nullptr;
}

// ---- The effect record ---------------------------------------------------------------------------

int32_t VST_Wrapper::GetNumPrograms() const
{
    return IsLoaded() ? GetEffect()->numPrograms : 0;
}

int32_t VST_Wrapper::GetNumInputs() const
{
    return IsLoaded() ? GetEffect()->numInputs : 0;
}

int32_t VST_Wrapper::GetNumOutputs() const
{
    return IsLoaded() ? GetEffect()->numOutputs : 0;
}

int32_t VST_Wrapper::GetUniqueId() const
{
    return IsLoaded() ? GetEffect()->uniqueID : 0;
}

bool VST_Wrapper::HasEditor() const
{
    return IsLoaded() && (GetEffect()->flags & effFlagsHasEditor) != 0;
}

bool VST_Wrapper::CanReplacing() const
{
    return IsLoaded() && (GetEffect()->flags & effFlagsCanReplacing) != 0;
}

bool VST_Wrapper::ProgramsAreChunks() const
{
    return IsLoaded() && (GetEffect()->flags & effFlagsProgramChunks) != 0;
}

// ---- Dispatcher calls ----------------------------------------------------------------------------

intptr_t VST_Wrapper::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return plugin_ ? plugin_->dispatch(opcode, index, value, ptr, opt) : 0;
}

CString VST_Wrapper::TextOf(int32_t opcode, int32_t index, intptr_t value)
{
    return plugin_ ? CString::FromUtf8(plugin_->getText(opcode, index, value)) : CString();
}

void VST_Wrapper::Open()
{
    Dispatch(effOpen, 0, 0, nullptr, 0.0f);
    const int32_t current = GetProgram();
    ReadProgramNames();
    SetProgram(current);
}

void VST_Wrapper::SetProgram(int32_t program)
{
    Dispatch(effSetProgram, 0, program, nullptr, 0.0f);
}

int32_t VST_Wrapper::GetProgram()
{
    return int32_t(Dispatch(effGetProgram, 0, 0, nullptr, 0.0f));
}

void VST_Wrapper::SetProgramName(const CString& name)
{
    if (!IsLoaded()) return;
    const int32_t current = GetProgram();
    if (current >= 0 && current < int32_t(programNames_.size())) programNames_[size_t(current)] = name;
    char text[kShortTextBytes] = {};
    CStringToAnsiBuffer(name, text, kShortTextBytes);
    Dispatch(effSetProgramName, 0, 0, text, 0.0f);
}

CString VST_Wrapper::GetProgramName()
{
    return TextOf(effGetProgramName);
}

CString VST_Wrapper::GetParameterLabel(int32_t index)
{
    return TextOf(effGetParamLabel, index);
}

CString VST_Wrapper::GetParameterDisplay(int32_t index)
{
    return TextOf(effGetParamDisplay, index);
}

CString VST_Wrapper::GetParameterName(int32_t index)
{
    if (!plugin_) return CString();
    const std::string text = plugin_->getText(effGetParamName, index);
    // A byte of 0x80 or more ends the name as a zero would.
    size_t n = 0;
    while (n < text.size() && n < size_t(kParameterNameChars) && uint8_t(text[n]) < 0x80)
        ++n;
    return CString::FromUtf8(std::string_view(text).substr(0, n));
}

void VST_Wrapper::SetSampleRate(float rate)
{
    // Published first: the plug-in may ask for it from another thread while it takes it.
    if (plugin_) toldRate_.store(rate, std::memory_order_release);
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void VST_Wrapper::SetBlockSize(int32_t size)
{
    if (plugin_) toldBlock_.store(size, std::memory_order_release);
    Dispatch(effSetBlockSize, 0, size, nullptr, 0.0f);
}

void VST_Wrapper::Suspend()
{
    if (!plugin_) return;
    resumed_.store(false, std::memory_order_release);
    plugin_->suspend();
}

void VST_Wrapper::Resume()
{
    if (!plugin_) return;
    plugin_->resume();
    resumes_.fetch_add(1, std::memory_order_acq_rel);
    resumed_.store(true, std::memory_order_release);
}

CRect VST_Wrapper::EditGetRect()
{
    CRect rect(0, 0, 20, 20);
    ERect* given = nullptr;
    Dispatch(effEditGetRect, 0, 0, &given, 0.0f);
    if (given) rect = CRect(given->left, given->top, given->right, given->bottom);
    return rect;
}

void VST_Wrapper::EditOpen(void* parentWindow)
{
    Dispatch(effEditOpen, 0, 0, parentWindow, 0.0f);
    if (owner_) owner_->WantIdle();
    editorOpen_ = true;
}

void VST_Wrapper::EditClose()
{
    editorOpen_ = false;
    if (owner_ && !NeedsIdle()) owner_->CancelIdle();
    Dispatch(effEditClose, 0, 0, nullptr, 0.0f);
}

bool VST_Wrapper::Idle()
{
    if (editorOpen_) Dispatch(effEditIdle, 0, 0, nullptr, 0.0f);
    if (NeedsIdle() && Dispatch(effIdle, 0, 0, nullptr, 0.0f) != 1)
        needIdle_.store(false, std::memory_order_release);
    return true;
}

void VST_Wrapper::EditTop()
{
    Dispatch(effEditTop, 0, 0, nullptr, 0.0f);
}

void VST_Wrapper::EditSleep()
{
    Dispatch(effEditSleep, 0, 0, nullptr, 0.0f);
}

void VST_Wrapper::SetChunk(void* data, int32_t size, bool isPreset)
{
    Dispatch(effSetChunk, isPreset ? 1 : 0, size, data, 0.0f);
}

void VST_Wrapper::ProcessEvents(VstEvents* events)
{
    Dispatch(effProcessEvents, 0, 0, events, 0.0f);
}

bool VST_Wrapper::CanBeAutomated(int32_t index)
{
    return Dispatch(effCanBeAutomated, index, 0, nullptr, 0.0f) == 1;
}

void VST_Wrapper::ReadProgramNames()
{
    if (!IsLoaded()) return;
    const int32_t count = GetNumPrograms();
    const int32_t version = GetVstVersion();
    programNames_.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name;
        bool known = false;
        if (version > 1)
        {
            std::vector<char> buffer(1024, 0);
            known = Dispatch(effGetProgramNameIndexed, i, -1, buffer.data(), 0.0f) == 1;
            buffer.back() = 0;
            if (known) name = buffer.data();
        }
        if (!known)
        {
            SetProgram(i);
            name = plugin_->getText(effGetProgramName);
        }
        programNames_[size_t(i)] = CString::FromUtf8(name);
    }
}

CString VST_Wrapper::GetEffectName()
{
    CString name;
    if (GetVstVersion() > 1) name = TextOf(effGetEffectName);
    return name.IsEmpty() ? fileStem(path_) : name;
}

bool VST_Wrapper::CanDo(const CString& text)
{
    if (text == CString(u"sendVstMidiEvent") && GetUniqueId() == kMagicRnbw) return true;
    char query[kShortTextBytes] = {};
    CStringToAnsiBuffer(text, query, kShortTextBytes);
    return Dispatch(effCanDo, 0, 0, query, 0.0f) == 1;
}

int32_t VST_Wrapper::GetVstVersion()
{
    return int32_t(Dispatch(effGetVstVersion, 0, 0, nullptr, 0.0f));
}

// ---- Direct calls --------------------------------------------------------------------------------

void VST_Wrapper::Process(float** inputs, float** outputs, int32_t frames)
{
    if (plugin_) plugin_->process(inputs, outputs, frames);
}

void VST_Wrapper::ProcessReplacing(float** inputs, float** outputs, int32_t frames)
{
    if (plugin_) plugin_->processReplacing(inputs, outputs, frames);
}

void VST_Wrapper::SetParameter(int32_t index, float value)
{
    if (plugin_) plugin_->setParameter(index, value);
}

float VST_Wrapper::GetParameter(int32_t index)
{
    return plugin_ ? plugin_->getParameter(index) : 0.0f;
}

// ---- Cached names --------------------------------------------------------------------------------

CString VST_Wrapper::GetCachedProgramName(int32_t program) const
{
    return program >= 0 && program < int32_t(programNames_.size()) ? programNames_[size_t(program)]
                                                                   : CString();
}

int32_t VST_Wrapper::GetNumParams()
{
    if (!IsLoaded()) return 0;
    const CString name = GetEffectName();
    if (name == CString(u"GakStoar Delta")) return 1000;
    if (name == CString(u"SampleTank")) return 0;
    return GetEffect()->numParams;
}

// ---- Requests of the plug-in ---------------------------------------------------------------------

void VST_Wrapper::WantIdleFromAnyThread()
{
    if (!owner_) return;
    if (ks::isGuiThread())
        owner_->WantIdle();
    else
        wantIdlePending_.store(true, std::memory_order_release);
}

intptr_t VST_Wrapper::HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterAutomate:
        if (!owner_) return 0;
        if (ks::isGuiThread())
        {
            owner_->Automate(index, opt);
        }
        else if (index >= 0 && index < kMaxParameters)
        {
            // Kept for the GUI side: the latest value wins.
            automateValues_[size_t(index)].store(opt, std::memory_order_relaxed);
            automatePending_[size_t(index)].store(true, std::memory_order_release);
            anyAutomatePending_.store(true, std::memory_order_release);
        }
        else
        {
            droppedRequests_.fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterIdle:
        WantIdleFromAnyThread();
        return 0;
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetTime:
        return owner_ ? reinterpret_cast<intptr_t>(owner_->GetTime(int32_t(value))) : 0;
    case audioMasterProcessEvents:
        if (owner_) owner_->ProcessEvents(static_cast<VstEvents*>(ptr));
        return 0;
    case audioMasterSetTime:
        if (owner_) owner_->SetTime(static_cast<VstTimeInfo*>(ptr));
        return 1;
    case audioMasterTempoAt:
        return kTempoAt;
    case audioMasterGetParameterQuantization:
        return 1;
    case audioMasterNeedIdle:
        needIdle_.store(true, std::memory_order_release);
        WantIdleFromAnyThread();
        return 0;
    case audioMasterGetSampleRate:
        return owner_ ? owner_->GetSampleRate() : 0;
    case audioMasterGetBlockSize:
        return owner_ ? owner_->GetBlockSize() : 0;
    case audioMasterGetVendorString:
        if (ptr) std::memcpy(ptr, "Tovaline", 9);
        return 0;
    case audioMasterGetProductString:
        if (ptr) std::memcpy(ptr, "Kestrune", 9);
        return 0;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterGetLanguage:
        return 1;
    case audioMasterGetDirectory:
        // The wrapper's own buffer: the library's full path, file name included.
        return reinterpret_cast<intptr_t>(directory_);
    case audioMasterUpdateDisplay:
        if (!owner_) return 0;
        if (ks::isGuiThread())
            owner_->UpdateDisplay();
        else
            updateDisplayPending_.store(true, std::memory_order_release);
        return 0;
    case audioMasterOpenFileSelector:
        // The answer would land over the plug-in's VstFileSelect record: the dialog runs, the
        // record is left as the plug-in made it.
        if (owner_ && ks::isGuiThread())
        {
            CString chosen;
            owner_->OpenFileSelector(1, CString(), chosen);
        }
        return 0;
    default:
        return 0;
    }
}

void VST_Wrapper::RunQueuedHostRequests()
{
    if (!owner_) return;
    if (wantIdlePending_.exchange(false, std::memory_order_acq_rel)) owner_->WantIdle();
    if (anyAutomatePending_.exchange(false, std::memory_order_acq_rel))
    {
        for (int32_t i = 0; i < kMaxParameters; ++i)
        {
            if (automatePending_[size_t(i)].exchange(false, std::memory_order_acq_rel) && IsLoaded())
                owner_->Automate(i, automateValues_[size_t(i)].load(std::memory_order_relaxed));
        }
    }
    if (updateDisplayPending_.exchange(false, std::memory_order_acq_rel)) owner_->UpdateDisplay();
}
