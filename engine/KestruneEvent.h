#pragma once
// Events: everything that happens to a DSP module between two samples.
//
// An event is time-stamped on the engine's sample clock and kept in the time-ordered list of the
// module it is addressed to (EventProcessor). Events and their data, of any size, come from a
// per-engine pool so that the audio thread allocates nothing; an event belongs to the list that
// holds it and is freed (with its data) by whoever removes it. DSP thread only.

#include "platform/afx/CString.h"
#include "platform/sys/PrefetchLines.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

class ug_base;

namespace ks
{
/// Sample time on an engine's clock. 64-bit inside the engine so that "never" stays the latest time
/// however long the engine runs; interfaces that exchange 32-bit times convert at their edge.
using SampleTime = int64_t;
inline constexpr SampleTime kTimeNever = INT64_MAX;
} // namespace ks

/// The signal state of a pin, carried by the value events.
enum state_type : int32_t
{
    ST_STOP = 0,   // no signal, or constant since the start
    ST_STATIC = 1, // constant, just changed
    ST_RUN = 2,    // streaming: changes every sample
};

/// "ST_STOP", "ST_STATIC", "ST_RUN", else "GetStatString ERROR".
CString GetStatString(int state);

// Event types of the module base. Modules define further types of their own (10, 14, 15, 22, ...).
enum : int32_t
{
    UET_SUSPEND = 1,
    UET_RUN_FUNCTION = 3,
    UET_IO_FUNC = 4,
    UET_UI_NOTIFY = 5,
    UET_PROG_CHANGE = 6,
    UET_DEACTIVATE_VOICE = 23,
    UET_EVENT_SETPIN = 100,
    UET_EVENT_STREAMING_START = 101,
    UET_EVENT_STREAMING_STOP = 102,
    UET_EVENT_MIDI = 103,
};

namespace ks
{
// Event types without a name of their own in the system.
enum : int32_t
{
    kEventNoteOn = 7,
    kEventNoteOff = 8,
    kEventPolyAftertouch = 11,
    kEventReplayPendingKeys = 19,
    kEventDelayedCall = 21,
    kEventOpened = 104,
};

/// Who sent a MIDI event (UET_EVENT_MIDI). Every module plays them alike: the plug-in's own
/// messages release notes as the musician's All Notes Off does. Only what keeps the musician's
/// controllers (the patch automator: learn, knobs given a controller) tells them apart: a reset
/// the musician never sent is never learnt and moves no knob, and the release that stands for the
/// musician's lost note offs and pedal up moves what those would have moved, and teaches nothing.
enum class MidiSource : int8_t
{
    Played = 0,  ///< the host's events, and whatever a module sends of its own
    PlugIn = 1,  ///< the plug-in itself: All Notes Off at resume
    Release = 2, ///< the plug-in's release after a block that lost the host's events
};

/// Value events (100-102) are ordered by pin within one time stamp and replace each other per pin.
inline bool isValueEvent(int32_t type)
{
    return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP;
}

/// The name of an event type for diagnostics ("UnKnowen" for types without a name).
const char* eventTypeName(int32_t type);

class EventPool;
} // namespace ks

/// A member function of a module called later through a delayed-call event.
typedef void (ug_base::*ug_func)();

/// One event. Plain record; the fields keep the system's meaning:
/// parm1 = pin index or notification code, parm2 = data size or second integer,
/// parm3 = inline data (up to 4 bytes), parm4 = extra integer, extraData = data longer than 4 bytes.
struct KestruneEvent
{
    KestruneEvent(ks::SampleTime time, int32_t type, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                  int32_t p4 = 0, void* extra = nullptr)
        : timeStamp(time), eventType(type), parm1(p1), parm2(p2), parm3(p3), parm4(p4), extraData(extra)
    {
    }

    ks::SampleTime timeStamp;
    int32_t eventType;
    int32_t parm1; // pin index or code
    int32_t parm2; // byte count or value (the key of note events)
    int32_t parm3; // inline data
    int32_t parm4; // extra integer
    void* extraData;
    ks::MidiSource midiSource = ks::MidiSource::Played; // of a UET_EVENT_MIDI

    // What does not fit in 32 bits on a 64-bit system travels beside the inline field.
    void* pointer = nullptr;   // the Voice of UET_SUSPEND and UET_DEACTIVATE_VOICE
    ug_func function = nullptr; // the member function of a delayed call

    /// The carried data: inline when at most 4 bytes, else the extra data.
    const void* Data() const { return extraData ? extraData : static_cast<const void*>(&parm3); }

    // List links and bookkeeping of the owning list and pool.
    KestruneEvent* prev = nullptr;
    KestruneEvent* next = nullptr;
    // The last event of each time stamp in a list is also linked to the last events of the time
    // stamps before and after it, so that a place in a long list is found by its times, not by
    // passing every event (EventProcessor).
    KestruneEvent* earlierTime = nullptr;
    KestruneEvent* laterTime = nullptr;
    ks::EventPool* pool = nullptr;
    int8_t payloadClass = -1; // the pool's data class of extraData, -1 none or heap
    bool applied = false;     // a UET_EVENT_SETPIN whose value is already stored
    bool lastOfTime = false;  // linked by earlierTime and laterTime
};

namespace ks
{
/// The store of events and their data for one engine.
///
/// Event records and data blocks (size classes of 64 bytes doubled up to kLargestPayload) sit on
/// free lists. While the graph is built and opened the store grows on demand, so whatever the
/// design sends when it opens sizes it. Once the engine runs (EnterRealTime) the audio thread only
/// takes from and returns to the free lists and never allocates; Refill, called outside the audio
/// thread (the GUI side's tick), tops each list up when it runs low or ran dry. An event that still
/// finds no room is not made: it is counted, and the first such loss is kept (module, pin, size)
/// for the one report that TakeLoss hands to the caller.
///
/// What the store makes at construction (Limits) is resident at once. Room added later many blocks
/// at a time (kRunBytes or more: for what a design's first blocks send, a block full of host MIDI,
/// system exclusive) is reserved pages (platform/sys/ReservedPages.h), resident only as blocks of
/// it are first used: room kept for a burst costs little until the burst comes. Blocks once used
/// are reused before any new one.
///
/// Threads: make and release on one thread at a time (the audio thread once the engine runs, the
/// building thread before); Refill, Reserve and TakeLoss on any other thread.
class EventPool
{
public:
    static constexpr size_t kSmallPayload = 64;
    static constexpr int kPayloadClasses = 25;
    /// The largest value one event can carry (1 GiB).
    static constexpr size_t kLargestPayload = kSmallPayload << (kPayloadClasses - 1);

    /// What is made at construction: event records, 64-byte data blocks, 4,096-byte ones, and
    /// of every other size up to kReservedPayload (eight times as many below 4,096 bytes), so that
    /// a long text or system exclusive that comes before the first top-up fits. A value finds a
    /// block of a larger size when none of its own is free.
    struct Limits
    {
        int events = 8192;
        int smallPayloads = 2048;
        int largePayloads = 32;
        int otherPayloads = 2;
    };
    static constexpr size_t kReservedPayload = 64 * 1024;
    /// Room added at once of at least this many bytes is reserved pages, used block by block.
    static constexpr size_t kRunBytes = 64 * 1024;

    /// The first event that found no room.
    struct Loss
    {
        int32_t handle = 0;    // the module it was for
        int32_t type = 0;      // its event type; 0 for a message body from the GUI side
        int32_t pin = 0;       // its pin index (value and MIDI events)
        int64_t bytes = 0;     // the data it carried
        uint64_t count = 0;    // events lost in all
    };

    EventPool() : EventPool(Limits{}) {}
    explicit EventPool(Limits limits);
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    /// An event carrying the `size1` bytes of `data1` followed by the `size2` bytes of `data2`
    /// (inline when at most 4 in all); null when there is no room for it (counted).
    KestruneEvent* make(SampleTime time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3,
                        int32_t parm4, const void* data1 = nullptr, int32_t size1 = 0,
                        const void* data2 = nullptr, int32_t size2 = 0);
    /// make() for an event that is not MIDI and carries at most 4 bytes (`size` 0 to 4, `data` not
    /// null when `size` is not 0): a pin's new value, a state. Where a record is free it is taken
    /// without a call (a bank set makes a thousand in a row).
    KestruneEvent* makeSmall(SampleTime time, int32_t type, int32_t parm1, int32_t parm2, const void* data,
                             int32_t size);
    void release(KestruneEvent* e);
    /// A data block of at least `bytes` for a body that travels outside an event, from the same
    /// lists and under the same rules as make; null (counted) when there is none. Its class goes to
    /// `dataClass` for giveData.
    void* takeData(size_t bytes, int8_t& dataClass);
    void giveData(void* block, int8_t dataClass);

    /// Once the graph is open (before the first audio block) the store no longer allocates in make.
    void EnterRealTime() { realTime_.store(true, std::memory_order_release); }
    bool IsRealTime() const { return realTime_.load(std::memory_order_acquire); }

    /// Outside the audio thread: tops up every list that runs low or ran dry. Returns the blocks added.
    size_t Refill();
    /// Outside the audio thread: makes sure at least `count` event records, and `count` blocks
    /// for data of `bytes` (when more than 4), are free.
    void Reserve(size_t bytes, int count);

    /// Event records kept for what ends something: a MIDI message that does not (engine/
    /// TimedMidiOutput.h endsSomething) is refused once no more than `records` are free; every
    /// other event (a module's own delayed call, a note off, a gate's fall) may take them.
    void KeepForEnding(int64_t records) { endingReserve_.store(records, std::memory_order_relaxed); }
    /// The store grows by at most `bytes` from now on, whatever is asked of it (Refill, Reserve).
    void LimitGrowth(size_t bytes);
    /// True once a top-up was cut short by the limit.
    bool LimitReached() const { return limitReached_.load(std::memory_order_relaxed); }
    /// Bytes of every block the store has made.
    size_t AllocatedBytes() const { return allocated_.load(std::memory_order_relaxed); }

    /// The size of the data block that holds `bytes` (0 when larger than kLargestPayload).
    static size_t BlockBytesFor(size_t bytes)
    {
        const int c = classFor(bytes);
        return c < 0 ? 0 : kSmallPayload << c;
    }

    /// Keeps the first loss's place; the events that make returned null for are already counted.
    void NoteLoss(int32_t handle, int32_t type, int32_t pin, int64_t bytes);
    /// The first loss since construction, once: true the first time a loss is there to report.
    bool TakeLoss(Loss& loss);

    size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    size_t eventsInUse() const { return size_t(lists_[kEventList].inUse.load(std::memory_order_relaxed)); }

private:
    static constexpr int kEventList = 0; // list 0 holds event records, list 1 + c data of class c
    static constexpr int kLists = 1 + kPayloadClasses;

    struct FreeNode
    {
        FreeNode* next;
    };
    /// Reserved pages not used yet, handed out block by block from `begin`.
    struct Run
    {
        char* begin;
        char* end;
        Run* next;
    };
    struct List
    {
        FreeNode* head = nullptr;              // the using thread's own
        std::atomic<FreeNode*> incoming{nullptr}; // pushed by Refill, taken whole by the using thread
        char* runNext = nullptr;                  // the using thread's own: the run it uses ...
        char* runEnd = nullptr;
        Run* runs = nullptr;                     // ... and those it took, not begun yet
        std::atomic<Run*> incomingRuns{nullptr}; // pushed by add, taken whole by the using thread
        // Free blocks, counting incoming, are added - inUse: the using thread then only stores inUse
        // (no locked add where it takes or gives a block, which would also wait for every store before it).
        std::atomic<int64_t> added{0};         // every block handed to the list
        std::atomic<int64_t> inUse{0};
        std::atomic<int64_t> peak{0};
        std::atomic<int64_t> wanted{0};        // takes that found the list empty
        int64_t reserve = 0;                   // spare kept at least (the construction's amount)
    };

    static int64_t freeBlocks(const List& l)
    {
        return l.added.load(std::memory_order_relaxed) - l.inUse.load(std::memory_order_relaxed);
    }
    /// The using thread's count of a block taken from `l`.
    static void countTaken(List& l)
    {
        const int64_t used = l.inUse.load(std::memory_order_relaxed) + 1;
        l.inUse.store(used, std::memory_order_relaxed);
        if (used > l.peak.load(std::memory_order_relaxed)) l.peak.store(used, std::memory_order_relaxed);
    }
    /// The head of the list's own free blocks (not null); the one after it is asked for, to be
    /// written: taking it would otherwise wait for its memory to learn the one after it.
    template <size_t kBytes> static void* popHead(List& l)
    {
        FreeNode* node = l.head;
        l.head = node->next;
        if (l.head) ks::prefetchSpan<kBytes, true>(l.head);
        return node;
    }
    static size_t blockBytes(int list);
    /// The data class for `bytes` (> 4), -1 when larger than kLargestPayload.
    static int classFor(size_t bytes);
    void* take(int list, bool countWanted);
    /// A block of class `c` or, when none is free, of one of the next larger classes (its class
    /// in lastClass_).
    void* takeClass(int c);
    static constexpr int kFallbackClasses = 6;
    void give(int list, void* block)
    {
        List& l = lists_[list];
        auto* node = static_cast<FreeNode*>(block);
        node->next = l.head;
        l.head = node;
        l.inUse.store(l.inUse.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    /// A block of a run of reserved pages, or null when the list has none left (the using thread).
    void* takeFromRun(List& l, size_t bytes);
    /// Allocates `count` blocks for `list` and hands them over (any thread but the using one):
    /// reserved pages when they take kRunBytes or more, unless `resident`.
    void add(int list, int64_t count, bool resident = false);

    List lists_[kLists];
    std::mutex ownedLock_;
    std::vector<void*> owned_; // every block made alone, freed with the store
    struct Reserved
    {
        void* pages;
        size_t bytes;
        Run* run;
    };
    std::vector<Reserved> reserved_; // every run of reserved pages, released with the store
    std::atomic<bool> realTime_{false};
    std::atomic<size_t> dropped_{0};
    std::atomic<int64_t> endingReserve_{0};
    std::atomic<size_t> allocated_{0};
    std::atomic<size_t> growthLimit_{SIZE_MAX};
    std::atomic<bool> limitReached_{false};
    std::atomic<bool> lossClaimed_{false}; // the first loss is being written
    std::atomic<bool> lossReady_{false};   // ... and may be read
    std::atomic<bool> lossReported_{false};
    Loss loss_;
    int lastClass_ = -1; // the using thread's own
};

/// Makes an event from `pool`, or on the heap when there is no pool (graph building, tests).
/// Data of up to 4 bytes goes inline, longer data is copied (two pieces laid end to end). Null when
/// the pool cannot take it.
KestruneEvent* newEvent(EventPool* pool, SampleTime time, int32_t type, int32_t parm1 = 0,
                        int32_t parm2 = 0, int32_t parm3 = 0, int32_t parm4 = 0,
                        const void* data = nullptr, int32_t size = 0, const void* data2 = nullptr,
                        int32_t size2 = 0);

/// Frees an event made on the heap (no pool) and its data.
void deleteHeapEvent(KestruneEvent* e);

/// Frees an event and its data, to its pool or the heap.
inline void deleteEvent(KestruneEvent* e)
{
    if (!e) return;
    if (e->pool)
        e->pool->release(e);
    else
        deleteHeapEvent(e);
}

inline void EventPool::release(KestruneEvent* e)
{
    if (e->payloadClass >= 0) give(1 + e->payloadClass, e->extraData);
    e->~KestruneEvent();
    give(kEventList, e);
}

inline KestruneEvent* EventPool::makeSmall(SampleTime time, int32_t type, int32_t parm1, int32_t parm2,
                                           const void* data, int32_t size)
{
    List& l = lists_[kEventList];
    void* slot = l.head ? popHead<sizeof(KestruneEvent)>(l) : nullptr;
    if (slot)
        countTaken(l);
    else if (!(slot = take(kEventList, true)))
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    auto* e = new (slot) KestruneEvent(time, type, parm1, parm2, 0, 0, nullptr);
    if (size == 4)
        std::memcpy(&e->parm3, data, 4);
    else if (size > 0)
        std::memcpy(&e->parm3, data, size_t(size));
    e->pool = this;
    return e;
}
} // namespace ks
