#pragma once
// The calls a plug-in makes into its host while it holds the GUI context, put off until the context
// is let go, and the threads that send them.
//
// A host may answer a plug-in's call on its own GUI thread and wait for that (a blocking hand-off, a
// framework's message-thread lock), or keep its calls into the plug-in and its callback apart with
// one lock of its own. Either way a plug-in thread that calls the host waits for the host's GUI
// thread, which may itself wait inside a call into the plug-in (for the GUI context in effEditIdle,
// for a close to end): both wait, for ever or for the close's bound. So no call into the host is made
// with the context held (AudioEffect::callHost asks answerOnGuiSide): what only tells the host
// something (automation, begin and end of an edit, a display update, a window size, changed pins,
// the wish for MIDI or idle calls) waits here, each instance's calls in the order made. A question
// whose answer the caller needs is answered from what the plug-in was told (the host's version, rate
// and block size; the process level of a user thread) or "unknown" (0: no time info, no text, cannot
// tell).
//
// Who sends. An instance's calls reach the host only inside a call into that same instance, or from a
// thread of the plug-in's own: a host may lock each instance on its own, around its calls into it and
// in its callback for it, so one instance's call made inside a call into another could wait for a lock
// that a thread holding the other's waits on. The host's GUI thread, inside its own calls: a thread
// that has made a call only a GUI thread makes (effOpen, effClose, the editor's calls, effIdle) sends
// what waits for the instance it called at the end of each of its calls into it (what that call queued
// and what the plug-in's own threads queued meanwhile; effEditClose so sends what the editor's close
// committed), so a host that answers on its GUI thread never waits on itself. Another thread of the
// host sends at the end of a call only when that call queued something (a resume's wish for MIDI, a
// chunk's display update), and then only what waits for the instance it called: it comes back within
// the call. The plug-in's own threads (its tick, a dialog's loop) send an instance's calls only while
// the host's GUI thread has been in no call into that instance for kQuietMilliseconds (an instance the
// host neither idles nor otherwise calls from its GUI thread); what it sends at the end of a call counts
// as in that call, so that a slow host's GUI thread sending what waits keeps the plug-in's thread (which
// takes in the user's input) out of its callbacks. A thread that processes audio (process
// calls, events) never sends, in none of its calls (effSetChunk included), unless it makes an instance
// or a call only a GUI thread makes afterwards (a host that runs everything on one thread). The host's
// setParameter sends nothing, on any thread: what a plug-in tells inside the host's own write reads, to the
// host, as the echo of that write, and hosts take none of it (Qtractor 0.9.31, whose curve plays back what it
// recorded into the plug-in on its GUI thread just before it idles the editor, records nothing of an automate
// made there, the hand's values and the end edit's included, and writes its stale value again and again
// until it applies). What waits then goes with the host's next other call into the instance (its editor's
// idle), or from the plug-in's own threads: a write is no call of the host's GUI thread for them to wait
// on (but while it is in progress).
//
// One call of an instance at a time: while one is out on a thread (the host has not returned), the
// instance's later calls wait for it, whoever would send them. The close is the exception: effClose
// sends what its instance's queue holds (sendClosing), after a call still out elsewhere too, then
// forgets the host (forget): nothing of the instance is sent after it returns. A close never waits
// for a call that is out: the instance is kept until it has returned (whenNoCallOut).
//
// What a read answers. A call of the host's GUI thread that only reads what the instance holds
// (getParameter, a parameter's text, the program, the chunk) sends what waits for the instance before it
// reads, not after: an end edit may be among it, and the host may write on hearing it; the answer is what
// the instance holds after that (sendBeforeReading).
//
// How much one send takes: what waited when it began, and no more, and that only while the send has
// lasted less than kShareMilliseconds (it ends once the call out then returns). The tick may queue more
// while the host answers (a knob that MIDI or the hand moves every tick, a host slow to answer): that
// waits for the instance's next call, or for the plug-in's own thread when the host is quiet. What waits
// stays as small as the parameters and the gestures made: an automate of a parameter whose last call
// still waiting is an automate of it replaces that one's value in its place (the host hears the newest
// value, and every frame of begin edit, automates, end edit keeps its automates); a display update is
// not queued again while one waits; and frames are dropped only while the instance's host is behind. A
// host keeps up while each send takes all that waited when it began within its share: it hears every
// frame, however many touches fall between two of its calls (a double click, notches between a
// controller's moves), and what waits is what was made since the last send that took all it had began.
// It is behind once a send has used its whole share and left calls that waited when it began, or a call
// of the instance has been out for kShareMilliseconds, until a send takes all that waited when it began.
// Then of each parameter's frames that wait whole (their begin edit not yet sent) and have ended, all
// but the last go, and the last too when the hand begins another frame of that parameter, each with the
// values that ended it, but for the parameter's last value among those, told outside any frame (in the
// place of the parameter's automate waiting before them, when there is one): a slow host whose knob a
// controller or a program moves while the hand turns it (each such move ends the hand's frame), or a host
// slower than the hand's rests. Each frame dropped is counted (AudioEffect::untoldTouches), for the user
// to be told. The frames the host hears stay balanced and in order, hold only what the hand did, and the
// last value it hears is the last. So, however fast knobs move and however slowly the host answers, the
// plug-in's news holds a host's call for at most kShareMilliseconds and one more of the host's answers (a
// host that answers at once hears all that waited in one call), and a parameter's news waits behind at
// most the rest of a frame already begun, one frame whole and the values around them once the host is
// behind (a few of the host's answers), and behind what the hand made within about a share and the time
// between two sends while it keeps up. The close sends all its instance has, dropping nothing, which that
// bounds too.
//
// What a host asks inside the calls it is sent. Some hosts read per thread what they need to take an
// edit (Ardour 7 its tempo map, which a thread has only once it has asked the time): every begin edit,
// automate and end edit sent from a thread other than the audio thread is preceded, on that thread and
// in the same call of the host's, by audioMasterGetTime (hosts answer it at once; the answer is not
// read). The query is a call of the instance of its own, the edit left waiting meanwhile: a close
// while it is out sends the edit itself (with a query of its own), and the edit is not sent after the
// close. A host may read the parameter inside a begin edit, to hold the value before the touch: the
// begin edit of a user's gesture may reach the host after the gesture's first value is taken, so it
// carries what the host reads inside it (BeforeTouch, Touching); other threads read the parameter as it
// is. The end edit of a user's gesture lets the parameter's hold go as it goes out to the host (Hearing):
// a write the host made before is the hand's to win over, and what it writes once it is hearing the end
// (inside that call, or on another thread meanwhile) applies (platform/sys/HandHold.h). When the host wrote
// a value other than the hand's while the hold lasted, the hand's last value goes out again just before
// the end edit, on the same thread (an automate after the time query, and the time asked again before the
// end edit): a host that records what it hears ends its curve where the hand did.

#include "platform/sys/HandHold.h"
#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class AudioEffect;

namespace ks
{
template <class T> class NeverDestroyed;

/// What the host reads of one parameter inside the begin edit of a user's gesture on it (answering it): the
/// value the parameter had before the touch. The thread that sends the begin edit reads it while the call is
/// out, and so does the host's GUI thread (a host may answer the plug-in's threads there); every other
/// thread reads the parameter as it is. A frame ended by a change the hand did not make (a program, a
/// chunk) holds it no more, even while its begin edit is out. Written by the GUI side (`frame`, `end`) and
/// by the thread that sends the begin edit (`hold`, `release`), read by any thread without a lock.
class BeforeTouch
{
public:
    /// The value before the touch, on a thread inside such a begin edit while it is out and its frame
    /// lasts; else `current`.
    float read(float current) const;
    /// Whether `read` answers the value before the touch on the calling thread now.
    bool holdsHere() const;
    /// GUI side: the number of the frame whose begin edit is queued now (what `hold` is given).
    uint32_t frame() const;
    /// GUI side: the frame ends otherwise than by the hand: nothing of it is held from now on.
    void end();
    /// The thread sending the begin edit of `frame`, around its call (nothing when that frame has ended).
    void hold(float before, uint32_t frame);
    void release(uint32_t frame);

private:
    /// Whether `state` holds a value the calling thread reads.
    bool heldHere(uint64_t state) const;

    /// The float's bits, above them whether it is held, and above that the frame's number.
    std::atomic<uint64_t> state_{0};
};

class HostCallQueue
{
public:
    static HostCallQueue& instance();

    /// How long the host's GUI thread has made no call into an instance before the plug-in's own threads
    /// send that instance's calls (hosts idle an open editor every few tens of milliseconds).
    static constexpr int kQuietMilliseconds = 200;
    /// How long one send goes on taking the next call waiting: past it, the send ends once the call out
    /// returns (a host that answers at once hears all that waited; a slow one, a share, and is behind when
    /// the send leaves some of what waited when it began).
    static constexpr int kShareMilliseconds = 250;

    /// What the plug-in answers a call it made on the GUI side (the context held) with: for a call that
    /// only tells, it is queued and the answer is 0; for a question, what the plug-in knows.
    static intptr_t answerOnGuiSide(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
    /// Whether `opcode` only tells the host something (no answer needed, no pointer): such calls wait.
    static bool onlyTells(int32_t opcode);

    /// GUI side: queues the call for `effect`, or merges it into one waiting (an automate into the
    /// automate of its parameter, a display update into one waiting).
    void push(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value, float opt);
    /// A call made at once (the GUI context not held), on the calling thread: a begin edit, automate or
    /// end edit asks the time first (but on the audio thread), and a begin edit made within Touching
    /// holds its value while it is out.
    static intptr_t callNow(const AudioEffect& effect, AEffect* record, int32_t opcode, int32_t index,
                            intptr_t value, void* ptr, float opt);

    /// For its lifetime, the calling thread's next call to the host (the begin edit of a user's
    /// gesture, queued or made at once) makes `touch` read `before` inside it, unless the frame has ended
    /// by then. Nothing when the call is made to no host. GUI side.
    class Touching
    {
    public:
        Touching(BeforeTouch& touch, float before);
        ~Touching();
        Touching(const Touching&) = delete;
        Touching& operator=(const Touching&) = delete;
    };
    /// For its lifetime, the calling thread's next call to the host (the end edit of a user's gesture,
    /// queued or made at once) lets `hold` go (its hold `number`) as it goes out to the host (after the
    /// time query before it), or when it is dropped unsent; at the scope's end when no call was made.
    class Hearing
    {
    public:
        Hearing(ParameterHold& hold, uint32_t number);
        ~Hearing();
        Hearing(const Hearing&) = delete;
        Hearing& operator=(const Hearing&) = delete;
    };
    /// Drops the calls still waiting for `effect` (the host is done with it). Any thread.
    void forget(const AudioEffect& effect);
    /// Calls waiting. Any thread.
    size_t pending() const;

    /// Around each call the host makes into an instance of this library (the dispatcher and the
    /// parameter calls, not processing), on the host's thread: tells the host's GUI thread by the calls
    /// it makes, and at the end of the outermost call sends what waits for the instance called, on the
    /// GUI thread or after the call queued something; a setParameter sends nothing.
    class HostCall
    {
    public:
        /// The host's parameter calls, as `opcode`.
        static constexpr int32_t kGetParameter = -1;
        static constexpr int32_t kSetParameter = -2;
        HostCall(AudioEffect& effect, int32_t opcode);
        ~HostCall();
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;
        /// The call closes the instance: nothing of it is touched or sent at the call's end (the close
        /// sends its instance's calls itself).
        void instanceGone() { effect_ = nullptr; }

    private:
        AudioEffect* effect_;
        bool onGuiThread_ = false;
        bool hostWrites_ = false; ///< setParameter: sends nothing
    };
    /// Whether the calling thread is in a host's call to a plug-in of this library.
    static bool inHostCall();
    /// The calling thread processes audio: it sends nothing from now on (until it makes an instance or
    /// a call only a GUI thread makes). Audio thread: no lock, no allocation but the thread's first
    /// touch of the library's thread-local storage.
    static void processingThread();
    /// The calling thread is the host's GUI thread: it makes an instance.
    static void guiThread();
    /// Whether the dispatcher call `opcode` only reads what the instance holds (a parameter's text, the
    /// program, its name, the chunk).
    static bool readsState(int32_t opcode);
    /// Inside a host's call that reads what the instance holds, before it reads: on the host's GUI thread,
    /// in its outermost call, sends what waits for `effect` now rather than at the call's end, so that the
    /// answer holds what the host did on hearing it (a write made on hearing an end edit); the call then
    /// sends at its end only what it queued itself. getParameter does the same, its read made after a call
    /// that sent at its end.
    static void sendBeforeReading(AudioEffect& effect);

    /// The release hook of the GUI context: what a thread that has let go of its last hold sends. On
    /// the host's GUI thread outside a host's call (a program that drives the plug-in from inside),
    /// what waits; on another thread outside a host's call (the plug-in's tick, a dialog's loop), what
    /// waits for the instances the host's GUI thread is quiet with; nothing on any other (a host's call
    /// sends at its end).
    void flush();
    /// The close of `effect`, on the host's thread with the context let go: sends the calls waiting for
    /// it, also when one of them is still out on another thread. Nothing on a thread that processes.
    void sendClosing(const AudioEffect& effect);
    /// Whether a call of `effect` is out (being answered by the host). Any thread.
    bool callOut(const AudioEffect& effect) const;
    /// Runs `then` once no call of `effect` is out, on the thread whose call returns last, holding no
    /// lock; false, with `then` dropped, when none is out now. Any thread.
    bool whenNoCallOut(const AudioEffect& effect, std::function<void()> then);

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
        uint64_t made = 0;            ///< the order it was queued in (a merged call keeps its place)
        BeforeTouch* touch = nullptr; ///< held at `before` while the call is out (its frame `touchFrame`)
        float before = 0;
        uint32_t touchFrame = 0;
        ParameterHold* heard = nullptr; ///< let go (its hold `heldNumber`) as the call goes out
        uint32_t heldNumber = 0;
    };
    struct Waiter
    {
        const AudioEffect* effect = nullptr;
        std::function<void()> then;
    };
    /// Sends waiting calls, each instance's in order, until none is left that this thread may send:
    /// with `closing`, `only`'s (after one still out too); else, of those that waited when the send
    /// began, `only`'s (every instance's when null) while it has none out, with `whileQuiet` only those
    /// of instances the host's GUI thread is quiet with. `inGuiCall`: the host's GUI thread sends at the end
    /// of its call into `only`.
    void send(const AudioEffect* only, bool closing, bool whileQuiet, bool inGuiCall = false);
    /// Merges the call into one waiting for `effect` when it can; `mutex_` is held.
    bool merge(const AudioEffect& effect, int32_t opcode, int32_t index, float opt);
    /// Whether the host of `effect` is behind: a send of its calls used its whole share and left some that
    /// waited when it began, and none has taken all that waited since; or a call of it has been out for
    /// kShareMilliseconds. `mutex_` is held.
    bool hostIsBehind(const AudioEffect& effect);
    /// The host of `effect` is behind: of each parameter's frames that wait whole, all but the last go
    /// (dropUnheardFrames). `mutex_` is held.
    void fallsBehind(const AudioEffect& effect);
    /// The frames of the parameter at `index` that wait whole and have ended go, but the last with
    /// `keepLast`, with the values that ended them, but for the parameter's last value among those; each is
    /// counted (AudioEffect::untoldTouches). `mutex_` is held.
    void dropUnheardFrames(const AudioEffect& effect, int32_t index, bool keepLast);
    /// A send that took calls of the instances `served`, of those made before `until`, ends: an instance
    /// none of whose calls it left keeps up; one it left some of is behind when it used its whole share
    /// (`shareUsed`). `mutex_` is held.
    void settleShare(const std::vector<const AudioEffect*>& served, uint64_t until, bool shareUsed);
    /// Moves the waiters of `effect` into `done` when no call of it is out; `mutex_` is held.
    void takeWaiters(const AudioEffect* effect, std::vector<Waiter>& done);
    /// Runs and forgets what `done` holds, holding no lock.
    static void runWaiters(std::vector<Waiter>& done);
    /// Whether a call of `effect` is out; `mutex_` is held.
    bool isOut(const AudioEffect* effect) const;
    /// The call of `effect` that was out has returned; `mutex_` is held.
    void endOut(const AudioEffect* effect);
    /// The host's GUI thread's sends at the end of its calls into one instance (until it is forgotten).
    struct GuiSend
    {
        const AudioEffect* effect = nullptr;
        int sending = 0;   ///< such sends going on
        int64_t ended = 0; ///< when the last ended, in milliseconds of the steady clock
    };
    /// `effect`'s; null for none. `mutex_` is held.
    GuiSend* guiSendOf(const AudioEffect* effect);
    /// Whether the host's GUI thread sends `effect`'s calls at the end of a call into it, or did within
    /// kQuietMilliseconds: it is not quiet with it. `mutex_` is held.
    bool guiThreadSentLately(const AudioEffect* effect);
    /// Frees the memory of the empty lists; `mutex_` is held.
    void releaseWhenIdle();

    /// A call being sent, and since when (milliseconds of the steady clock).
    struct Out
    {
        const AudioEffect* effect = nullptr;
        int64_t since = 0;
    };

    mutable std::mutex mutex_;
    std::vector<Call> calls_;                // guarded by mutex_, in the order made
    uint64_t made_ = 0;                      // guarded by mutex_: the calls queued so far
    std::vector<Out> out_;                   // guarded by mutex_: one entry per call being sent
    std::vector<const AudioEffect*> behind_; // guarded by mutex_: the instances whose host is behind
    std::vector<Waiter> waiters_;            // guarded by mutex_
    std::vector<GuiSend> guiSends_;          // guarded by mutex_
};
} // namespace ks
