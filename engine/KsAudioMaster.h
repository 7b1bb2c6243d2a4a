#pragma once
// KsAudioMaster: the engine master. Drives one DSP graph block by block.
//
// Owns the engine's sample clock, the sub-block grid and the engine's sample rate (each engine
// its own: two plug-in instances never share them), the run list of active modules in execution
// order, the handle map, the event pool and the parameter ring. Process runs on the host's audio
// thread and neither locks nor allocates. QueueParameterChange may be called from any thread.
// Building (registration, AttachContainer) happens while the engine is stopped. The graph is deleted
// before its master.

#include "engine/EngineHost.h"
#include "engine/EventProcessor.h"
#include "engine/HandleTable.h"
#include "engine/KestruneEvent.h"
#include "engine/QueInterThread.h"
#include "platform/sys/Random.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class ug_base;
class ug_container;
class my_input_stream;
struct midi_output;

namespace ks
{
/// A change that any thread hands to the engine through the parameter ring (the host parameters).
/// `pending` is set while the change waits in the ring, so each parameter waits at most once.
class QueuedParameter
{
public:
    /// Applies the change on the audio thread.
    virtual void ApplyInDsp(KsAudioMaster& master) = 0;

    std::atomic<bool> pending{false};

protected:
    ~QueuedParameter() = default;
};

/// Base of the objects an engine keeps for its modules by name (KsAudioMaster::NamedObject).
class EngineObject
{
public:
    virtual ~EngineObject() = default;
};

/// What became of a parameter change handed to the ring.
enum class QueueResult
{
    Queued,         // waits in the ring
    AlreadyPending, // was waiting already; the engine reads its latest value when it applies it
    Dropped,        // the ring was full (1,023 unread changes): dropped and counted
};

/// Messages that hand a block made on the GUI side to a receiver on the audio side. When such a
/// message cannot be delivered (no receiver holds its handle, or the engine goes before reading
/// it), its body goes to `release` on the GUI side, which frees the block. Registered once, at
/// start-up, by the code that sends the messages (up to 8 ids).
using HandOverRelease = void (*)(int32_t msgId, my_input_stream& body);
void registerHandOverMessage(int32_t msgId, HandOverRelease release);
/// GUI side: frees what the body of an undelivered hand-over message holds (nothing for other ids).
void releaseUndelivered(int32_t msgId, my_input_stream& body);
bool isHandOverMessage(int32_t msgId);
/// The application's message carrying a hand-over message the engine could not deliver: int32 id,
/// then the original body.
inline constexpr int32_t kMsgUndelivered = fourCharId("undl");

/// The sub-block size for a host block size: the host size itself below 96, else a divisor of it
/// near 96. Never 0: a host size of 0 or less (unknown) gives 96.
int chooseSubBlockSize(int hostBlockSize);
} // namespace ks

class KsAudioMaster : public EventProcessor
{
public:
    static constexpr int kParameterRingSize = 1024;
    static constexpr int32_t kMasterHandle = -4;
    static constexpr int32_t kFirstEngineHandle = -20;

    explicit KsAudioMaster(ks::EngineHost* host, ks::EventPool::Limits poolLimits = {});
    ~KsAudioMaster() override;

    /// Chooses and keeps this engine's sub-block size for a host block size; returns it.
    int ChooseSubBlockSize(int hostBlockSize);
    int SubBlockSize() const { return subBlockSize_; }
    float SampleRate() const { return sampleRate_; }
    void SetSampleRate(float samplesPerSecond) { sampleRate_ = samplesPerSecond; }

    /// Resets the clock and opens every module of `root` at time 0. The event store grows while
    /// the modules open and no longer afterwards.
    void AttachContainer(ug_container* root);
    /// Sorts `root` into an execution order and attaches it. A feedback loop is reported to the user
    /// ("This patch contains a FEEDBACK path, Please remove.") and nothing is opened: false.
    bool SortAndAttach(ug_container* root);
    /// The start of a connected graph: container boundaries bypassed (with the polyphony setup),
    /// sorted, voices created, then attached and opened. False (nothing opened) on a feedback loop.
    bool BuildAndAttach(ug_container* root);
    /// One host block of `sampleFrames` samples, in pieces on the sub-block grid.
    void Process(int sampleFrames);

    void InsertIntoRunList(EventProcessor* module);
    /// `running` has an event due in the piece: where the module before it had one too (a thousand
    /// sliders taking a bank's values), the walk asks for the modules further ahead and what their
    /// events will touch. Audio thread, while the walk runs.
    void PrefetchAheadOfWalk(const EventProcessor* running);
    void RemoveFromRunList(EventProcessor* module);
    void EnsureInRunList(EventProcessor* module);
    EventProcessor* RunListHead() const { return runHead_; }

    /// Any thread, lock-free. Queues `p` unless it is already pending. A full ring drops the change
    /// (counted, `pending` left clear); nothing unread is ever overwritten.
    ks::QueueResult QueueParameterChange(ks::QueuedParameter* p);
    /// Audio thread: applies every queued change, in order.
    void ApplyParameterChanges();
    size_t DroppedParameterChanges() const { return droppedParameters_.load(std::memory_order_relaxed); }

    void RegisterUgWithHandle(ug_base* module, int32_t handle);
    void RegisterUgWithNewHandle(ug_base* module);
    ug_base* FindUgByHandle(int32_t handle) const;
    /// Forgets a module that is deleted before the engine.
    void UnregisterUg(ug_base* module);
    /// Enters a message receiver that is not a module (a patch parameter's DSP twin) under the
    /// handle of its GUI-side twin. Modules keep precedence for a handle they hold; the first
    /// receiver entered under a handle keeps it. Built while the engine is stopped.
    void RegisterMsgTarget(dsp_msg_target* target, int32_t handle);
    /// Forgets a receiver that is deleted before the engine.
    void UnregisterMsgTarget(dsp_msg_target* target);
    dsp_msg_target* FindMsgTarget(int32_t handle) const;

    /// The GUI-to-DSP queue: written and pumped by the GUI thread, read by the audio thread.
    interThreadQue* GuiToDspQueue() { return &guiToDsp_; }
    /// A message from the GUI-to-DSP queue for `handle`; dropped when no module holds the handle
    /// (the queue skips the unread body).
    void DispatchMessage(int32_t handle, int32_t msgId, my_input_stream* stream);
    /// The same, to the receiver FindMsgTarget gave for `handle` (null: none).
    void DispatchMessageTo(dsp_msg_target* target, int32_t handle, int32_t msgId, my_input_stream* stream);
    /// A batch of messages handed over whole ("btch", engine/MessageBatch.h): each dispatched in
    /// order, then the bytes given back to the application. Audio thread.
    void DispatchBatch(my_input_stream& stream);
    /// Audio thread: dispatches every complete message of the GUI-to-DSP queue, then pumps the
    /// application's DSP-to-GUI queue.
    void ServiceMessageQueues();
    /// Whether every block also starts by dispatching what the GUI side sent before it (the host's
    /// output module asks for it when it opens: the plug-in hears a change from the next block on,
    /// whatever the block size). Audio thread, or before the engine runs.
    void ServeGuiMessagesEachBlock(bool serve) { servesGuiEachBlock_ = serve; }
    /// GUI thread: posts a "noti" for `module` (a voice clone is found through its prototype's
    /// handle); its OnUiNotify(code, value) runs on the audio thread.
    void PostNotify(ug_base* module, int32_t code, int32_t value);
    /// Delivers a notification from the GUI side: at once when the engine is not running, else as
    /// a UET_UI_NOTIFY event at the run end.
    void DeliverNotify(ug_base* module, int32_t code, int32_t value);
    /// What a receiver does with a message the GUI side sent that the engine goes without reading:
    /// true when it took the message (and what it hands over), else what it hands over is freed.
    using LastMessageTaker = bool (*)(dsp_msg_target* receiver, int32_t msgId, my_input_stream& body);
    /// GUI side, no block running (the engine goes): hands each message no block has read yet (a
    /// batch's one by one) with its receiver (null: none) to `take` (null: takes none), and frees what
    /// those it leaves hand over. Nothing of the engine runs but what `take` does.
    void ReadLastMessages(LastMessageTaker take);
    /// GUI side, no block running (the engine goes): frees what the messages still unread hand over.
    void ReleaseUndelivered() { ReadLastMessages(nullptr); }
    /// Hands a text to the GUI side's message box.
    void PostMessageBox(const CString& text, unsigned flags);
    /// Sets the check and halt flags after a module reported a problem.
    void FlagError();

    /// The host's time info advanced to the start of the current sub-block; null when the host has
    /// none. The clock fields are left out when tempo or sample rate is 0.
    const ks::HostTimeInfo* GetTimeInfo(int32_t flags);
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    CString ResolveFilePath(const CString& name, const CString& defaultExtension);
    /// A file a design names, opened for reading through the host (EngineHost::openFile); null
    /// without a host or when nothing of that name exists.
    std::unique_ptr<CFile> OpenFileOrEmbedded(const CString& name, const CString& defaultExtension);
    /// A file a module writes, created in the host's write folder (EngineHost::openFileForWriting);
    /// refused without a host. Where modules open, never on the audio thread.
    ks::WriteFile OpenFileForModule(const CString& name, const CString& defaultExtension);
    /// Audio thread: the host renders offline and may be kept waiting (EngineHost::processesOffline).
    bool ProcessesOffline();
    /// Sets the check flag (the next block first applies queued parameter changes) and the stop
    /// request: a module's way of saying that the engine may stop. Any thread, lock-free.
    void RequestWake();

    ks::SampleTime Clock() const { return clock_; }
    ks::SampleTime SubBlockStart() const { return subBlockStart_; }
    ks::SampleTime RunEnd() const { return runEnd_; }
    ks::SampleTime BlockStart() const { return blockStart_; }

    ks::EngineHost* Host() const { return host_; }
    const std::shared_ptr<ks::EventPool>& EventPoolRef() const { return pool_; }
    ks::Random15& Random() { return random_; }

    /// Reports a building problem once per engine (through the message service).
    void ReportOnce(const CString& text);
    /// Outside the audio thread (the GUI side's tick): tops the event store up and reports, once,
    /// the first event it had no room for (what was lost and for which module and pin).
    void ServiceEventStore();
    /// How much the event store may grow while the engine runs, whatever a host sends.
    static constexpr size_t kEventStoreGrowth = size_t(256) * 1024 * 1024;
    /// Before the engine runs: room in the event store for `events` host MIDI events a block
    /// reaching every module `midi` feeds, of which an eighth is kept for what ends something, and
    /// for `sysexBytes` of system exclusive a block (messages of up to 4 KiB) reaching one of them.
    void ReserveForHostMidi(const midi_output& midi, int32_t events, size_t sysexBytes);

    /// The object this engine keeps under `name` for its modules (state that each engine must have
    /// its own of, such as an evaluator), made on the first request. Asked for while modules open,
    /// never on the audio thread; it lives as long as the engine. Null when the name holds an object
    /// of another type.
    template <class T> T* NamedObject(const std::string& name)
    {
        std::unique_ptr<ks::EngineObject>& slot = namedObjects_[name];
        if (!slot)
            slot = std::make_unique<T>();
        return dynamic_cast<T*>(slot.get());
    }

    /// Links of event lists walked while events were added, pruned, re-dated and applied: the
    /// work that grows with the events pending, counted so that its growth can be checked. Counted
    /// by the audio thread alone; read from any thread.
    void CountEventSteps(uint64_t steps)
    {
        eventSteps_.store(eventSteps_.load(std::memory_order_relaxed) + steps, std::memory_order_relaxed);
    }
    uint64_t EventSteps() const { return eventSteps_.load(std::memory_order_relaxed); }
    /// Messages of the editor's side taken in (each message of a batch counted), and the values a
    /// receiver walked one by one for one message (the patches of a bank it could not take whole):
    /// the work that grows with what the editor's side sent, counted so that a block's share of it
    /// can be checked. Counted by the audio thread alone; read from any thread.
    void CountMessageSteps(uint64_t steps)
    {
        messageSteps_.store(messageSteps_.load(std::memory_order_relaxed) + steps, std::memory_order_relaxed);
    }
    uint64_t MessageSteps() const { return messageSteps_.load(std::memory_order_relaxed); }

    // Flags shared with the application and the GUI side.
    std::atomic<bool> checkFlag{false};
    std::atomic<bool> haltFlag{false};
    std::atomic<int32_t> parametersPending{0};
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> running{false};
    std::atomic<bool> threadStarted{false};

private:
    /// Before the graph opens: room in the event store for the values its text and blob outputs
    /// will send to the inputs they feed. Returns the event records the graph's first blocks may
    /// need at once.
    int64_t ReserveForValues(ug_container* root);
    static constexpr int64_t kStartEventsPerConnection = 2;
    static constexpr int64_t kStartEventsPerModule = 2;
    /// Writer of the GUI-to-DSP queue, for each message sent: room in the event store for a long
    /// body and the value it carries.
    void ReserveForMessage(int32_t bytes);

    ks::EngineHost* host_;
    std::shared_ptr<ks::EventPool> pool_;
    int subBlockSize_ = 96;
    float sampleRate_ = 44100.0f;

    ks::SampleTime clock_ = 0;
    ks::SampleTime subBlockStart_ = 0;
    ks::SampleTime runEnd_ = 0;
    ks::SampleTime blockStart_ = 0;

    EventProcessor* runHead_ = nullptr;
    EventProcessor* lastInserted_ = nullptr;
    EventProcessor* nextToRun_ = nullptr; // the walk's next module; moved on when it leaves the list
    EventProcessor* running_ = nullptr;   // the module the walk is running
    const EventProcessor* lastWithEvents_ = nullptr; // the last module of the walk with an event due

    std::atomic<ks::QueuedParameter*> ring_[kParameterRingSize];
    std::atomic<int32_t> ringRead_{0};
    std::atomic<int32_t> ringWrite_{0};
    std::atomic<size_t> droppedParameters_{0};

    std::map<int32_t, ug_base*> handles_;
    std::map<int32_t, dsp_msg_target*> msgTargets_;
    // The handles each module and receiver holds in the maps above, so that forgetting one does
    // not walk a whole map.
    std::unordered_multimap<const ug_base*, int32_t> handlesOfUg_;
    std::unordered_multimap<const dsp_msg_target*, int32_t> handlesOfTarget_;
    // What FindMsgTarget answers for each handle of the two maps above (a module first), found in
    // one or two cache lines.
    ks::HandleTable targets_;
    void indexTarget(int32_t handle);
    int32_t nextEngineHandle_ = kFirstEngineHandle;

    // Reads the GUI-to-DSP queue on the master's behalf.
    struct QueueReader : interThreadQueUser
    {
        KsAudioMaster* master = nullptr;
        void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override;
    };

    interThreadQue guiToDsp_;
    QueueReader queueReader_;
    bool servesGuiEachBlock_ = false;
    ks::HostTimeInfo timeInfo_;
    ks::Random15 random_;
    bool reported_ = false;
    std::atomic<int> valueFanOut_{1}; // the most inputs one text or blob output feeds
    std::atomic<uint64_t> eventSteps_{0};
    std::atomic<uint64_t> messageSteps_{0};
    std::map<std::string, std::unique_ptr<ks::EngineObject>> namedObjects_;
};
