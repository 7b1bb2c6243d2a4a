/*
 * Keeps one value per patch in three layouts: equal slots in one flat buffer, a separate heap
 * block per patch, and vectors whose room is reserved in advance. The base class holds a dirty
 * flag and a change stamp for each patch, plus a dirty count and the newest stamp. Storing a value
 * only reports whether it was written or changed; flags and stamps are separate calls for the
 * caller to make. ExchangePatch joins the two sides, swapping the value through the derived class
 * and then its flag and stamp. Growing a storage makes all its patches copies of patch 0.
 */
#include "patch/PatchStorage.h"

#include "platform/sys/TouchedMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
// A negative count becomes 0, since its cast to size_t would ask for an enormous vector.
int32_t validCount(int32_t patchCount)
{
    return std::max<int32_t>(patchCount, 0);
}
} // namespace

PatchStorageBase::PatchStorageBase(int32_t patchCount)
    : dirty_(size_t(validCount(patchCount)), false), stamps_(size_t(validCount(patchCount)), 0)
{
}

PatchStorageBase::~PatchStorageBase() = default;

void PatchStorageBase::Resize(int32_t patchCount)
{
    dirty_.resize(size_t(validCount(patchCount)), false);
    stamps_.resize(size_t(validCount(patchCount)), 0);
    // Shrinking may cut off flags that were set, so the count is taken afresh. The newest stamp is
    // left alone and may then be higher than any stamp still held.
    dirtyCount_ = int32_t(std::count(dirty_.begin(), dirty_.end(), true));
}

void PatchStorageBase::SetDirty(int32_t patch, bool flag)
{
    // Leaving early when the flag already has this value keeps dirtyCount_ equal to the number of
    // set flags: setting a patch dirty twice counts once.
    if (patch < 0 || size_t(patch) >= dirty_.size() || dirty_[size_t(patch)] == flag) return;
    dirty_[size_t(patch)] = flag;
    dirtyCount_ += flag ? 1 : -1;
}

bool PatchStorageBase::IsDirty(int32_t patch) const
{
    return patch >= 0 && size_t(patch) < dirty_.size() && dirty_[size_t(patch)];
}

ks::ChangeStamp PatchStorageBase::GetStamp(int32_t patch) const
{
    // An index out of range reads as 0, the same as a patch that has not been stamped yet.
    return patch >= 0 && size_t(patch) < stamps_.size() ? stamps_[size_t(patch)] : 0;
}

void PatchStorageBase::SetStamp(int32_t patch, ks::ChangeStamp stamp)
{
    if (patch < 0 || size_t(patch) >= stamps_.size()) return;
    stamps_[size_t(patch)] = stamp;
    // This only ever rises; giving a patch an older stamp does not lower it.
    newest_ = std::max(newest_, stamp);
}

bool PatchStorageBase::ExchangePatch(PatchStorageBase& other, int32_t patch)
{
    if (patch < 0 || size_t(patch) >= stamps_.size() || size_t(patch) >= other.stamps_.size()) return false;
    // The value goes first because the derived class may refuse, for another storage kind or value
    // size, and then flags and stamps must stay as they were.
    if (!exchangeValue(other, patch)) return false;
    const ks::ChangeStamp mine = stamps_[size_t(patch)];
    SetStamp(patch, other.stamps_[size_t(patch)]);
    other.SetStamp(patch, mine);
    const bool dirty = dirty_[size_t(patch)];
    const bool otherDirty = other.dirty_[size_t(patch)];
    // Equal flags need no work. If this side is dirty and the other clean, this count drops by one
    // and the other rises by one.
    if (dirty != otherDirty)
    {
        dirty_[size_t(patch)] = otherDirty;
        other.dirty_[size_t(patch)] = dirty;
        dirtyCount_ += otherDirty ? 1 : -1;
        other.dirtyCount_ += dirty ? 1 : -1;
    }
    return true;
}

void PatchStorageBase::SetStamps(int32_t first, int32_t last, ks::ChangeStamp stamp)
{
    first = std::max(first, int32_t(0));
    // Both ends are inclusive and are cut to the patches that exist: with 128 patches, -3..200
    // becomes 0..127.
    last = std::min(last, int32_t(stamps_.size()) - 1);
    if (first > last) return;
    // The first stamp, then what is set copied after itself: the set part doubles each time (a copy
    // into every program stamps them all, on the audio thread).
    ks::ChangeStamp* start = stamps_.data() + first;
    const size_t count = size_t(last - first + 1);
    start[0] = stamp;
    // For five stamps the copies are 1, 2 and 1 long. No copy is longer than the part already set,
    // so source and target never overlap, as memcpy requires.
    for (size_t done = 1; done < count; done *= 2)
        std::memcpy(start + done, start, std::min(done, count - done) * sizeof(ks::ChangeStamp));
    newest_ = std::max(newest_, stamp);
}

void PatchStorageBase::PrefetchForWriting() const
{
    const auto* stamps = reinterpret_cast<const char*>(stamps_.data());
    // One hint per 64 bytes, a common cache line size; the second argument asks for the line in
    // order to write. Prefetching changes no data, so the method can be const.
    for (size_t at = 0; at < stamps_.size() * sizeof(ks::ChangeStamp); at += 64)
        __builtin_prefetch(stamps + at, 1);
    prefetchValues();
}

void PatchStorageBase::TakeDirtyBits(const PatchStorageBase& other)
{
    // If neither side has a dirty patch, the flags already agree and the copy is skipped. Storages
    // with different patch counts are left alone.
    if ((dirtyCount_ == 0 && other.dirtyCount_ == 0) || other.dirty_.size() != dirty_.size()) return;
    dirty_ = other.dirty_;
    dirtyCount_ = other.dirtyCount_;
}

// ---------------------------------------------------------------------------------------------------

PatchStorageFixedSize::PatchStorageFixedSize(int32_t patchCount, int32_t valueSize)
    : PatchStorageBase(patchCount), count_(validCount(patchCount)), size_(std::max<int32_t>(valueSize, 0)),
      buffer_(size_t(count_) * size_t(size_), 0)
{
}

bool PatchStorageFixedSize::Set(const void* data, int32_t size, int32_t patch)
{
    // Data longer than the slot is accepted and cut: with slots of 4 bytes, 6 bytes store the
    // first 4 and 3 bytes are refused. False means either refused or unchanged, and the caller
    // cannot tell which.
    if (patch < 0 || patch >= count_ || !data || size < size_) return false;
    uint8_t* slot = buffer_.data() + size_t(patch) * size_t(size_);
    if (std::memcmp(slot, data, size_t(size_)) == 0) return false;
    std::memcpy(slot, data, size_t(size_));
    return true;
}

// Writes the same value into the patches first..last, both inclusive. Unlike Set it does not
// compare, so true means written, not changed.
bool PatchStorageFixedSize::Fill(const void* data, int32_t size, int32_t first, int32_t last)
{
    first = std::max(first, int32_t(0));
    last = std::min(last, count_ - 1);
    if (!data || size < size_ || first > last || size_ == 0) return false;
    // The first slot, then what is filled copied after itself: the filled part doubles each time.
    uint8_t* start = buffer_.data() + size_t(first) * size_t(size_);
    const size_t bytes = size_t(last - first + 1) * size_t(size_);
    std::memcpy(start, data, size_t(size_));
    // Five slots of 4 bytes make 20 bytes, filled by the first 4 and then copies of 4, 8 and 4.
    for (size_t done = size_t(size_); done < bytes; done *= 2)
        std::memcpy(start + done, start, std::min(done, bytes - done));
    return true;
}

void PatchStorageFixedSize::prefetchValues() const
{
    for (size_t at = 0; at < buffer_.size(); at += 64)
        __builtin_prefetch(buffer_.data() + at, 1);
}

const void* PatchStorageFixedSize::GetData(int32_t patch) const
{
    if (patch < 0 || patch >= count_) return nullptr;
    // Points into the shared buffer, so it must not be kept across a Resize.
    return buffer_.data() + size_t(patch) * size_t(size_);
}

bool PatchStorageFixedSize::exchangeValue(PatchStorageBase& other, int32_t patch)
{
    auto* o = dynamic_cast<PatchStorageFixedSize*>(&other);
    // A negative patch is not checked here because ExchangePatch has already turned it away. The
    // value sizes must match, as the bytes are swapped in place.
    if (!o || o->size_ != size_ || patch >= count_ || patch >= o->count_) return false;
    std::swap_ranges(buffer_.begin() + ptrdiff_t(size_t(patch) * size_t(size_)),
                     buffer_.begin() + ptrdiff_t(size_t(patch + 1) * size_t(size_)),
                     o->buffer_.begin() + ptrdiff_t(size_t(patch) * size_t(size_)));
    return true;
}

void PatchStorageFixedSize::Resize(int32_t patchCount)
{
    PatchStorageBase::Resize(patchCount);
    const int32_t n = validCount(patchCount);
    if (n == count_) return;
    if (n < count_)
    {
        buffer_.resize(size_t(n) * size_t(size_));
    }
    else
    {
        // Existing patches are overwritten too: A, B grown to four patches becomes A, A, A, A.
        std::vector<uint8_t> grown(size_t(n) * size_t(size_), 0);
        if (count_ > 0) // with no patch 0 the new slots stay zero
            for (int32_t i = 0; i < n; ++i)
                std::copy_n(buffer_.begin(), size_t(size_),
                            grown.begin() + ptrdiff_t(size_t(i) * size_t(size_)));
        buffer_.swap(grown);
    }
    // Set last, because the branches above still need the old count.
    count_ = n;
}

// ---------------------------------------------------------------------------------------------------

PatchStorageVariableSize::PatchStorageVariableSize(int32_t patchCount)
    : PatchStorageBase(patchCount), entries_(size_t(validCount(patchCount)))
{
}

bool PatchStorageVariableSize::Set(const void* data, int32_t size, int32_t patch)
{
    if (patch < 0 || size_t(patch) >= entries_.size() || size < 0 || (size > 0 && !data)) return false;
    Entry& entry = entries_[size_t(patch)];
    // An entry that was never set counts as changed even when the new value is empty. After that
    // its block is non-null with size 0, which tells an empty value from a missing one.
    const bool changed = !entry.data || entry.size != size ||
                         (size > 0 && std::memcmp(entry.data.get(), data, size_t(size)) != 0);
    // The new block is filled before the old one is released, so data may point into this same
    // entry. Each accepted call replaces the block, even for an equal value, and ends the life of
    // pointers got earlier from GetData.
    auto block = std::make_unique<uint8_t[]>(size_t(size));
    if (size > 0) std::memcpy(block.get(), data, size_t(size));
    entry.data = std::move(block);
    entry.size = size;
    return changed;
}

int32_t PatchStorageVariableSize::GetSize(int32_t patch) const
{
    if (patch < 0 || size_t(patch) >= entries_.size()) return 0;
    return entries_[size_t(patch)].size;
}

const void* PatchStorageVariableSize::GetData(int32_t patch) const
{
    if (patch < 0 || size_t(patch) >= entries_.size()) return nullptr;
    return entries_[size_t(patch)].data.get();
}

bool PatchStorageVariableSize::exchangeValue(PatchStorageBase& other, int32_t patch)
{
    auto* o = dynamic_cast<PatchStorageVariableSize*>(&other);
    if (!o || size_t(patch) >= entries_.size() || size_t(patch) >= o->entries_.size()) return false;
    // Only ownership of the blocks changes hands; no value bytes are copied.
    std::swap(entries_[size_t(patch)], o->entries_[size_t(patch)]);
    return true;
}

void PatchStorageVariableSize::Resize(int32_t patchCount)
{
    PatchStorageBase::Resize(patchCount);
    const size_t n = size_t(validCount(patchCount));
    if (n == entries_.size()) return;
    if (n < entries_.size())
    {
        entries_.resize(n);
        return;
    }
    // Patch 0 is copied for every entry, each with a block of its own. If patch 0 was never set,
    // all entries end up unset, including those that had a value.
    Entry first;
    if (!entries_.empty() && entries_[0].data)
    {
        first.size = entries_[0].size;
        first.data = std::make_unique<uint8_t[]>(size_t(first.size));
        std::copy_n(entries_[0].data.get(), size_t(first.size), first.data.get());
    }
    std::vector<Entry> grown(n);
    for (Entry& e : grown)
    {
        if (!first.data) continue;
        e.size = first.size;
        e.data = std::make_unique<uint8_t[]>(size_t(first.size));
        std::copy_n(first.data.get(), size_t(first.size), e.data.get());
    }
    entries_.swap(grown);
}

PatchStorageBounded::PatchStorageBounded(int32_t patchCount, int32_t capacity, Overflow overflow)
    : PatchStorageBase(patchCount), capacity_(capacity < 0 ? 0 : capacity), overflow_(overflow)
{
    entries_.resize(size_t(patchCount < 0 ? 0 : patchCount));
    // The audio thread writes values into this room: touched here, where it is made.
    for (auto& e : entries_)
    {
        // Reserving here is what lets Set store a value later without allocating.
        e.reserve(size_t(capacity_));
        ks::touchReserved(e);
    }
}

bool PatchStorageBounded::Set(const void* data, int32_t size, int32_t patch)
{
    if (patch < 0 || patch >= GetPatchCount()) return false;
    std::vector<uint8_t>& e = entries_[size_t(patch)];
    // Bad input counts as an empty value here, where the other storages refuse it.
    if (size < 0 || (size > 0 && !data)) size = 0;
    // The limit is the room this entry really has, which may differ from capacity_ after Store or
    // an exchange.
    if (size_t(size) > e.capacity())
    {
        ++overflows_;
        if (overflow_ == Overflow::kDrop) return false;
        // Rounded down to an even size so that a 16-bit character is not split: room for 7 bytes
        // keeps 6.
        size = int32_t(e.capacity()) & ~1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (int32_t(e.size()) == size && (size == 0 || std::equal(e.begin(), e.end(), bytes))) return false;
    // The data must not point into this same entry, since assign does not allow a vector's own
    // elements as its source.
    e.assign(bytes, bytes + size); // within the reserved room: no allocation
    return true;
}

bool PatchStorageBounded::Store(const void* data, int32_t size, int32_t patch)
{
    if (patch < 0 || patch >= GetPatchCount()) return false;
    std::vector<uint8_t>& e = entries_[size_t(patch)];
    // Making room first means that Set below neither drops nor cuts the value. This may allocate,
    // and the entry keeps the larger room afterwards.
    if (size > 0 && size_t(size) > e.capacity())
    {
        e.reserve(size_t(size));
        ks::touchReserved(e);
    }
    return Set(data, size, patch);
}

bool PatchStorageBounded::Exchange(std::vector<uint8_t>& block, int32_t patch)
{
    if (patch < 0 || patch >= GetPatchCount()) return false;
    // The caller gets the old value back in its block, and the room of the block passed in becomes
    // the limit for later calls of Set.
    entries_[size_t(patch)].swap(block);
    return true;
}

bool PatchStorageBounded::exchangeValue(PatchStorageBase& other, int32_t patch)
{
    // The room travels with the value: each side keeps room for what it now holds.
    auto* o = dynamic_cast<PatchStorageBounded*>(&other);
    if (!o || patch >= GetPatchCount() || patch >= o->GetPatchCount()) return false;
    entries_[size_t(patch)].swap(o->entries_[size_t(patch)]);
    return true;
}

int32_t PatchStorageBounded::GetSize(int32_t patch) const
{
    if (patch < 0 || patch >= GetPatchCount()) return 0;
    return int32_t(entries_[size_t(patch)].size());
}

const void* PatchStorageBounded::GetData(int32_t patch) const
{
    if (patch < 0 || patch >= GetPatchCount()) return nullptr;
    // Use GetSize to recognise an empty value, not this pointer.
    return entries_[size_t(patch)].data();
}

int32_t PatchStorageBounded::GetCapacity(int32_t patch) const
{
    if (patch < 0 || patch >= GetPatchCount()) return 0;
    return int32_t(entries_[size_t(patch)].capacity());
}

void PatchStorageBounded::Resize(int32_t patchCount)
{
    PatchStorageBase::Resize(patchCount);
    const size_t old = entries_.size();
    entries_.resize(size_t(patchCount < 0 ? 0 : patchCount));
    for (size_t i = old; i < entries_.size(); ++i)
    {
        entries_[i].reserve(size_t(capacity_));
        ks::touchReserved(entries_[i]);
    }
    // As the other storages: growing makes every patch a copy of patch 0.
    if (entries_.size() > old && old > 0)
    {
        const std::vector<uint8_t> first = entries_[0];
        // Starts at 1 because patch 0 is the source, and covers older patches as well as new ones.
        // Store is used rather than Set because patch 0 may hold more than capacity_ bytes.
        for (size_t i = 1; i < entries_.size(); ++i)
            Store(first.data(), int32_t(first.size()), int32_t(i));
    }
}
