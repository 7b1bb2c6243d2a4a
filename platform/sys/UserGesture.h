#pragma once
// The user's gestures at one editor: what the user does at its windows and at the popups they own (a
// button pressed and held while the pointer moves, the wheel, keys, typed text, the keyboard focus
// taken away), what handling that posts or repeats while a button is held, and what the editor's
// close commits. A change made while the calling thread handles such an action is the user's: the
// plug-in tells its host of it as begin edit, the values, end edit. What changes meanwhile for other
// reasons is not: the plug-in's tick (MIDI, the engine's reports), a program chosen or loaded, the
// host's own calls.
//
// A gesture lasts while a scope of it is open on some thread (an action being handled), a button
// pressed at the editor is held, or a run rests on (below); when all are over it ends, and so it does at
// once when it is cut short (the editor closed or hidden, the pointer taken by another window), but for a
// value committed. A value the user gave whole (typed text committed) is a commit within the action that
// made it, in the gesture of the editor its box is in: a key (Return, Tab), or the focus leaving the box (a
// press elsewhere, in another editor or the host's window, the editor hidden or closed). Hosts record only
// while a control is touched, so from then on the commit rests as a run that nothing continues: the hand
// leaving the editor, or its close, leaves it resting on; the hand's next press, notch, key or change of a
// control ends it.
//
// Runs. A turn of the wheel comes as notches and a knob stepped by keys as key presses, each an action of
// its own: hosts record only while a control is touched, so such a series is one touch, a run, which lasts
// until the hand rests (kRestMilliseconds without a notch or key of it) or does anything else (a press, a
// key, a notch over another control, the pointer leaving the editor after notches, the focus going), or the
// gesture is cut short. A notch or key continues the run when the control it acts on (runOn) is the run's; a
// value committed rests as a run of its own (above). A run keeps to what it began
// on: while it lasts, the wheel turns the control it began turning wherever the pointer is in its window
// (another control taking a notch begins a run of its own), and scrolls the panel it began scrolling
// whatever passes under the pointer (runsOn). Rests are measured on the times of the notches and keys
// themselves (the X server's), not on when the editor took them in: a busy host or machine that reads
// input late keeps the user's timing. Input that carries no time of its own (0, as hosts and tools that
// forward input send it), or a time older than the run's latest, is timed by when the editor took it in.
// A key held down keeps the run it went on with from resting, however long the desktop waits before it
// repeats the key, while the key is down and no longer: the run rests kRestMilliseconds after the key's
// release (keyDown, keyUp), and the keys go up as well when their releases go elsewhere (the keyboard
// focus left, another client grabbed the keyboard). A key the back end does not know to be down any
// more (HeldKeys) whose presses stopped coming for longer than the desktop waits before it repeats a key,
// and a margin, went up after its last press (a host that sends presses on without their releases).
// The pointer leaving the editor ends a run of the wheel; a run of keys follows the keyboard focus and
// goes on. No run of notches or keys begins while a button is held: what the hand does then belongs to
// the press.
//
// Whoever follows the gesture (setOnEnd) hears each end: of the gesture, of a commit and of a run.
//
// GUI side: every call is made with the GUI context held. The scopes are the calling thread's: a
// handler that waits in a dialog's nested loop keeps its scope open, and the work the loop runs meanwhile
// is in scopes of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ks
{
class UserGesture
{
public:
    UserGesture() = default;
    UserGesture(const UserGesture&) = delete;
    UserGesture& operator=(const UserGesture&) = delete;

    /// How long the hand rests before a run of notches or keys ends.
    static constexpr int kRestMilliseconds = 500;
    /// How long a desktop waits before it repeats a key held down, where the back end cannot tell
    /// (Xorg's and Xvfb's own), and how much longer a key's presses may pause before it counts as let go.
    static constexpr int kRepeatDelayMilliseconds = 660;
    static constexpr int kRepeatMarginMilliseconds = 250;

    /// What the hand does in an action, as far as runs care.
    enum class Act
    {
        Within, ///< part of the latest action (a move, a release, a key let go, posted work, the close)
        Notch,  ///< a notch of the wheel
        Key,    ///< a key pressed (not a modifier)
        Typed,  ///< a character its key typed
        Away,   ///< the pointer went to another window, the keyboard focus left the editor
        Left,   ///< the pointer left the editor: a run of the wheel ends, one of keys goes on
    };
    /// When the hand acted: the time of the input in the back end's own clock (an X server's, in
    /// milliseconds that wrap at 2^32; 0: the input carries no time of its own), and when the editor took
    /// it in (the window layer's clock, in milliseconds). A back end without times of its own gives 0.
    struct Moment
    {
        uint32_t event = 0;
        int64_t taken = 0;
    };

    /// The calling thread handles an action of the user at `gesture`'s editor for the scope's lifetime;
    /// with null, nobody's action (as Aside). Scopes of a thread nest: the innermost counts.
    class Acting
    {
    public:
        explicit Acting(std::shared_ptr<UserGesture> gesture)
            : Acting(std::move(gesture), Act::Within, Moment())
        {
        }
        /// An action of the kind `act` that the hand made at `moment` (for Within, the moment is read only by
        /// a value committed in it, and one nested in a scope of the same gesture takes that scope's).
        Acting(std::shared_ptr<UserGesture> gesture, Act act, Moment moment);
        ~Acting();
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

    private:
        friend class UserGesture;
        std::shared_ptr<UserGesture> gesture_;
        const Acting* outer_;
        Act act_ = Act::Within;
        bool begins_ = false; ///< the scope is the action's own (not Within)
        uint64_t action_ = 0; ///< the action's number in the gesture's life
        Moment moment_;
    };
    /// What the calling thread does for the scope's lifetime is no action of the user's (the plug-in's
    /// tick, a program changed), whatever scope it runs in.
    class Aside : public Acting
    {
    public:
        Aside() : Acting(nullptr) {}
    };

    /// For the scope's lifetime the calling thread hands on a value the user gave whole (typed text
    /// committed), inside the action of the gesture it handles: from the scope's end the commit rests as a
    /// run of its own, until the hand rests or does anything else. Nothing when the thread handles no
    /// action of the user's.
    class Commit
    {
    public:
        Commit();
        ~Commit();
        Commit(const Commit&) = delete;
        Commit& operator=(const Commit&) = delete;

    private:
        friend class UserGesture;
        std::shared_ptr<UserGesture> gesture_;
        uint64_t number_ = 0;
        const Commit* outer_;
    };

    /// The gesture whose action the calling thread handles now; null for none.
    static std::shared_ptr<UserGesture> current();
    /// Whether the calling thread handles an action of the user at this gesture's editor now.
    bool isCurrent() const;

    /// The notch or key the calling thread handles acts on `target` (a control it steps, a panel it
    /// scrolls): it continues the run on `target`, or a run on `target` begins, the run before it ending
    /// first. Nothing when the thread handles no notch or key, or a button is held.
    static void runOn(const void* target);
    /// Whether the run the calling thread's action belongs to is on `target` (the wheel keeps to it).
    static bool runsOn(const void* target);
    /// The control or panel of the run the calling thread's action belongs to; null for none.
    static const void* runTarget();

    /// A button of the pointer (0 left, 1 right, 2 middle) went down, or up, at the editor. A press ends
    /// the run.
    void press(int button);
    void release(int button);
    /// Nothing is held any more and the gesture ends now, even while a scope of it is still open (a
    /// handler waiting in a dialog): the editor closes, or the pointer went to another window. A value
    /// committed rests on (the hand did nothing else): what the gesture held besides ends (kHeld).
    void cutShort();
    /// A key (not a modifier) went down at the editor, in the action the calling thread handles: while it
    /// stays down (as far as rest learns), a run it goes on with does not rest.
    void keyDown(unsigned key);
    /// The key went up at `moment`: a run it held rests from then on. With `key` 0 every key is let go
    /// (the keyboard focus left the editor, or another client grabbed the keyboard: their releases go
    /// elsewhere).
    void keyUp(unsigned key, Moment moment);
    /// The hand left the editor (its window hidden): a run of notches or keys ends now.
    void away();
    /// What the back end knows of the keys held down: whether its server still holds a key down (for
    /// none: empty), and how long it waits before it repeats a key held.
    struct HeldKeys
    {
        std::function<bool(unsigned key)> down;
        int repeatDelay = kRepeatDelayMilliseconds;
    };
    /// The plug-in's tick, after it took the input in (`now` in the window layer's clock): a run whose
    /// hand has rested ends; one a key holds, once the key counts as let go (`keys`).
    void rest(int64_t now, const HeldKeys& keys);
    /// Whether a run rests on.
    bool runs() const { return run_.has_value(); }
    /// Whether a scope of the gesture is open, a button is held or a run rests on.
    bool isOpen() const { return scopes_ > 0 || held_ != 0 || run_.has_value(); }
    /// The part of the gesture what the calling thread does now belongs to: the commit it makes (the
    /// innermost), else the run its action continues, each numbered from 1 in the gesture's life; 0 for
    /// the gesture itself. A run the action did not continue ends first: the hand does something else.
    uint64_t part();

    /// `onEnd` is called each time the gesture ends, with 0, each time a commit or a run in it ends, with
    /// its number, and, when it is cut short while a commit rests on, with kHeld (GUI side); empty: nobody
    /// follows it.
    void setOnEnd(std::function<void(uint64_t part)> onEnd) { onEnd_ = std::move(onEnd); }
    /// The part onEnd names for what the gesture held outside its commits and runs (a press, a drag).
    static constexpr uint64_t kHeld = ~uint64_t(0);

private:
    struct Run
    {
        uint64_t number = 0;
        const void* target = nullptr; ///< null: a value committed by a key, which nothing continues
        uint64_t action = 0;          ///< the last action that continued it
        bool timed = false;           ///< an input of it carried a time of its own
        uint32_t firstEvent = 0;      ///< the first such time: the times below count from it
        int64_t lastEvent = 0;
        int64_t lag = 0; ///< the least (taken - event) of those inputs: the back end's clock to the layer's
        int64_t lastTaken = 0; ///< when the editor took in the latest of the others, in the layer's clock
        int64_t restsAt = 0;   ///< in the layer's clock
        unsigned key = 0;      ///< the key its last action pressed, while it is held (0: none)
        bool byKeys = false;   ///< its last action was a key (or a value a key committed), not a notch
        /// Whether the input of `moment` carries a time the run can go by: its own, not older than the
        /// run's latest (else it is timed by when the editor took it in).
        bool timedByItself(Moment moment) const;
        /// Whether the hand had rested before the input of `moment`.
        bool restedBefore(Moment moment) const;
    };
    /// The innermost scope of this gesture on the calling thread; null for none.
    const Acting* scope() const;
    void begin(const Acting& scope);
    void endAction(const Acting& scope);
    /// The run goes on (or begins) with the action of `scope`.
    void timeRun(Run& run, const Acting& scope);
    /// The run's last input is now the one of `moment`.
    static void timeInput(Run& run, Moment moment);
    /// The run numbered `number` on `target` (null: a value a key committed) begins with the action of
    /// `scope`.
    void startRun(uint64_t number, const void* target, const Acting& scope);
    void commitRests(uint64_t number);
    void endRun();
    /// The hand left the editor (the pointer, the focus, the window hidden or closed): a run of notches or
    /// keys ends; a value committed rests on.
    void leave();
    void endIfOver();
    void end(uint64_t part = 0);

    int scopes_ = 0;          // open scopes, on any thread
    unsigned held_ = 0;       // one bit per button held
    unsigned keyPressed_ = 0; // the key the latest action pressed (0: none, or it went up)
    uint64_t parts_ = 0;
    uint64_t actions_ = 0;
    std::optional<Run> run_;
    std::function<void(uint64_t)> onEnd_;
};
} // namespace ks
