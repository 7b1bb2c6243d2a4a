#pragma once
// EventProcessor: an object with a time-ordered event list, a place in the master's run list and a
// position on the engine's sample clock. The base of every DSP module and of the engine master.
//
// DSP thread only (and the building thread while the engine is stopped).

#include "engine/KestruneEvent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KsAudioMaster;
class my_input_stream;
class UPlug;

/// Module flag word (EventProcessor::flags).
enum : uint32_t
{
    UGF_IO_MOD = 0x1,             // a container's IO module: a plug fed by it has no real source
    UGF_METER = 0x2,              // meters and monitors; copied onto an adder behind a voice mute
    UGF_POLYPHONIC = 0x4,         // cloned once per voice
    UGF_POLY_UPSTREAM = 0x8,      // marked upstream by the polyphony marking
    UGF_POLY_DOWNSTREAM = 0x10,   // marked downstream by the polyphony marking
    UGF_NOTE_SOURCE = 0x20,       // note-driven module taking part in voice allocation
    UGF_BARRIER = 0x40,           // polyphony marking and voice propagation stop here
    UGF_SUSPENDED = 0x80,         // out of the run list until Wake; events do not wake it
    UGF_OPEN = 0x100,
    UGF_NEVER_SLEEPS = 0x200,
    UGF_MIDI_TO_CV = 0x400,
    UGF_DOCUMENT_FLAG = 0x1000,   // copied from the document module's own flag
    UGF_SORT_EARLY = 0x2000,      // sorted 200 above its normal order
    UGF_PARAMETER_SETTER = 0x40000,
    UGF_PARAMETER_WATCHER = 0x80000,
    UGF_TRIGGERS_VOICES = 0x100000,
    UGF_VOICE_MUTE = 0x200000,
};

/// The base of every DSP-side object that can receive messages from the GUI side.
class dsp_msg_target
{
public:
    static constexpr int kPrefetchStages = 3;
    virtual ~dsp_msg_target() = default;
    /// A message from the GUI-to-DSP queue; the stream is bounded to the message body.
    virtual void OnQueueMessage(int32_t msgId, my_input_stream* stream) {}
    /// A message of a batch that comes later (`stage` kPrefetchStages - 1 down to 0, nearer each
    /// time; the receiver's first lines were asked for before): asks the cache for what reading it
    /// will touch, one link further each stage, so that the receivers of a batch do not each wait
    /// for memory in turn (a bank set sends one to every parameter). Reads only what a stage before
    /// asked for. Nothing by default.
    virtual void PrefetchQueueMessage(int32_t msgId, const uint8_t* body, int32_t length, int stage) const {}
    /// For the engine's event store, before the graph opens: raises `largest` to the longest value
    /// this receiver may send into the graph (bytes) and lists the plugs it sends them over.
    /// Nothing by default.
    virtual void ValueRoom(size_t& largest, std::vector<UPlug*>& plugs) const {}
};

class EventProcessor : public dsp_msg_target
{
public:
    EventProcessor();
    ~EventProcessor() override;
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    /// Puts the object back into the master's run list when it was taken out for being idle.
    virtual void Resume();
    /// Produces `sampleFrames` samples from `bufferOffset` in the current sub-block's buffers.
    virtual void RunBlock(int bufferOffset, int sampleFrames) {}
    virtual void OnUiNotify(int32_t code, int32_t value) {}
    /// One due event; the caller frees it afterwards.
    virtual void HandleEvent(KestruneEvent* e) {}
    /// The master's walk, for a module with events whose turn comes next (`stage` 0) or after the
    /// next (1): asks the cache for what handling its first event will touch, one link further at
    /// each stage. Reads only what the stage before asked for (the object's own lines were asked
    /// for a turn before stage 1). Nothing by default.
    virtual void PrefetchEventTurn(int stage) const {}

    /// Takes ownership of `e` (null is ignored) and inserts it by time. With `wake`, an idle object
    /// that is not suspended is resumed first.
    void AddEvent(KestruneEvent* e, bool wake = true);
    /// Calls `function` on the module at `time` (an event of type 21). False when the engine's
    /// event store had no room left even in what it keeps for such calls (reported by the engine).
    bool RunDelayed(ks::SampleTime time, ug_func function);
    /// Keeps only the latest value event for `pin` at or before the current sub-block start.
    void DropDuplicatePinEvents(int32_t pin);
    /// Keeps only the latest event of `type` at or before the current sub-block start.
    void DropDuplicateEventsOfType(int32_t type);
    /// Moves every pending event dated before `time` to `time` (order is kept).
    void RedateEventsBefore(ks::SampleTime time);

    /// Index of the current sample in the current sub-block's buffers.
    int GetBlockPosition() const;

    bool HasEvents() const { return eventsHead_ != nullptr; }
    KestruneEvent* FirstEvent() const { return eventsHead_; }
    int EventCount() const;

    /// Makes an event from the engine's pool (or the heap before an engine exists), carrying the
    /// bytes of `data` followed by those of `data2`. Null when the pool has no room: the loss is
    /// counted and kept, with this object and the pin, for the engine's report.
    KestruneEvent* MakeEvent(ks::SampleTime time, int32_t type, int32_t parm1 = 0, int32_t parm2 = 0,
                             int32_t parm3 = 0, int32_t parm4 = 0, const void* data = nullptr,
                             int32_t size = 0, const void* data2 = nullptr, int32_t size2 = 0);

    /// Attaches the object to an engine; its events then come from that engine's pool.
    void SetMaster(KsAudioMaster* m);
    KsAudioMaster* GetMaster() const { return master; }

    // State shared with the master and the module base.
    int32_t handle = 0;
    uint32_t flags = 0;            // module flag word (UGF_...)
    bool takenOut = false;         // out of the run list because it was idle
    bool inRunList = false;
    EventProcessor* runPrev = nullptr;
    EventProcessor* runNext = nullptr;
    ks::SampleTime sampleClock = 0; // everything before it has been processed
    KsAudioMaster* master = nullptr;
    int32_t sortOrder = -1;        // -1 unsorted, -2 being visited by the sort

protected:
    /// Unlinks `e` from the list (does not free it).
    void UnlinkEvent(KestruneEvent* e);

    KestruneEvent* eventsHead_ = nullptr;
    KestruneEvent* eventsTail_ = nullptr;

private:
    void DropDuplicates(int32_t key, bool byPin);
    /// The last event at or before `time` (null: every event is later), found over the time stamps
    /// from both ends at once: a module woken by its own events while a host's block of MIDI waits
    /// behind them finds its place in as many steps as time stamps lie between, whatever the events.
    KestruneEvent* LastAtOrBefore(ks::SampleTime time, uint64_t& steps) const;
    /// Links `e` right after `after` (at the head when null).
    void LinkAfter(KestruneEvent* after, KestruneEvent* e);
    /// `to` takes the place of `from` as the last event of their time stamp.
    void PassLastOfTime(KestruneEvent* from, KestruneEvent* to);

    // The last event of the earliest time stamp; the last events of the time stamps are linked from
    // here to the list's tail (KestruneEvent::earlierTime, laterTime).
    KestruneEvent* firstTime_ = nullptr;

    std::shared_ptr<ks::EventPool> pool_; // keeps the pool alive while events of it may exist
};
