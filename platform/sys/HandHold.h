#pragma once
// What the user's hand holds at one editor (its gesture: UserGesture.h), told to the host as frames: begin
// edit, the hand's values, end edit, one frame for each parameter the gesture holds.
//
// The hand takes a parameter at the press on its control (a still hand holds it too), or at the gesture's
// first change of it when nothing was pressed (a wheel turn, a key, a typed value's commit): the host
// hears begin edit at once. The hold lasts until the frame's end edit goes out to the host, not only until
// the hand lets go: while it lasts the host's writes to the parameter change nothing (a host that plays
// back the curve it records, a write it made before the end went out). What the host writes once it is
// hearing the end (inside that call, or on another thread meanwhile) applies.
//
// Inside a frame the host hears only what the hand did: anything else that moves the parameter (a program
// change or a chunk, from the host or by MIDI, a controller) ends the frame before its new value is told,
// and the hand's next move opens another. A frame also ends with the gesture, or with the part of it it was
// taken in: a commit, or a run of notches or keys, which lasts until the hand rests or does something else.
//
// A host may write the parameter while the hand holds it (a write that changes nothing): when it wrote a
// value other than the hand's, the hand's last value is told again (an automate) just before the end edit
// goes out, on the thread that sends it (platform/vst2/HostCallQueue.h); otherwise nothing more is told.
//
// Threads: GUI side (the GUI context held), but ParameterHold's reads, letGo and keptOut, any thread.

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ks
{
class UserGesture;

/// One parameter's hold: its number while the hand holds it (each hold the next, from 1), else 0; the
/// hand's value under it, and whether the host wrote another meanwhile (a host that records the curve and
/// writes back a value it recorded before the hand's last): the hand's last value is then told again just
/// before the end edit, so that what the host recorded ends where the hand did.
class ParameterHold
{
public:
    /// Any thread.
    uint32_t number() const { return uint32_t(state_.load(std::memory_order_acquire)); }
    /// Any thread: the hold `number` is over (its end edit goes out to the host), unless a later one began.
    void letGo(uint32_t number);
    /// GUI side: the hand's value under the hold now (told to the host, or held still at the press).
    void handHolds(float value) { hand_.store(std::bit_cast<uint32_t>(value), std::memory_order_release); }
    /// Any thread: the host wrote `value` while the hold `number` kept its writes out.
    void keptOut(uint32_t number, float value);
    /// Any thread, just before the end edit of the hold `number` goes out: whether the host wrote a value
    /// other than the hand's while it lasted, with the hand's last value, to tell again.
    bool toTellAgain(uint32_t number, float& hand) const;

private:
    friend class HandHold;
    /// GUI side: a new hold, numbered after the last (0 skipped when the numbers wrap).
    uint32_t take();

    static constexpr uint64_t kHostWroteAnother = uint64_t(1) << 32;
    /// The number, and above it whether the host wrote another value than the hand's.
    std::atomic<uint64_t> state_{0};
    std::atomic<uint32_t> hand_{0}; // the float's bits
    uint32_t taken_ = 0;            // GUI side
};

// Inline: the queue of host calls, which a plug-in may be built with alone, lets holds go.
inline void ParameterHold::letGo(uint32_t number)
{
    uint64_t state = state_.load(std::memory_order_acquire);
    while (uint32_t(state) == number && number != 0 &&
           !state_.compare_exchange_weak(state, 0, std::memory_order_acq_rel))
    {
    }
}

inline void ParameterHold::keptOut(uint32_t number, float value)
{
    if (value == std::bit_cast<float>(hand_.load(std::memory_order_acquire))) return;
    uint64_t state = state_.load(std::memory_order_acquire);
    while (uint32_t(state) == number && number != 0 && !(state & kHostWroteAnother) &&
           !state_.compare_exchange_weak(state, state | kHostWroteAnother, std::memory_order_acq_rel))
    {
    }
}

inline bool ParameterHold::toTellAgain(uint32_t number, float& hand) const
{
    const uint64_t state = state_.load(std::memory_order_acquire);
    if (number == 0 || uint32_t(state) != number || !(state & kHostWroteAnother)) return false;
    hand = std::bit_cast<float>(hand_.load(std::memory_order_acquire));
    return true;
}

class HandHold
{
public:
    /// How a frame is told to the host (GUI side: the calls may wait and go out later on another thread).
    struct Telling
    {
        /// Begin edit of the parameter at `index`; inside it the host reads `before`, the value before the
        /// touch.
        std::function<void(int32_t index, float before)> beginEdit;
        /// End edit of the parameter at `index`: `hold.letGo(number)` as it goes out to the host, on
        /// whichever thread sends it (at once when it is never sent).
        std::function<void(int32_t index, ParameterHold& hold, uint32_t number)> endEdit;
    };

    explicit HandHold(Telling telling) : telling_(std::move(telling)) {}
    ~HandHold();
    HandHold(const HandHold&) = delete;
    HandHold& operator=(const HandHold&) = delete;

    /// The hand's actions are those of `gesture`: each end of it, or of a part of it (a commit, a run), ends
    /// the frames taken there. The frames of the gesture followed before end now.
    void follow(std::shared_ptr<UserGesture> gesture);
    /// Whether the calling thread acts for the hand now.
    bool handActs() const;
    /// Whether the hand's gesture goes on (an action handled, a button held, a run resting on).
    bool handIsOn() const;
    /// How many times the hand's gestures have ended (the hand rested) so far.
    uint64_t rests() const { return rests_; }

    /// The hand presses the control of the parameter at `index`, whose value is `value`: held, and its
    /// frame begun, now. Nothing when the calling thread does not act for the hand.
    void press(int32_t index, ParameterHold& hold, float value);
    /// The hand is about to change the parameter (before the change takes its stamp): held from now on.
    /// Nothing when the calling thread does not act for the hand.
    void take(int32_t index, ParameterHold& hold);
    /// The parameter moved from `before`, the host is about to hear its value: the hand's move (the
    /// calling thread acts for it) begins the frame if none is open; any other ends the hand's frame of
    /// it first.
    void moved(int32_t index, ParameterHold& hold, float before);
    /// Ends every frame.
    void endAll() { end(0); }

private:
    struct Frame
    {
        int32_t index = -1;
        ParameterHold* hold = nullptr;
        uint32_t number = 0;
        uint64_t part = 0;  ///< the part of the gesture it was taken in (UserGesture::part)
        bool begun = false; ///< whether the host was told its begin edit
    };
    Frame* frameOf(int32_t index);
    Frame& open(int32_t index, ParameterHold& hold);
    void begin(Frame& frame, float before);
    /// Ends the frames taken in `part` (0: every frame, the gesture's end; UserGesture::kHeld: those taken
    /// outside its commits and runs), in the order taken.
    void end(uint64_t part);
    void close(const Frame& frame);

    Telling telling_;
    std::shared_ptr<UserGesture> gesture_;
    std::vector<Frame> frames_; // in the order taken
    uint64_t rests_ = 0;
};
} // namespace ks
