#pragma once
// Patch storage: the value of one parameter for one voice, in every patch (program).
//
// One slot per patch, each a byte string, plus one dirty bit per patch with which the DSP side marks
// values still to be reported to the GUI side, and the stamp of the change that put each patch's value
// there (patch/ChangeOrder.h; 0 for a value no change has touched since it was made). `Set` answers whether
// the stored value changed, so that unchanged writes are not passed on. Fixed-size value types (float, int,
// bool, enumeration) keep all patches in one buffer; variable-size types (text, blob) keep one heap block per
// patch.
//
// Threads: used by the thread of the owning parameter only (GUI thread for the document side, audio
// thread for the DSP twin). PatchStorageFixedSize's Set, GetData, SetDirty and a Resize to the same
// count allocate nothing; PatchStorageVariableSize allocates on every Set.
//
// Bounds: a patch outside 0..count-1 is never stored nor read: Set reports no change, GetData gives
// null and GetSize 0 (the fixed size for a fixed-size storage). A write shorter than a fixed-size
// storage's value size is refused rather than read past the caller's bytes.

#include "patch/ChangeOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

class PatchStorageBase
{
public:
    explicit PatchStorageBase(int32_t patchCount);
    virtual ~PatchStorageBase();
    PatchStorageBase(const PatchStorageBase&) = delete;
    PatchStorageBase& operator=(const PatchStorageBase&) = delete;

    /// Stores the value of a patch; true when the stored value changed.
    virtual bool Set(const void* data, int32_t size, int32_t patch) = 0;
    /// Byte size of a patch's value.
    virtual int32_t GetSize(int32_t patch) const = 0;
    /// The bytes of a patch's value, owned by the storage and valid until the next Set or Resize.
    virtual const void* GetData(int32_t patch) const = 0;
    /// Without a call: every storage keeps a stamp per patch (a twin asks at every value it sends).
    int32_t GetPatchCount() const { return int32_t(stamps_.size()); }
    /// Base: the dirty bits follow the count (existing bits kept, new ones clear); the storages then
    /// resize their slots.
    virtual void Resize(int32_t patchCount);

    void SetDirty(int32_t patch, bool flag);
    bool IsDirty(int32_t patch) const;
    /// The patches whose dirty bit is set.
    int32_t DirtyCount() const { return dirtyCount_; }
    /// Calls `each(patch)` for each dirty patch, lowest first, and walks no further than the last.
    template <typename Each> void ForEachDirty(Each each) const
    {
        for (int32_t patch = 0, left = dirtyCount_; left > 0 && size_t(patch) < dirty_.size(); ++patch)
        {
            if (!dirty_[size_t(patch)]) continue;
            --left;
            each(patch);
        }
    }
    /// The stamp of the change that stored the patch's value; 0 outside the storage.
    ks::ChangeStamp GetStamp(int32_t patch) const;
    void SetStamp(int32_t patch, ks::ChangeStamp stamp);
    /// No patch holds a value of a change later than this (every stamp set so far, at most).
    ks::ChangeStamp GetNewestStamp() const { return newest_; }
    /// The value, stamp and dirty bit of `patch` trade places with those of `other` (a storage of the
    /// same kind and value size). Allocates nothing; false, nothing traded, when the two differ or
    /// the patch lies outside either.
    bool ExchangePatch(PatchStorageBase& other, int32_t patch);
    /// The dirty bits become those of `other` (of the same patch count: no allocation); neither
    /// storage's bits are read when both have none set.
    void TakeDirtyBits(const PatchStorageBase& other);
    /// Patches `first` to `last` (within the storage) take the stamp.
    void SetStamps(int32_t first, int32_t last, ks::ChangeStamp stamp);
    /// Asks the cache for every patch's value and stamp, to be written (a copy into every program).
    void PrefetchForWriting() const;

protected:
    /// The storages' own part of ExchangePatch: the value alone.
    virtual bool exchangeValue(PatchStorageBase& other, int32_t patch) = 0;
    /// The storages' own part of PrefetchForWriting: where the values live. Nothing by default.
    virtual void prefetchValues() const {}

private:
    std::vector<bool> dirty_;
    int32_t dirtyCount_ = 0; // the bits set: a storage with none is not walked for them
    std::vector<ks::ChangeStamp> stamps_;
    ks::ChangeStamp newest_ = 0;
};

/// All patches in one buffer of count x value size bytes (zeroed until written).
class PatchStorageFixedSize final : public PatchStorageBase
{
public:
    PatchStorageFixedSize(int32_t patchCount, int32_t valueSize);

    /// Compares and copies the fixed number of bytes (extra bytes of a longer write are not used).
    bool Set(const void* data, int32_t size, int32_t patch) override;
    /// Patches `first` to `last` (within the storage) take the value, in a few block copies; false,
    /// nothing stored, for a write shorter than the value size.
    bool Fill(const void* data, int32_t size, int32_t first, int32_t last);
    int32_t GetSize(int32_t patch) const override { return size_; }
    const void* GetData(int32_t patch) const override;
    /// Smaller: the first slots are kept. Larger: every slot, the existing ones included, becomes a
    /// copy of patch 0.
    void Resize(int32_t patchCount) override;

protected:
    bool exchangeValue(PatchStorageBase& other, int32_t patch) override;
    void prefetchValues() const override;

private:
    int32_t count_;
    int32_t size_;
    std::vector<uint8_t> buffer_;
};

/// One heap block per patch; a slot never written has size 0 and no data.
class PatchStorageVariableSize : public PatchStorageBase
{
public:
    explicit PatchStorageVariableSize(int32_t patchCount);

    /// Replaces the patch's block by a copy of the bytes; true when there was no block before, the
    /// size differs or a byte differs.
    bool Set(const void* data, int32_t size, int32_t patch) override;
    int32_t GetSize(int32_t patch) const override;
    const void* GetData(int32_t patch) const override;
    /// Smaller: the first entries are kept. Larger: every entry becomes a copy of patch 0's value
    /// (entries stay empty when patch 0 is).
    void Resize(int32_t patchCount) override;

protected:
    bool exchangeValue(PatchStorageBase& other, int32_t patch) override;

private:
    struct Entry
    {
        int32_t size = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    std::vector<Entry> entries_;
};

/// Variable-size values in preallocated room: every patch owns `capacity` bytes reserved when the
/// storage is made, so `Set` never allocates (the DSP twins' storage, written on the audio thread).
/// A value longer than the room is cut to it (`kCut`, kept on an even byte count so UTF-16 text stays
/// whole) or refused (`kDrop`, the stored value stays); either way it is counted. `Store` is the
/// GUI-thread form used while the twin is filled before the engine runs: it grows the room instead.
class PatchStorageBounded : public PatchStorageBase
{
public:
    enum class Overflow
    {
        kCut,
        kDrop
    };

    PatchStorageBounded(int32_t patchCount, int32_t capacity, Overflow overflow);

    bool Set(const void* data, int32_t size, int32_t patch) override;
    int32_t GetSize(int32_t patch) const override;
    const void* GetData(int32_t patch) const override;
    /// Allocates: not for the audio thread.
    void Resize(int32_t patchCount) override;
    /// GUI thread: stores the whole value, growing the patch's room when needed.
    bool Store(const void* data, int32_t size, int32_t patch);
    /// The patch's value becomes `block` (bytes and room made off the audio thread) and `block`
    /// receives the patch's old bytes and room, to be freed off the audio thread. Allocates nothing;
    /// false, and nothing exchanged, for a patch outside the storage.
    bool Exchange(std::vector<uint8_t>& block, int32_t patch);
    int32_t GetCapacity(int32_t patch) const;
    /// Values cut or refused for want of room.
    uint32_t GetOverflowCount() const { return overflows_; }

protected:
    bool exchangeValue(PatchStorageBase& other, int32_t patch) override;

private:
    std::vector<std::vector<uint8_t>> entries_;
    int32_t capacity_;
    Overflow overflow_;
    uint32_t overflows_ = 0;
};
