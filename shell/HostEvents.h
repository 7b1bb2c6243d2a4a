#pragma once
// The plug-in object's MIDI traffic with the host:
// - HostEventQueue: the host's events from processEvents, copied there into the plug-in's own
//   memory (the host may free or reuse its lists as soon as the call returns) and delivered by the
//   next block. The room is made off the audio thread when the engine starts, sized from the block
//   size: `events` records and `sysexBytes` bytes of system exclusive a block, whatever the timing
//   of the host's calls. Records and bytes are reserved pages, resident only as far as the largest
//   block so far has filled them: a large room costs address space at rest, not memory. What does
//   not fit is lost and counted, except what ends something (a note off, an all-notes-off, a
//   pedal's release): the last eighth of the records is kept for those. Without address space for
//   the records every event is lost and counted, as when they are full.
//   Malformed events (null records, null or empty system exclusive data) are refused and counted;
//   negative delta frames are stored back as 0 in the host's records.
// The events handed to the host after a block are a VstEventList (platform/vst2).
// processEvents and the block: audio thread; Prepare: the GUI side, no block or processEvents
// running (the caller makes sure); the counters may be read from any thread.

#include "platform/sys/ReservedPages.h"
#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ks
{
class HostEventQueue
{
public:
    /// Records and system-exclusive bytes kept for `blockSize` frames (0 records: no MIDI input).
    static int32_t EventsFor(int32_t blockSize);
    static size_t SysexBytesFor(int32_t blockSize);

    /// Makes the room (the events kept are forgotten). Off the audio thread.
    void Prepare(int32_t events, size_t sysexBytes);
    int32_t Capacity() const { return capacity_; }
    size_t SysexCapacity() const { return bytes_.size(); }

    /// Copies the host's events. Negative delta frames are stored as 0 in the host's records.
    /// Returns the number of events kept.
    int32_t Add(VstEvents* events);
    void Clear()
    {
        count_ = 0;
        used_ = 0;
        blockLoss_ = 0;
        endingLost_ = false;
        lastDelta_ = 0;
    }
    /// True when a message that ends something found no room in this block.
    bool EndingLost() const { return endingLost_; }
    /// The latest delta frames of the events kept for this block (0: none); what was lost plays
    /// nowhere. A host may hand events past the end of the block they come with.
    int32_t LastDelta() const { return lastDelta_; }
    /// Calls `midi(deltaFrames, bytes)` (3 bytes) and `sysex(deltaFrames, bytes, size)` for each kept
    /// event in order.
    template <class Midi, class Sysex> void Deliver(Midi&& midi, Sysex&& sysex) const
    {
        for (int32_t i = 0; i < count_; ++i)
        {
            const Record& r = Records()[i];
            if (r.size < 0)
                midi(r.delta, r.midi);
            else
                sysex(r.delta, static_cast<const uint8_t*>(bytes_.get()) + r.offset, r.size);
        }
    }
    int32_t Count() const { return count_; }

    /// Events refused as malformed since construction.
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    /// Events lost since construction for want of room.
    uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }
    /// The events lost by the first block that lost any (0: none yet), and whether system
    /// exclusive bytes (rather than records) ran out first.
    uint32_t FirstLoss() const { return firstLoss_.load(std::memory_order_acquire); }
    bool FirstLossWasSysex() const { return firstLossSysex_.load(std::memory_order_relaxed); }
    /// Closes the current block's count of lost events (its first loss is kept for the report).
    void EndBlock();

private:
    struct Record
    {
        int32_t delta;
        int32_t size;    // -1: a short message in `midi`; else system exclusive of `size` bytes
        uint32_t offset; // of the bytes in bytes_
        uint8_t midi[4];
    };
    /// A MIDI event, or a system exclusive event with bytes.
    static bool Usable(const VstEvent* e);
    void Lose(bool sysex);
    Record* Records() const { return static_cast<Record*>(records_.get()); }

    ReservedPages records_; // capacity_ records, resident only as far as blocks have filled them
    int32_t capacity_ = 0;
    bool takesMidi_ = false; // room was asked for: the design reads the host's MIDI
    ReservedPages bytes_; // resident only as far as system exclusive has filled it
    int32_t count_ = 0;
    size_t used_ = 0;
    uint32_t blockLoss_ = 0;
    bool blockLossSysex_ = false;
    bool endingLost_ = false;
    int32_t lastDelta_ = 0;
    std::atomic<uint32_t> dropped_{0};
    std::atomic<uint64_t> lost_{0};
    std::atomic<uint32_t> firstLoss_{0};
    std::atomic<bool> firstLossSysex_{false};
};
} // namespace ks
