#pragma once
// The plug-in object's MIDI traffic with the host, kept in storage made once at construction so
// that the audio thread never allocates:
// - HostEventQueue: the host's events from processEvents, copied (system exclusive bytes too) and
//   kept until the next block delivers them. Malformed events (negative counts, null records, null
//   or oversized system exclusive data) are refused; what does not fit is dropped and counted.
// The events handed to the host after a block are a VstEventList (platform/vst2).
// Audio thread only.

#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ks
{
class HostEventQueue
{
public:
    static constexpr int32_t kMaxEvents = 1024;
    static constexpr int32_t kSysexBytes = 64 * 1024;
    /// The largest system exclusive message the engine can carry as one event.
    static constexpr int32_t kMaxSysex = 4096;

    struct Event
    {
        int32_t type = 0;        // 1 MIDI, 6 system exclusive
        int32_t deltaFrames = 0; // at least 0
        uint8_t midi[3] = {};
        int32_t sysexOffset = 0;
        int32_t sysexSize = 0;
    };

    HostEventQueue();
    /// Copies the host's events after those already kept. Negative delta frames are stored as 0
    /// (and written back to the host's record). Returns the number of events kept.
    int32_t Add(VstEvents* events);
    void Clear()
    {
        count_ = 0;
        sysexUsed_ = 0;
    }
    int32_t Count() const { return count_; }
    const Event& At(int32_t i) const { return events_[size_t(i)]; }
    const uint8_t* SysexBytes(const Event& e) const { return sysex_.get() + e.sysexOffset; }
    /// Events refused or dropped since construction.
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void Drop() { dropped_.fetch_add(1, std::memory_order_relaxed); }

    std::unique_ptr<Event[]> events_;
    std::unique_ptr<uint8_t[]> sysex_;
    int32_t count_ = 0;
    int32_t sysexUsed_ = 0;
    std::atomic<uint32_t> dropped_{0};
};
} // namespace ks
