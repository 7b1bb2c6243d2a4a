/*
 * Turns numbers, texts, blobs and addresses into little-endian bytes and back, whatever the byte
 * order of the machine. The typed writers and readers rest on the Write and Read that each stream
 * class supplies for a queue or for memory. The bounded streams replace what a short source lacks
 * with zeros and set an overrun mark, so a reader can take several fields and check IsOverrun once
 * at the end. Texts and blobs carry an int32 count first.
 */
#include "engine/MessageStream.h"

#include "engine/QueBase.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Texts and blobs arrive in one piece per read; a fixed buffer keeps the reads few without
// allocating per unit.
constexpr int32_t kChunkUnits = 256;
} // namespace

// ---------------------------------------------------------------------------------------------
// my_output_stream

void my_output_stream::WriteInt32(int32_t value)
{
    uint8_t b[4];
    putLe32(b, uint32_t(value));
    Write(b, 4);
}

void my_output_stream::WriteFloat(float value)
{
    // The bit pattern travels, so -0 and infinities survive; 1.0f goes out as the bytes 00 00 80
    // 3F.
    WriteInt32(int32_t(std::bit_cast<uint32_t>(value)));
}

void my_output_stream::WriteDouble(double value)
{
    WriteUInt64(std::bit_cast<uint64_t>(value));
}

void my_output_stream::WriteUInt64(uint64_t bits)
{
    uint8_t b[8];
    putLe32(b, uint32_t(bits));
    putLe32(b + 4, uint32_t(bits >> 32));
    Write(b, 8);
}

void my_output_stream::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void my_output_stream::WriteWString(std::u16string_view text)
{
    // The cap keeps the whole text, 4 + 2n bytes, within an int32.
    const int32_t n = int32_t(std::min<size_t>(text.size(), INT32_MAX / 2 - 4));
    WriteInt32(n);
    uint8_t b[2 * kChunkUnits];
    for (int32_t i = 0; i < n;)
    {
        // 600 units go out as 256, 256 and 88.
        const int32_t m = std::min(kChunkUnits, n - i);
        for (int32_t k = 0; k < m; ++k)
        {
            b[2 * k] = uint8_t(text[size_t(i + k)]);
            b[2 * k + 1] = uint8_t(text[size_t(i + k)] >> 8);
        }
        Write(b, 2 * m);
        i += m;
    }
}

void my_output_stream::WriteBlob(const void* data, int32_t size)
{
    // A negative size is written as an empty blob with count 0.
    size = std::max(size, 0);
    WriteInt32(size);
    if (size > 0) Write(data, size);
}

// ---------------------------------------------------------------------------------------------
// my_input_stream

int32_t my_input_stream::ReadInt32()
{
    uint8_t b[4];
    // The buffer has no initial value, so Read must fill all 4 bytes even when the source is
    // short; the bounded streams do so with zeros.
    Read(b, 4);
    return int32_t(getLe32(b));
}

float my_input_stream::ReadFloat()
{
    return std::bit_cast<float>(uint32_t(ReadInt32()));
}

double my_input_stream::ReadDouble()
{
    return std::bit_cast<double>(ReadUInt64());
}

uint64_t my_input_stream::ReadUInt64()
{
    uint8_t b[8];
    Read(b, 8);
    return uint64_t(getLe32(b)) | uint64_t(getLe32(b + 4)) << 32;
}

uint8_t my_input_stream::ReadByte()
{
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

bool my_input_stream::ReadBool()
{
    return ReadByte() != 0;
}

bool my_input_stream::ReadString(CString& text)
{
    return ReadWString(text.str());
}

bool my_input_stream::ReadWString(std::u16string& text)
{
    text.clear();
    int32_t n = ReadInt32();
    // A missing count also reads as 0, and the overrun mark tells it from a text that is really
    // empty. A negative count fails.
    if (n <= 0) return n == 0 && !IsOverrun();
    // A bounded body cannot hold more than its bytes; an unbounded source is trusted.
    bool whole = true;
    const int32_t left = BytesLeft();
    // A negative BytesLeft means the source has no bound. With 13 bytes left and a count of 10, n
    // becomes 6: those units are still read, but the result is false. The cut comes before the
    // reserve, so a wrong count in a bounded body cannot cause a huge allocation.
    if (left >= 0 && n > left / 2)
    {
        n = left / 2;
        whole = false;
    }
    text.reserve(size_t(n));
    uint8_t b[2 * kChunkUnits];
    for (int32_t i = 0; i < n;)
    {
        const int32_t m = std::min(kChunkUnits, n - i);
        Read(b, 2 * m);
        for (int32_t k = 0; k < m; ++k)
            text.push_back(char16_t(b[2 * k] | b[2 * k + 1] << 8));
        i += m;
    }
    return whole && !IsOverrun();
}

bool my_input_stream::ReadBlob(std::vector<uint8_t>& bytes)
{
    bytes.clear();
    int32_t n = ReadInt32();
    if (n <= 0) return n == 0 && !IsOverrun();
    bool whole = true;
    const int32_t left = BytesLeft();
    if (left >= 0 && n > left)
    {
        n = left;
        whole = false;
    }
    // Sized after the cut, so in a bounded body the blob takes no more than the bytes left.
    bytes.resize(size_t(n));
    Read(bytes.data(), n);
    return whole && !IsOverrun();
}

void my_input_stream::Skip(int32_t count)
{
    uint8_t b[256];
    while (count > 0)
    {
        // The bytes go through Read because that is what moves the position and notes an overrun;
        // 600 take reads of 256, 256 and 88.
        const int32_t n = std::min<int32_t>(count, sizeof b);
        Read(b, n);
        count -= n;
    }
}

// ---------------------------------------------------------------------------------------------
// Queue streams

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase* queue) : queue_(queue) {}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, const char* id)
    : queue_(queue)
{
    if (!id) return; // the writer supplies the whole message
    WriteInt32(handle);
    WriteInt32(ks::fourCharId(id));
}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, int32_t id)
    : queue_(queue)
{
    WriteInt32(handle);
    WriteInt32(id);
}

void my_msg_que_output_stream::Write(const void* data, int32_t count)
{
    if (count > 0) queue_->Write(count, data);
}

void my_msg_que_output_stream::Send()
{
    queue_->Send();
}

int32_t my_msg_que_input_stream::Read(void* destination, int32_t count)
{
    if (count <= 0) return 0;
    // The queue's Read gives no result, so the full count is returned.
    queue_->Read(count, destination);
    return count;
}

namespace ks
{
int32_t BoundedQueInputStream::Read(void* destination, int32_t count)
{
    if (count <= 0) return 0;
    // Reads stop at this stream's own share, so asking for too much does not eat into the next
    // message in the queue.
    const int32_t n = std::min(count, left_);
    if (n > 0)
    {
        queue_->Read(n, destination);
        left_ -= n;
    }
    if (n < count)
    {
        std::memset(static_cast<uint8_t*>(destination) + n, 0, size_t(count - n));
        overrun_ = true;
    }
    return n;
}

int32_t MemoryInputStream::Read(void* destination, int32_t count)
{
    // The words a message is made of, and a bank's fixed part, copied without a call (a batch reads
    // thousands).
    if (count == 4 && left_ >= 4)
    {
        std::memcpy(destination, data_, 4);
        data_ += 4;
        left_ -= 4;
        return 4;
    }
    if (count == 8 && left_ >= 8)
    {
        std::memcpy(destination, data_, 8);
        data_ += 8;
        left_ -= 8;
        return 8;
    }
    if (count == 16 && left_ >= 16)
    {
        std::memcpy(destination, data_, 16);
        data_ += 16;
        left_ -= 16;
        return 16;
    }
    // Other sizes and word reads that come up short end here: 8 bytes asked with 5 left copies 5,
    // zeroes 3, returns 5 and sets the overrun mark.
    if (count <= 0) return 0;
    const int32_t n = std::min(count, left_);
    if (n > 0)
    {
        std::memcpy(destination, data_, size_t(n));
        data_ += n;
        left_ -= n;
    }
    if (n < count)
    {
        std::memset(static_cast<uint8_t*>(destination) + n, 0, size_t(count - n));
        overrun_ = true;
    }
    return n;
}

void writeAddress(my_output_stream& stream, const void* block)
{
    // Two words go out whatever the pointer size, so the body stays 8 bytes; with 32-bit pointers
    // the high word is 0.
    const auto a = uint64_t(reinterpret_cast<uintptr_t>(block));
    stream.WriteInt32(int32_t(uint32_t(a & 0xFFFFFFFFu)));
    stream.WriteInt32(int32_t(uint32_t(a >> 32)));
}

void* readAddress(my_input_stream& stream)
{
    // Without the cast to uint32_t, a low word with its top bit set would sign-extend and fill the
    // high half with ones. Separate statements fix the order of the two reads, which operands of
    // one expression would not.
    const uint64_t low = uint32_t(stream.ReadInt32());
    const uint64_t high = uint32_t(stream.ReadInt32());
    // Half an address must not be used; callers test for null before they free.
    if (stream.IsOverrun()) return nullptr;
    return reinterpret_cast<void*>(uintptr_t(low | (high << 32)));
}

void MemoryOutputStream::Write(const void* data, int32_t count)
{
    // Appending may reallocate, so pointers into the bytes do not outlast a Write.
    if (count > 0)
        bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(data),
                      static_cast<const uint8_t*>(data) + count);
}
} // namespace ks
