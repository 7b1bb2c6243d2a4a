#pragma once
// EventProcessor: an object with a time-ordered event list, a place in the master's run list and a
// position on the engine's sample clock. The base of every DSP module and of the engine master.
//
// DSP thread only (and the building thread while the engine is stopped).

#include "engine/BuildArena.h"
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
    KS_BUILD_ARENA_ALLOCATION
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

    /// Takes ownership of `e` (null is ignored) and inserts it by time. With `wake`, an idle object
    /// that is not suspended is resumed first.
    void AddEvent(KestruneEvent* e, bool wake = true)
    {
        if (!e) return;
        // Nearly every event comes after those held, at a time of its own (a slider's new value, a
        // state): it ends the list, with nothing to search or to replace.
        KestruneEvent* const tail = eventsTail_;
        if (!tail || tail->timeStamp < e->timeStamp) [[likely]]
        {
            e->prev = tail;
            e->next = nullptr;
            e->earlierTime = tail; // the last of its time stamp
            e->laterTime = nullptr;
            e->lastOfTime = true;
            if (tail)
            {
                tail->next = e;
                tail->laterTime = e;
            }
            else
            {
                eventsHead_ = e;
                firstTime_ = e;
            }
            eventsTail_ = e;
        }
        else
        {
            InsertEvent(e);
        }
        if (wake && takenOut && (flags & UGF_SUSPENDED) == 0)
            Resume();
    }
    /// Calls `function` on the module at `time` (an event of type 21). False when the engine's
    /// event store had no room left even in what it keeps for such calls (reported by the engine).
    bool RunDelayed(ks::SampleTime time, ug_func function);
    /// Keeps only the latest value event for `pin` at or before the current sub-block start.
    void DropDuplicatePinEvents(int32_t pin);
    /// Keeps only the latest event of `type` at or before the current sub-block start.
    void DropDuplicateEventsOfType(int32_t type);
    /// Moves every pending event dated before `time` to `time` (order is kept).
    void RedateEventsBefore(ks::SampleTime time)
    {
        if (eventsHead_ && eventsHead_->timeStamp < time) RedateEarlierEvents(time);
    }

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

    /// MakeEvent for an event that is not MIDI carrying at most 4 bytes (`size` 0 to 4, `data` not
    /// null when `size` is not 0; parm2 is `size`): a pin's value or state, made without a call
    /// where the pool has a record free.
    KestruneEvent* MakeSmallEvent(ks::SampleTime time, int32_t type, int32_t parm1, const void* data = nullptr,
                                  int32_t size = 0)
    {
        ks::EventPool* const pool = pool_.get();
        if (!pool) [[unlikely]]
            return MakeEvent(time, type, parm1, size, 0, 0, data, size);
        KestruneEvent* e = pool->makeSmall(time, type, parm1, size, data, size);
        if (!e) pool->NoteLoss(handle, type, parm1, size);
        return e;
    }

    /// Attaches the object to an engine; its events then come from that engine's pool.
    void SetMaster(KsAudioMaster* m);
    KsAudioMaster* GetMaster() const { return master; }

    // State shared with the master and the module base.
    int32_t handle = 0;
    uint32_t flags = 0;            // module flag word (UGF_...)
    bool takenOut = false;         // out of the run list because it was idle
    bool inRunList = false;
    bool isModule = false;         // a ug_base: the master's walk looks ahead into its events
    EventProcessor* runPrev = nullptr;
    EventProcessor* runNext = nullptr;
    ks::SampleTime sampleClock = 0; // everything before it has been processed
    KsAudioMaster* master = nullptr;
    int32_t sortOrder = -1;        // -1 unsorted, -2 being visited by the sort

protected:
    /// Unlinks `e` from the list (does not free it).
    void UnlinkEvent(KestruneEvent* e);
    /// Takes `e`, the only event of its time stamp, out of the list of time stamps.
    void UnlinkOnlyOfTime(KestruneEvent* e)
    {
        if (e->earlierTime)
            e->earlierTime->laterTime = e->laterTime;
        else
            firstTime_ = e->laterTime;
        if (e->laterTime) e->laterTime->earlierTime = e->earlierTime;
        e->earlierTime = e->laterTime = nullptr;
        e->lastOfTime = false;
    }
    /// UnlinkEvent of the first event (the list is not empty): the block runner takes its events
    /// from the front.
    KestruneEvent* UnlinkFirstEvent()
    {
        KestruneEvent* const e = eventsHead_;
        // Nothing is before it: the last of its time stamp is the only one.
        if (e->lastOfTime) UnlinkOnlyOfTime(e);
        eventsHead_ = e->next;
        if (e->next)
            e->next->prev = nullptr;
        else
            eventsTail_ = nullptr;
        e->next = nullptr;
        return e;
    }

    KestruneEvent* eventsHead_ = nullptr;
    KestruneEvent* eventsTail_ = nullptr;

private:
    /// RedateEventsBefore where the first event is dated before `time`.
    void RedateEarlierEvents(ks::SampleTime time);
    /// AddEvent's place for `e` at or before the list's last time stamp.
    void InsertEvent(KestruneEvent* e);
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
