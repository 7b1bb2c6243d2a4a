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
// The order also knows which program is current in it: a program change takes its stamp and makes its
// program current in one step, and every other change takes, with its stamp, the program current then.
// A change goes into that program, whichever side made that program current and whether or not the
// side that makes the change has heard of it yet; the side that receives it stores it there, and plays
// it only while that program is the one it plays. And the order keeps the stamp of the latest
// controller given on the editor's side, so that the engine looks for the controllers given there
// before it routes the MIDI that comes after them (GivenController below).
//
// Threads: Take from any thread, without a lock; stamps are 56-bit and never wrap.

#include <atomic>
#include <cstdint>

namespace ks
{
using ChangeStamp = uint64_t;

/// Raises `target` to `stamp` when that is later; any thread.
inline void raiseStamp(std::atomic<ChangeStamp>& target, ChangeStamp stamp)
{
    ChangeStamp seen = target.load(std::memory_order_relaxed);
    while (seen < stamp && !target.compare_exchange_weak(seen, stamp, std::memory_order_acq_rel))
    {
    }
}

/// A change as the order places it: its stamp, and the program current when it was made.
struct PlacedChange
{
    ChangeStamp stamp = 0;
    int32_t program = 0;
};

class ChangeOrder
{
public:
    /// A stamp later than every stamp taken before it. Any thread.
    ChangeStamp Take() { return TakeChange().stamp; }
    /// A stamp later than every stamp taken before it, and the program current at it. Any thread.
    PlacedChange TakeChange()
    {
        const uint64_t before = word_.fetch_add(kOne, std::memory_order_acq_rel);
        return {(before >> kProgramBits) + 1, int32_t(before & kProgramMask)};
    }
    /// A program change (0..127) made now: its stamp, from which `program` is the current one.
    ChangeStamp TakeProgram(int32_t program)
    {
        uint64_t seen = word_.load(std::memory_order_relaxed);
        uint64_t next;
        do
            next = (((seen >> kProgramBits) + 1) << kProgramBits) | (uint64_t(program) & kProgramMask);
        while (!word_.compare_exchange_weak(seen, next, std::memory_order_acq_rel));
        return next >> kProgramBits;
    }
    /// The latest stamp taken so far (0: none). Any thread.
    ChangeStamp Latest() const { return word_.load(std::memory_order_acquire) >> kProgramBits; }
    /// The program current now. Any thread.
    int32_t Program() const { return Current().program; }
    /// The latest stamp and the program current at it, read together. Any thread.
    PlacedChange Current() const
    {
        const uint64_t now = word_.load(std::memory_order_acquire);
        return {now >> kProgramBits, int32_t(now & kProgramMask)};
    }
    /// The program current before any change is made (the design's); before the order is shared.
    void Begin(int32_t program)
    {
        word_.store((Latest() << kProgramBits) | (uint64_t(program) & kProgramMask),
                    std::memory_order_release);
    }

    /// The editor's side gave a parameter a controller by the change `stamp`. Any thread.
    void ControllerGiven(ChangeStamp stamp) { raiseStamp(controllers_, stamp); }
    /// The stamp of the latest controller given on the editor's side (0: none).
    ChangeStamp LatestControllerGiven() const { return controllers_.load(std::memory_order_acquire); }
    /// The editor's side set a parameter waiting to learn by the change `stamp` (before it says the
    /// controller was given). Any thread.
    void LearnGiven(ChangeStamp stamp) { raiseStamp(learns_, stamp); }
    /// The stamp of the latest learn the editor's side set (0: none): one parameter waits to learn at a
    /// time, the one set last, which the engine cannot tell from the controllers it sees given, each
    /// parameter's latest only, when some of a burst have reached it and others not yet.
    ChangeStamp LatestLearnGiven() const { return learns_.load(std::memory_order_acquire); }

private:
    static constexpr int kProgramBits = 8;
    static constexpr uint64_t kOne = uint64_t(1) << kProgramBits;
    static constexpr uint64_t kProgramMask = kOne - 1;
    std::atomic<uint64_t> word_{0}; // the latest stamp above, the current program in the low byte
    std::atomic<ChangeStamp> controllers_{0};
    std::atomic<ChangeStamp> learns_{0};
};

/// The controller the editor's side gave a parameter last, for the engine to take before it routes
/// the MIDI that comes after it: written on the editor's side (the code, then the stamp), read on the
/// audio thread (the stamp, then the code).
struct GivenController
{
    std::atomic<int32_t> code{-1};
    std::atomic<ChangeStamp> stamp{0};
};

/// What the engine changed of a parameter's value itself (MIDI, a module's output, a copy of what it
/// held), and how much of that the editor's side has heard: the engine raises `made` to the stamp of
/// each such change of voice 0, the editor's side raises `heard` to the stamps of the engine's report
/// once it has taken it (and the host's view has followed). While a change is unheard the two sides may
/// hold different values: the host writing the value the editor's side holds changes something then.
/// Raised from any thread, read from any thread.
struct EngineChanges
{
    std::atomic<ChangeStamp> made{0};
    std::atomic<ChangeStamp> heard{0};

    /// Whether the engine made a change the editor's side has not heard of yet. Any thread; what the
    /// editor's side did before it raised `heard` is seen after a false answer.
    bool Unheard() const
    {
        const ChangeStamp engine = made.load(std::memory_order_acquire);
        return engine > heard.load(std::memory_order_acquire);
    }
};

/// A stamp cut to its low `bits` bits (to travel beside a value in one word) made whole again from a
/// stamp taken no earlier than it and fewer than 2^bits stamps after it.
inline ChangeStamp widenStamp(ChangeStamp reference, uint64_t low, int bits)
{
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    return reference - ((reference - low) & mask);
}

/// Whether a change made at `requested` (0: none) is no longer on its way to a side that holds what the
/// change `held` put there and has taken the other side's changes up to `taken`.
inline bool caughtUp(ChangeStamp requested, ChangeStamp held, ChangeStamp taken)
{
    return held >= requested || taken >= requested;
}
} // namespace ks
