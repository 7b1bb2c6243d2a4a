#pragma once
// The calls a plug-in makes into its host while it holds the GUI context, put off until the context
// is let go.
//
// A host may answer a plug-in's call on its own GUI thread and wait for that (a blocking hand-off, a
// framework's message-thread lock), or keep its calls into the plug-in and its callback apart with
// one lock of its own. Either way a plug-in thread that calls the host while it holds the GUI context
// waits for the host's GUI thread, which may itself wait for the context inside effEditIdle or
// effEditClose: both wait for ever. So no call into the host is made with the context held
// (AudioEffect::callHost asks answerOnGuiSide): what only tells the host something (automation, begin
// and end of an edit, a display update, a window size, changed pins, the wish for MIDI or idle calls)
// waits here, in the order it was made, and one thread at a time sends it once it has let go of its
// last hold on the context (GuiContext's release hook): the thread that made the first waiting call
// (the plug-in's 25 ms tick after its work, a host's thread at the end of its call, so that a call
// made inside a host's call comes back within it, a nested loop while it waits), or, when that
// thread may send nothing (HoldBack), the next one to let go. The host gets every call,
// in order, within a tick, whether or not it idles the editor. A question whose answer the caller
// needs is answered from what the plug-in was told (the host's version, rate and block size; the
// process level of a user thread) or "unknown" (0: no time info, no text, cannot tell).
//
// While a call is sent its instance counts as in use by a handler of its editor
// (AudioEffect::hostCallFrames): a host that closes the instance meanwhile does not wait for the
// call beyond the close's bound, and the instance is freed by the sending thread once the call has
// returned (KsVst::deleteWhenDone). Calls still waiting for an instance that the host closed are
// dropped. A thread in a close (effClose, effEditClose) or making an instance sends nothing
// (HoldBack): its host must not wait on a call the plug-in made meanwhile.

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class AudioEffect;

namespace ks
{
template <class T> class NeverDestroyed;

class HostCallQueue
{
public:
    static HostCallQueue& instance();

    /// What the plug-in answers a call it made on the GUI side (the context held) with: for a call that
    /// only tells, it is queued and the answer is 0; for a question, what the plug-in knows.
    static intptr_t answerOnGuiSide(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
    /// Whether `opcode` only tells the host something (no answer needed, no pointer): such calls wait.
    static bool onlyTells(int32_t opcode);

    /// GUI side: queues the call for `effect`.
    void push(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value, float opt);
    /// Drops the calls still waiting for `effect` (the host is done with it). Any thread.
    void forget(const AudioEffect& effect);
    /// Sends what waits, in order, unless the calling thread holds the context, is held back, or
    /// another thread is sending (it sends these too). Any thread but the audio thread.
    void flush();
    /// Calls waiting. Any thread.
    size_t pending() const;

    /// The calling thread sends nothing for the object's lifetime.
    class HoldBack
    {
    public:
        HoldBack();
        ~HoldBack();
        HoldBack(const HoldBack&) = delete;
        HoldBack& operator=(const HoldBack&) = delete;
    };

private:
    template <class> friend class NeverDestroyed;
    HostCallQueue() = default;
    struct Call
    {
        AudioEffect* effect = nullptr;
        int32_t opcode = 0;
        int32_t index = 0;
        intptr_t value = 0;
        float opt = 0;
    };
    /// Sends calls until none waits; false when the context could not be had.
    void sendAll();
    /// Frees the memory of the empty queue; `mutex_` is held.
    void release();

    mutable std::mutex mutex_;
    std::vector<Call> calls_; // guarded by mutex_, in the order made
    bool sending_ = false;    // guarded by mutex_: a thread is in sendAll
    // Guarded by mutex_: the thread that made the first call waiting, which sends it when it lets go of
    // the context; none while a thread sends.
    std::thread::id claimedBy_;
};
} // namespace ks
