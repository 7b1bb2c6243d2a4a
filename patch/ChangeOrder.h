#pragma once
// One order for the changes made to a patch memory, whichever side makes them.
//
// The editor's side (the host's main thread, the editor, a chunk) and the engine's side (the host's
// audio thread, MIDI, a module's output) change the same programs and values, and each tells the other
// through a queue: two changes made within one tick cross on their way. Every change therefore takes a
// stamp from its patch memory's order when it is made, and travels with it; each side keeps, for every
// value it stores (each voice and patch of a parameter, the program, a parameter's controller), the
// stamp of the change that put it there, and takes a change from the other side only when its stamp is
// newer. Both sides end with the newest change, and the last word wins wherever it was said.
//
// Threads: Take from any thread, without a lock; stamps are 64-bit and never wrap.

#include <atomic>
#include <cstdint>

namespace ks
{
using ChangeStamp = uint64_t;

class ChangeOrder
{
public:
    /// A stamp later than every stamp taken before it. Any thread.
    ChangeStamp Take() { return next_.fetch_add(1, std::memory_order_relaxed) + 1; }
    /// The latest stamp taken so far (0: none). Any thread.
    ChangeStamp Latest() const { return next_.load(std::memory_order_relaxed); }

    /// A stamp cut to its low 32 bits (to travel beside a 32-bit value in one word) made whole again:
    /// right as long as fewer than 2^32 stamps were taken since it was.
    ChangeStamp Widen(uint32_t low) const
    {
        const ChangeStamp latest = Latest();
        return latest - ChangeStamp(uint32_t(uint32_t(latest) - low));
    }

private:
    std::atomic<ChangeStamp> next_{0};
};

/// Whether a change made at `requested` (0: none) is no longer on its way to a side that holds what the
/// change `held` put there and has taken the other side's changes up to `taken`.
inline bool caughtUp(ChangeStamp requested, ChangeStamp held, ChangeStamp taken)
{
    return held >= requested || taken >= requested;
}

/// Raises `target` to `stamp` when that is later; any thread.
inline void raiseStamp(std::atomic<ChangeStamp>& target, ChangeStamp stamp)
{
    ChangeStamp seen = target.load(std::memory_order_relaxed);
    while (seen < stamp && !target.compare_exchange_weak(seen, stamp, std::memory_order_acq_rel))
    {
    }
}
} // namespace ks
