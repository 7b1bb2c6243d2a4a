#pragma once
// The engine's table from a handle to the receiver of its messages, for the audio thread's look-ups.
//
// Open addressing over one array: a look-up reads one or two cache lines however many receivers
// there are, where a tree walked a dozen nodes spread over the heap, each a wait for memory (a bank
// set looks up a receiver for every parameter in one block).
//
// Threads: filled and emptied while no block runs (it grows by allocating); read by the audio
// thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class dsp_msg_target;

namespace ks
{
class HandleTable
{
public:
    /// Enters `target` under `handle` in place of what was there; null forgets the handle.
    void Set(int32_t handle, dsp_msg_target* target);
    /// Null when nothing is entered under the handle.
    dsp_msg_target* Find(int32_t handle) const
    {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = home(handle);; i = (i + 1) & mask)
        {
            const Slot& s = slots_[i];
            if (!s.target || s.handle == handle) return s.target;
        }
    }
    /// Asks the cache for the slot a look-up of `handle` reads first (a look-up soon to come).
    void Prefetch(int32_t handle) const
    {
        if (!slots_.empty()) __builtin_prefetch(slots_.data() + home(handle));
    }
    size_t Size() const { return count_; }

private:
    struct Slot
    {
        int32_t handle = 0;
        dsp_msg_target* target = nullptr; // null: a free slot
    };
    size_t home(int32_t handle) const
    {
        // Handles often run in steps of one: the multiplication spreads them over the table.
        return size_t(uint64_t(uint32_t(handle) * 0x9E3779B1u) >> shift_);
    }
    void grow();

    std::vector<Slot> slots_; // a power of two, at most half full
    size_t count_ = 0;
    int shift_ = 32;
};
} // namespace ks
