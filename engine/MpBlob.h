#pragma once
// MpBlob: a value of raw bytes (the data type "blob"), carried by pins, parameters and events; and
// the comparison of the 16-byte interface and class ids that pins, parameters and module hosts share.
//
// Owns its bytes: an int32 size and a heap block of exactly that many bytes, or no block when the
// size is 0. Setting a value of the same size reuses the block. Plain value semantics; not shared
// between threads without the owner's own hand-over.

#include "platform/gmpi/Gmpi.h"

#include <cstdint>
#include <cstring>
#include <utility>

class MpBlob
{
public:
    MpBlob() = default;
    MpBlob(const MpBlob& other) { SetValue(other.size_, other.data_); }
    MpBlob(MpBlob&& other) noexcept
        : size_(std::exchange(other.size_, 0)), data_(std::exchange(other.data_, nullptr))
    {
    }
    MpBlob& operator=(const MpBlob& other)
    {
        Assign(other);
        return *this;
    }
    MpBlob& operator=(MpBlob&& other) noexcept
    {
        if (this != &other)
        {
            delete[] data_;
            size_ = std::exchange(other.size_, 0);
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    ~MpBlob() { delete[] data_; }

    /// Copies `size` bytes; a new block only when the size changes. A size of 0 or less empties the
    /// blob; null bytes with a positive size give that many zero bytes.
    void SetValue(int32_t size, const void* bytes)
    {
        if (size < 0) size = 0;
        uint8_t* block = data_;
        if (size != size_) block = size > 0 ? new uint8_t[size_t(size)] : nullptr;
        if (size > 0)
        {
            // The bytes may be part of our own block, so the old block goes only after the copy.
            if (bytes)
                std::memmove(block, bytes, size_t(size));
            else
                std::memset(block, 0, size_t(size));
        }
        if (block != data_)
        {
            delete[] data_;
            data_ = block;
            size_ = size;
        }
    }
    void Assign(const MpBlob& other) { SetValue(other.size_, other.data_); }

    int32_t GetSize() const { return size_; }
    /// Null when the blob is empty.
    const uint8_t* GetData() const { return data_; }
    uint8_t* GetData() { return data_; }

    /// True when the sizes differ or any byte differs; two empty blobs never differ.
    bool Differs(const MpBlob& other) const
    {
        if (size_ != other.size_) return true;
        return size_ > 0 && std::memcmp(data_, other.data_, size_t(size_)) != 0;
    }
    friend bool operator==(const MpBlob& a, const MpBlob& b) { return !a.Differs(b); }

private:
    int32_t size_ = 0;
    uint8_t* data_ = nullptr;
};

/// Compares two ids part by part and answers at the first difference: the 32-bit words (their
/// difference, wrapping as 32-bit integers), then the first and the second 16-bit words (their
/// difference), then the eight bytes in order (-1 or 1 by the first differing byte, unsigned); 0 when
/// they are equal. Only "0 or not" means anything: the order it gives is not a sorting order (the
/// wrapping difference is not transitive).
inline int CompareGuid(const gmpi::MpGuid& a, const gmpi::MpGuid& b)
{
    if (a.data1 != b.data1) return int(int32_t(a.data1 - b.data1));
    if (a.data2 != b.data2) return int(a.data2) - int(b.data2);
    if (a.data3 != b.data3) return int(a.data3) - int(b.data3);
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i] ? -1 : 1;
    return 0;
}

inline bool IsGuidEqual(const gmpi::MpGuid& a, const gmpi::MpGuid& b)
{
    return CompareGuid(a, b) == 0;
}
