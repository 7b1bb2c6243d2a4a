/*
 * Keeps the ring's two positions: Write appends two ints and the bytes, then steps write_ past the
 * filler, and Read hands out pointers into the ring and steps read_ by the same rule. Both
 * positions stay multiples of 4 below size_, so the int helpers can touch four bytes without
 * checking for the end.
 */
#include "engine/TimedMidiBuffer.h"

#include <algorithm>
#include <cstring>

TimedMidiBuffer::TimedMidiBuffer(int32_t size)
{
    size_ = std::max<int32_t>(16, (size + 3) / 4 * 4);
    buffer_.reset(new uint8_t[size_t(size_)]());
}

int32_t TimedMidiBuffer::GetUsedBytes() const
{
    return (write_ - read_ + size_) % size_;
}

void TimedMidiBuffer::PutInt(int32_t value)
{
    const uint32_t v = uint32_t(value);
    uint8_t* p = buffer_.get() + write_;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
    write_ = (write_ + 4) % size_;
}

int32_t TimedMidiBuffer::GetIntAt(int32_t position) const
{
    const uint8_t* p = buffer_.get() + position;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool TimedMidiBuffer::Write(int32_t time, const uint8_t* bytes, int32_t n)
{
    if (n < 0 || (n > 0 && !bytes)) return false;
    // One aligned slot stays free so a full ring never looks empty.
    const int64_t needed = int64_t(8) + n + (4 - n % 4);
    // In a ring of 16 bytes, 12 may be used: a 3-byte message needs 8 + 3 + 1 = 12 and fits, a
    // 4-byte one needs 8 + 4 + 4 = 16 and is refused.
    if (GetUsedBytes() + needed > size_ - 4) return false;
    PutInt(time);
    PutInt(n);
    const int32_t first = std::min(n, size_ - write_);
    std::memcpy(buffer_.get() + write_, bytes, size_t(first));
    if (n > first) std::memcpy(buffer_.get(), bytes + first, size_t(n - first));
    write_ = int32_t((write_ + n + (4 - n % 4)) % size_);
    return true;
}

int32_t TimedMidiBuffer::PeekTime() const
{
    return IsEmpty() ? 0 : GetIntAt(read_);
}

bool TimedMidiBuffer::Read(Record& record)
{
    record = Record{};
    if (IsEmpty()) return false;
    record.time = GetIntAt(read_);
    record.size = GetIntAt((read_ + 4) % size_);
    const int32_t start = (read_ + 8) % size_;
    const int32_t n = record.size;
    record.data1 = buffer_.get() + start;
    record.size1 = std::min(n, size_ - start);
    if (n > record.size1)
    {
        record.data2 = buffer_.get();
        record.size2 = n - record.size1;
    }
    // Must be the step Write took, or the next header is read from the wrong place.
    read_ = (start + n + (4 - n % 4)) % size_;
    return true;
}
