#pragma once
// TimedMidiBuffer: a byte ring of time-stamped MIDI messages, filled by the host-output module
// during a block and emptied by the plug-in object after it, both on the audio thread. Preallocated;
// never allocates after construction.
//
// A record: int32 time, int32 byte count n, the n bytes, then 4 - (n mod 4) filler bytes so every
// record starts on a multiple of 4. Each int32 field sits whole (never split by the ring's end);
// the bytes may wrap to the start. A record that does not fit is refused, never overwrites.

#include "engine/KestruneEvent.h"

#include <cstdint>
#include <memory>

class TimedMidiBuffer
{
public:
    /// One record as read: the bytes as one range, or two when they wrap (the second from the start
    /// of the buffer). Valid until the next Write.
    struct Record
    {
        int32_t time = 0;
        int32_t size = 0;
        const uint8_t* data1 = nullptr;
        int32_t size1 = 0;
        const uint8_t* data2 = nullptr;
        int32_t size2 = 0;
    };

    /// `size` bytes, rounded up to a multiple of 4 (at least 16).
    explicit TimedMidiBuffer(int32_t size);

    /// Bytes a record of `n` MIDI bytes takes in the ring.
    static constexpr int32_t RecordBytes(int32_t n) { return 8 + n + (4 - n % 4); }

    /// Appends one record; false (nothing written) when it does not fit: the caller counts it.
    bool Write(int32_t time, const uint8_t* bytes, int32_t n);
    /// The next record's time, 0 when empty.
    int32_t PeekTime() const;
    /// Takes the next record; an empty ring gives time 0 and size 0. Returns false when empty.
    bool Read(Record& record);
    bool IsEmpty() const { return read_ == write_; }
    /// Bytes the unread records take.
    int32_t GetUsedBytes() const;
    int32_t GetSize() const { return size_; }
    void Reset() { read_ = write_ = 0; }

private:
    void PutInt(int32_t value);
    int32_t GetIntAt(int32_t position) const;

    std::unique_ptr<uint8_t[]> buffer_;
    int32_t read_ = 0;
    int32_t write_ = 0;
    int32_t size_ = 0;
};

namespace ks
{
/// A 32-bit time of the ring read back as the 64-bit time nearest to `near`, so that the engine's
/// clock may pass 2^31 samples without records turning into the far past or future.
inline SampleTime widenRingTime(int32_t stored, SampleTime near)
{
    return near + int32_t(uint32_t(stored) - uint32_t(uint64_t(near)));
}

/// Takes, in order, the records of `ring` due before `start + frames` and hands each to
/// `take(delta, record)`, delta being its time less `start` and at least 0 (a late record goes at
/// the start). Returns the records taken.
template <class Take>
int32_t takeDueRecords(TimedMidiBuffer& ring, SampleTime start, int32_t frames, Take&& take)
{
    int32_t taken = 0;
    TimedMidiBuffer::Record record;
    while (!ring.IsEmpty())
    {
        const SampleTime delta = widenRingTime(ring.PeekTime(), start) - start;
        if (delta >= frames) break;
        ring.Read(record);
        take(delta > 0 ? int32_t(delta) : 0, record);
        ++taken;
    }
    return taken;
}
} // namespace ks
