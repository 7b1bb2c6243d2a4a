#pragma once
// Events: everything that happens to a DSP module between two samples.
//
// An event is time-stamped on the engine's sample clock and kept in the time-ordered list of the
// module it is addressed to (EventProcessor). Events come from a per-engine pool so that the audio
// thread allocates nothing; an event belongs to the list that holds it and is freed (with its data)
// by whoever removes it. DSP thread only.

#include "platform/afx/CString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    int32_t reserved = 0;

    // What does not fit in 32 bits on a 64-bit system travels beside the inline field.
    void* pointer = nullptr;   // the Voice of UET_SUSPEND and UET_DEACTIVATE_VOICE
    ug_func function = nullptr; // the member function of a delayed call

    /// The carried data: inline when at most 4 bytes, else the extra data.
    const void* Data() const { return extraData ? extraData : static_cast<const void*>(&parm3); }

    // List links and bookkeeping of the owning list and pool.
    KestruneEvent* prev = nullptr;
    KestruneEvent* next = nullptr;
    ks::EventPool* pool = nullptr;
    uint8_t payloadClass = 0; // 0 none/heap, 1 small pooled, 2 large pooled
    bool applied = false;     // a UET_EVENT_SETPIN whose value is already stored
};

namespace ks
{
/// Fixed-size store of events and their data for one engine. Nothing is allocated after
/// construction: when the store is exhausted, or data is larger than kLargePayload, the event is not
/// made and the drop is counted. Single-threaded (the DSP thread, or the building thread before the
/// engine runs).
class EventPool
{
public:
    static constexpr size_t kSmallPayload = 64;
    static constexpr size_t kLargePayload = 4096;

    struct Limits
    {
        int events = 8192;
        int smallPayloads = 2048;
        int largePayloads = 32;
    };

    EventPool() : EventPool(Limits{}) {}
    explicit EventPool(Limits limits);
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    /// An event carrying `size` bytes of `data` (inline when at most 4); null when it does not fit.
    KestruneEvent* make(SampleTime time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3,
                        int32_t parm4, const void* data = nullptr, int32_t size = 0);
    void release(KestruneEvent* e);

    size_t dropped() const { return dropped_; }
    size_t eventsInUse() const { return eventsInUse_; }

private:
    struct Slab;
    std::vector<KestruneEvent*> freeEvents_;
    std::vector<void*> freeSmall_;
    std::vector<void*> freeLarge_;
    unsigned char* eventStore_ = nullptr;
    unsigned char* smallStore_ = nullptr;
    unsigned char* largeStore_ = nullptr;
    size_t dropped_ = 0;
    size_t eventsInUse_ = 0;
};

/// Makes an event from `pool`, or on the heap when there is no pool (graph building, tests).
/// Data of up to 4 bytes goes inline, longer data is copied. Null when the pool cannot take it.
KestruneEvent* newEvent(EventPool* pool, SampleTime time, int32_t type, int32_t parm1 = 0,
                        int32_t parm2 = 0, int32_t parm3 = 0, int32_t parm4 = 0,
                        const void* data = nullptr, int32_t size = 0);

/// Frees an event and its data, to its pool or the heap.
void deleteEvent(KestruneEvent* e);
} // namespace ks
