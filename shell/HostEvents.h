#pragma once
// The plug-in object's MIDI traffic with the host, kept in storage made once at construction so
// that the audio thread never allocates:
// - HostEventQueue: the host's events from processEvents, copied (system exclusive bytes too) and
//   kept until the next block delivers them. Malformed events (negative counts, null records, null
//   or oversized system exclusive data) are refused; what does not fit is dropped and counted.
// - OutgoingEvents: the events handed to the host after a block, each record whole.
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

class OutgoingEvents
{
public:
    static constexpr int32_t kMaxEvents = 256;
    /// Room for every system exclusive byte one block can bring (the output ring's size).
    static constexpr int32_t kSysexBytes = 4096;

    OutgoingEvents();
    void Clear();
    /// A MIDI event (type 1) with up to 4 message bytes; bytes past a shorter message are 255,
    /// 255, 0. False (dropped, counted) when the list is full.
    bool AddMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t size);
    /// A system exclusive event (type 6) of the bytes of both ranges, copied whole. False (dropped,
    /// counted) when the list or the byte store is full.
    bool AddSysex(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2, int32_t size2);
    int32_t Count() const { return count_; }
    /// The block handed to the host (valid until the next Clear).
    VstEvents* Block() { return reinterpret_cast<VstEvents*>(block_.get()); }
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    VstEvent** Slots() { return reinterpret_cast<VstEvent**>(block_.get() + offsetof(VstEvents, events)); }

    std::unique_ptr<VstMidiEvent[]> midi_;
    std::unique_ptr<VstMidiSysexEvent[]> sysex_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<std::byte[]> block_;
    int32_t count_ = 0;
    int32_t midiUsed_ = 0;
    int32_t sysexUsed_ = 0;
    int32_t bytesUsed_ = 0;
    std::atomic<uint32_t> dropped_{0};
};
} // namespace ks
