#pragma once
// Messages between the GUI side and the DSP side: the 12-byte header, the byte streams that
// senders write bodies into and receivers read them from, and the body encodings.
//
// Every message is {int32 handle, int32 four-character id, int32 body length} followed by exactly
// that many body bytes. Bodies are little-endian, field by field, no alignment: int32, float,
// double, one byte for a bool, texts as an int32 count of UTF-16 units followed by the units (no
// terminator), blobs as an int32 byte count followed by the bytes. A stream serves one thread for
// one message.

#include "platform/afx/CString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class InterThreadQueBase;

namespace ks
{
/// Packs a message id: ((c0 * 256 + c1) * 256 + c2) * 256 + c3, the characters taken as signed
/// bytes, missing characters 0 ("ppc" is 0x70706300).
constexpr int32_t fourCharId(std::string_view text)
{
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const int32_t c = i < text.size() ? int32_t(static_cast<signed char>(text[i])) : 0;
        id = id * 256u + uint32_t(c);
    }
    return int32_t(id);
}

/// Body bytes of a counted text of `characters` UTF-16 units.
constexpr int32_t textBodyBytes(int32_t characters)
{
    return 4 + 2 * characters;
}

/// The address every side gives to itself: the engine master (GUI-to-DSP queue) or the
/// application (DSP-to-GUI queue).
inline constexpr int32_t kHandleMasterOrApp = -4;
} // namespace ks

/// The header in front of every message body.
struct QueMessageHeader
{
    int32_t handle = 0;
    int32_t id = 0;
    int32_t length = 0;
    static constexpr int32_t kBytes = 12;
};

/// A byte sink with the body encodings on top.
class my_output_stream
{
public:
    virtual ~my_output_stream() = default;
    virtual void Write(const void* data, int32_t count) = 0;

    void WriteInt32(int32_t value);
    void WriteInt(int32_t value) { WriteInt32(value); }
    void WriteFloat(float value);
    void WriteDouble(double value);
    /// Eight bytes, the low half first.
    void WriteUInt64(uint64_t value);
    /// One byte, 0 or 1.
    void WriteBool(bool value);
    void WriteByte(uint8_t value) { Write(&value, 1); }
    /// int32 count, then the UTF-16 units.
    void WriteCString(const CString& text) { WriteWString(text.view()); }
    void WriteWString(std::u16string_view text);
    /// int32 byte count, then the bytes.
    void WriteBlob(const void* data, int32_t size);
};

/// A byte source with the body decodings on top. A bounded source (a message body) never reads
/// past its end: what is asked beyond it comes back as zero bytes, and `IsOverrun` tells so.
class my_input_stream
{
public:
    virtual ~my_input_stream() = default;
    /// Fills `count` bytes; returns how many came from the source (the rest are zero).
    virtual int32_t Read(void* destination, int32_t count) = 0;
    /// Bytes left in a bounded source, -1 when the source does not know.
    virtual int32_t BytesLeft() const { return -1; }
    virtual bool IsOverrun() const { return false; }

    int32_t ReadInt32();
    float ReadFloat();
    double ReadDouble();
    uint64_t ReadUInt64();
    bool ReadBool();
    uint8_t ReadByte();
    /// A counted UTF-16 text. A negative count gives an empty text, a count beyond a bounded body
    /// is cut to what the body holds; both answer false.
    bool ReadString(CString& text);
    bool ReadWString(std::u16string& text);
    /// A counted blob, with the same limits as texts.
    bool ReadBlob(std::vector<uint8_t>& bytes);
    /// Drops `count` bytes.
    void Skip(int32_t count);
};

/// Writes one message into a queue: the constructor writes the handle and the id (when an id is
/// given), the sender writes the int32 body length and the body, `Send` publishes the message.
/// Without an id (or with a null id text) nothing is written first: for clients that write whole
/// messages themselves.
class my_msg_que_output_stream : public my_output_stream
{
public:
    explicit my_msg_que_output_stream(InterThreadQueBase* queue);
    my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, const char* id);
    my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, int32_t id);

    void Write(const void* data, int32_t count) override;
    void Send();

private:
    InterThreadQueBase* queue_;
};

/// Reads straight from a queue (the caller knows the bytes are there).
class my_msg_que_input_stream : public my_input_stream
{
public:
    explicit my_msg_que_input_stream(InterThreadQueBase* queue) : queue_(queue) {}
    int32_t Read(void* destination, int32_t count) override;

private:
    InterThreadQueBase* queue_;
};

namespace ks
{
/// A message body: reads at most `length` bytes from the queue, zero bytes past the end. The
/// queue's reader skips what the receiver left (`BytesLeft`).
class BoundedQueInputStream : public my_input_stream
{
public:
    BoundedQueInputStream(InterThreadQueBase* queue, int32_t length) : queue_(queue), left_(length) {}
    int32_t Read(void* destination, int32_t count) override;
    int32_t BytesLeft() const override { return left_; }
    bool IsOverrun() const override { return overrun_; }

private:
    InterThreadQueBase* queue_;
    int32_t left_;
    bool overrun_ = false;
};

/// The address of a block handed from one side to the other, as a message body holds it: two int32,
/// the low half first. Null when the body ends before it.
void writeAddress(my_output_stream& stream, const void* block);
void* readAddress(my_input_stream& stream);

/// A body held in memory (tests, and receivers that forward a body).
class MemoryInputStream : public my_input_stream
{
public:
    MemoryInputStream(const void* data, int32_t size) : data_(static_cast<const uint8_t*>(data)), left_(size)
    {
    }
    int32_t Read(void* destination, int32_t count) override;
    int32_t BytesLeft() const override { return left_; }
    bool IsOverrun() const override { return overrun_; }
    /// The bytes not read yet.
    const uint8_t* Unread() const { return data_; }

private:
    const uint8_t* data_;
    int32_t left_;
    bool overrun_ = false;
};

/// Collects written bytes in memory (tests, and senders that must measure a body first).
class MemoryOutputStream : public my_output_stream
{
public:
    void Write(const void* data, int32_t count) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};
} // namespace ks
