#pragma once
// Hosting another VST 2 plug-in inside a design: the loaded library and its instance (VST_Wrapper),
// the interface through which the plug-in's requests reach the wrapper's owner (VST_HostApp), the
// one host callback every hosted plug-in of the process is given (VstHostCallback) and the
// process-wide list through which that callback finds the wrapper a request belongs to
// (VST_Wrapper_List).
//
// The wrapper sits on the host layer of platform/vst2 (Vst2Library, Vst2Plugin): the library is
// opened there, the instance made there with VstHostCallback, and every call into the plug-in goes
// through its guarded calls, so that an exception a plug-in lets out stops at the call. The library
// file is checked and loaded by its own path (platform/sys/LibraryFile.h): wrappers that load one
// path in a process share its image (LibraryImage tells which), so a new build of it loads only once
// all of them have let the old one go.
//
// Threads: loading, unloading, opening, program, name and editor calls, and RunQueuedHostRequests
// run on the GUI side (the thread holding the GUI context). Process, ProcessReplacing,
// ProcessEvents, SetParameter and GetParameter run on the audio thread while the plug-in is
// resumed. The host callback runs on whatever thread the plug-in calls from; it takes no lock and
// allocates nothing. Requests that run the owner's GUI-side code (automation, display updates, idle
// requests) are passed on at once on the GUI side and otherwise kept, lock-free, until the owner's
// next tick calls RunQueuedHostRequests (the latest value per parameter is kept). What any thread
// may read of the instance is published: the rate and block size it was last told, whether it is
// resumed, and which thread is inside its processing call (BeginProcessing .. EndProcessing).
// A wrapper that a request found is not let go until the request is answered: Unload (after
// effClose) waits for requests in flight on other threads to leave it.
//
// Texts: wide texts (CString) on the system's side, UTF-8 towards the plug-in; a text sent to the
// plug-in is cut on a character boundary to the size the plug-in expects, and always terminated.

#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"
#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ks
{
class HeldLibraryBuild;
class Vst2Library;
class Vst2Plugin;
} // namespace ks

/// What a hosted plug-in's requests need of the wrapper's owner (the hosted plug-in's document
/// module). Called on the thread given for each.
class VST_HostApp
{
public:
    /// GUI side: the plug-in wants idle calls (its editor is open or it asked for them).
    virtual void WantIdle() = 0;
    /// GUI side: idle calls are no longer needed.
    virtual void CancelIdle() = 0;
    /// The plug-in sends MIDI (the audio thread, while it processes).
    virtual void ProcessEvents(VstEvents* events) = 0;
    virtual int32_t SetTime(VstTimeInfo* time) { return 0; }
    /// The transport for the plug-in (any thread, typically the audio thread); the record stays the
    /// owner's and is not written by another thread while the plug-in may read it.
    virtual VstTimeInfo* GetTime(int32_t filter) = 0;
    virtual int32_t GetSampleRate() = 0;
    virtual int32_t GetBlockSize() = 0;
    /// GUI side: lets the user choose a file; `chosen` receives the path. Returns the dialog's answer.
    virtual int32_t OpenFileSelector(int32_t mode, const CString& initial, CString& chosen) = 0;
    /// GUI side: the plug-in changed a parameter itself (normalised value).
    virtual void Automate(int32_t index, float value) {}
    /// GUI side: the plug-in's names or values changed.
    virtual void UpdateDisplay() {}

protected:
    ~VST_HostApp() = default;
};

/// One hosted plug-in: Empty (nothing loaded) or Loaded. Owned by its owner; the owner outlives it.
class VST_Wrapper
{
public:
    /// The host version hosted plug-ins are told.
    static constexpr int32_t kHostVersion = 2200;
    /// Counts an instance may report; more (or fewer than 0) and it is refused as not a plug-in.
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kMaxPrograms = 16384;
    static constexpr int32_t kMaxParameters = 16384;
    /// Bytes of the text answered to audioMasterGetDirectory, terminator included.
    static constexpr int32_t kDirectoryBytes = 300;

    explicit VST_Wrapper(VST_HostApp* owner);
    /// Unloads.
    ~VST_Wrapper();
    VST_Wrapper(const VST_Wrapper&) = delete;
    VST_Wrapper& operator=(const VST_Wrapper&) = delete;

    // ---- Loading and lifetime (GUI side) -------------------------------------------------------
    /// Loads the library at `path` (entry "main", else "VSTPluginMain"), makes and checks the
    /// instance and opens it. 0 on success; 1 on failure, after a message box (or, with `failure`,
    /// the message's text there instead: the caller tells it), with the wrapper Empty, out of the
    /// list and the library closed. With `held`, the library is the build it holds in memory (a new
    /// build held before the old one was let go), taken without reading the file again.
    int Load(const CString& path, CString* failure = nullptr, const ks::HeldLibraryBuild* held = nullptr);
    /// Closes an open editor (effEditClose), sends effClose, leaves the list and closes the library;
    /// nothing when Empty.
    void Unload();
    bool IsLoaded() const { return effect_.load(std::memory_order_acquire) != nullptr; }
    /// The path of the last successful load; empty before.
    const CString& GetPath() const { return path_; }
    AEffect* GetEffect() const { return effect_.load(std::memory_order_acquire); }
    /// The loaded library's image (shared by every wrapper that loaded its path); null when Empty.
    void* LibraryImage() const;

    // ---- The effect record (callers check IsLoaded) --------------------------------------------
    int32_t GetNumPrograms() const;
    int32_t GetNumInputs() const;
    int32_t GetNumOutputs() const;
    int32_t GetUniqueId() const;
    /// False when nothing is loaded.
    bool HasEditor() const;
    bool CanReplacing() const;
    bool ProgramsAreChunks() const;

    // ---- Dispatcher calls (0 or nothing when Empty) ---------------------------------------------
    /// effOpen, then the program names are read with the current program restored.
    void Open();
    void SetProgram(int32_t program);
    int32_t GetProgram();
    /// Renames the current program (in the cache too); at most 49 bytes reach the plug-in.
    void SetProgramName(const CString& name);
    CString GetProgramName();
    CString GetParameterLabel(int32_t index);
    CString GetParameterDisplay(int32_t index);
    /// At most 20 characters; a byte of 0x80 or more ends the name as a zero would.
    CString GetParameterName(int32_t index);
    /// The rate and block size are published for any thread (ToldSampleRate, ToldBlockSize).
    void SetSampleRate(float rate);
    void SetBlockSize(int32_t size);
    void Suspend();
    void Resume();
    /// The editor's rectangle (left, top, right, bottom); (0, 0, 20, 20) when the plug-in gives none.
    CRect EditGetRect();
    void EditOpen(void* parentWindow);
    void EditClose();
    /// The owner's idle hook: effEditIdle while the editor is open, effIdle while the plug-in asked
    /// for idle calls (until it answers other than 1). Always true.
    bool Idle();
    void EditTop();
    void EditSleep();
    void SetChunk(void* data, int32_t size, bool isPreset);
    /// Audio thread.
    void ProcessEvents(VstEvents* events);
    bool CanBeAutomated(int32_t index);
    /// Reads every program's name into the cache: by index (plug-ins of version 2 and later that
    /// answer it), else by selecting each program, which stays selected afterwards.
    void ReadProgramNames();
    /// The plug-in's name; the library's file name without folder and extension when it gives none.
    CString GetEffectName();
    /// Only an answer of exactly 1 counts; "sendVstMidiEvent" is true without asking for unique id 'RNBW'.
    bool CanDo(const CString& text);
    int32_t GetVstVersion();
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // ---- What any thread may read ------------------------------------------------------------------
    /// The rate and block size the plug-in was last told (by this wrapper, whatever it loaded since);
    /// 0 before it was told any.
    float ToldSampleRate() const { return toldRate_.load(std::memory_order_acquire); }
    int32_t ToldBlockSize() const { return toldBlock_.load(std::memory_order_acquire); }
    /// Resumed (between Resume and Suspend or Unload), and the count of resumes so far: a value
    /// published for one run of the engine is current while the count is unchanged.
    bool IsResumed() const { return resumed_.load(std::memory_order_acquire); }
    uint32_t ResumeCount() const { return resumes_.load(std::memory_order_acquire); }
    /// Audio thread: around the plug-in's processing calls of the engine that runs it (its events and
    /// audio). Requests the plug-in makes meanwhile on that thread may read that engine.
    void BeginProcessing() { processingThread_.store(std::this_thread::get_id(), std::memory_order_release); }
    void EndProcessing() { processingThread_.store(std::thread::id(), std::memory_order_release); }
    /// The calling thread is inside the plug-in's processing call.
    bool IsProcessingThread() const
    {
        return processingThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // ---- Direct calls of the record's functions (audio thread; only while Loaded) ----------------
    void Process(float** inputs, float** outputs, int32_t frames);
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames);
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);

    // ---- Cached names ------------------------------------------------------------------------------
    /// Empty when the cache is empty or `program` lies outside it.
    CString GetCachedProgramName(int32_t program) const;
    int32_t GetCachedProgramCount() const { return int32_t(programNames_.size()); }
    /// The parameter count the system uses: 1000 for "GakStoar Delta", 0 for "SampleTank", else the
    /// record's count.
    int32_t GetNumParams();

    // ---- Requests of the plug-in ----------------------------------------------------------------------
    /// Answers one request of the plug-in (any thread).
    intptr_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    /// GUI side, on the owner's tick: passes on the requests kept since the last call.
    void RunQueuedHostRequests();
    bool NeedsIdle() const { return needIdle_.load(std::memory_order_acquire); }
    bool IsEditorOpen() const { return editorOpen_; }
    /// Requests dropped: automation of an index past the room kept for it, and what the owner could
    /// not place (MIDI sent outside the processing call).
    uint32_t DroppedHostRequests() const { return droppedRequests_.load(std::memory_order_relaxed); }
    /// Any thread: the owner dropped a request.
    void CountDroppedRequest() { droppedRequests_.fetch_add(1, std::memory_order_relaxed); }

private:
    bool Fail(const CString& message, CString* failure);
    void WantIdleFromAnyThread();
    CString TextOf(int32_t opcode, int32_t index = 0, intptr_t value = 0);

    CString path_;
    std::vector<CString> programNames_;
    std::atomic<AEffect*> effect_{nullptr};
    std::shared_ptr<ks::Vst2Library> library_;
    std::unique_ptr<ks::Vst2Plugin> plugin_;
    VST_HostApp* const owner_;
    std::atomic<bool> needIdle_{false};
    bool editorOpen_ = false;
    char directory_[kDirectoryBytes] = {};
    std::atomic<float> toldRate_{0.0f};
    std::atomic<int32_t> toldBlock_{0};
    std::atomic<bool> resumed_{false};
    std::atomic<uint32_t> resumes_{0};
    std::atomic<std::thread::id> processingThread_{};

    // Requests kept for the GUI side: the latest value of each parameter, and two flags.
    std::unique_ptr<std::atomic<float>[]> automateValues_;
    std::unique_ptr<std::atomic<bool>[]> automatePending_;
    std::atomic<bool> anyAutomatePending_{false};
    std::atomic<bool> updateDisplayPending_{false};
    std::atomic<bool> wantIdlePending_{false};
    std::atomic<uint32_t> droppedRequests_{0};
};

/// The host callback given to every hosted plug-in's entry: finds the request's wrapper in
/// VST_Wrapper_List (the one whose instance it is, else, on the thread running an entry, the wrapper
/// whose entry it is) and lets it answer; 0 when there is none. Never lets an exception out.
intptr_t VstHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                         float opt) noexcept;

/// The wrappers that hold a library, in slots of blocks of ten. Changed on the GUI side only; read
/// without a lock on any thread: slots and the wrappers' instances are atomic, and blocks are kept
/// until the process ends, so a reader never meets freed list memory. A wrapper found is held (its
/// slot counts its readers) until the request is answered, and Remove waits until the readers of
/// other threads have left it, so a wrapper is never read after its owner let it go. Finding is
/// wait-free.
class VstWrapperList
{
    struct Slot;

public:
    constexpr VstWrapperList() = default;
    ~VstWrapperList();
    VstWrapperList(const VstWrapperList&) = delete;
    VstWrapperList& operator=(const VstWrapperList&) = delete;

    /// A wrapper found for a request, held while this lives (on the thread that found it).
    class Hold
    {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        VST_Wrapper* operator->() const { return wrapper_; }
        explicit operator bool() const { return wrapper_ != nullptr; }

    private:
        friend class VstWrapperList;
        Hold(Slot* slot, VST_Wrapper* wrapper);
        Slot* const slot_;
        VST_Wrapper* const wrapper_;
        const Hold* const outer_; // the hold this thread took before, while this one lives
    };

    /// GUI side.
    void Add(VST_Wrapper* wrapper);
    /// Waits until requests on other threads that found `wrapper` have left it.
    void Remove(VST_Wrapper* wrapper);
    /// The wrapper whose instance is `effect`; else, on a thread running a wrapper's entry (Making),
    /// that wrapper; else none. Any thread.
    Hold Find(AEffect* effect) const;
    bool Contains(const VST_Wrapper* wrapper) const;
    int32_t Count() const;

    /// While it lives, requests the calling thread makes for an instance not yet listed go to
    /// `wrapper` (a plug-in calls its host from inside its entry, before the entry returns its
    /// instance).
    class Making
    {
    public:
        explicit Making(VST_Wrapper* wrapper);
        ~Making();
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;

    private:
        VST_Wrapper* const outer_;
    };

private:
    static constexpr int kSlotsPerBlock = 10;
    struct Slot
    {
        std::atomic<VST_Wrapper*> wrapper{nullptr};
        /// Readers looking at the wrapper, or holding it for a request.
        std::atomic<int32_t> readers{0};
    };
    struct Block
    {
        Slot slots[kSlotsPerBlock] = {};
        std::atomic<Block*> next{nullptr};
    };
    template <class F> void ForEachSlot(F&& f) const;

    Block head_;
};

/// The process-wide list (constant-initialised: usable from any static constructor).
extern VstWrapperList VST_Wrapper_List;
