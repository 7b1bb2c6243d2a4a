#pragma once
// The user's gestures at one editor: what the user does at its windows and at the popups they own (a
// button pressed and held while the pointer moves, the wheel, keys, typed text, the keyboard focus
// taken away), what handling that posts or repeats while a button is held, and what the editor's
// close commits. A change made while the calling thread handles such an action is the user's: the
// plug-in tells its host of it as begin edit, the values, end edit. What changes meanwhile for other
// reasons is not: the plug-in's tick (MIDI, the engine's reports), a program chosen or loaded, the
// host's own calls.
//
// A gesture lasts while a scope of it is open on some thread (an action being handled) or a button
// pressed at the editor is held; when both are over it ends, and so it does at once when it is cut
// short (the editor closed, the pointer taken by another window). A value the user gave whole (typed
// text committed) is a commit within it, which ends when the commit is made, whatever made it (a press
// on another control that holds the gesture on). Whoever follows it (setOnEnd) hears each end, the
// gesture's and its commits'.
//
// GUI side: every call is made with the GUI context held. The scopes are the calling thread's: a
// handler that waits in a dialog's nested loop keeps its scope open, and the work the loop runs meanwhile
// is in scopes of its own.

#include <cstdint>
#include <functional>
#include <memory>

namespace ks
{
class UserGesture
{
public:
    UserGesture() = default;
    UserGesture(const UserGesture&) = delete;
    UserGesture& operator=(const UserGesture&) = delete;

    /// The calling thread handles an action of the user at `gesture`'s editor for the scope's lifetime;
    /// with null, nobody's action (as Aside). Scopes of a thread nest: the innermost counts.
    class Acting
    {
    public:
        explicit Acting(std::shared_ptr<UserGesture> gesture);
        ~Acting();
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

    private:
        friend class UserGesture;
        std::shared_ptr<UserGesture> gesture_;
        const Acting* outer_;
    };
    /// What the calling thread does for the scope's lifetime is no action of the user's (the plug-in's
    /// tick, a program changed), whatever scope it runs in.
    class Aside : public Acting
    {
    public:
        Aside() : Acting(nullptr) {}
    };

    /// For the scope's lifetime the calling thread hands on a value the user gave whole (typed text
    /// committed), inside the action of the gesture it handles: the commit ends with the scope. Nothing
    /// when the thread handles no action of the user's.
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

    /// A button of the pointer (0 left, 1 right, 2 middle) went down, or up, at the editor.
    void press(int button);
    void release(int button);
    /// Nothing is held any more and the gesture ends now, even while a scope of it is still open (a
    /// handler waiting in a dialog): the editor closes, or the pointer went to another window.
    void cutShort();
    /// Whether a scope of the gesture is open or a button is held.
    bool isOpen() const { return scopes_ > 0 || held_ != 0; }
    /// The commit of this gesture the calling thread makes now (the innermost), numbered from 1 in the
    /// gesture's life; 0 for none (what it does belongs to the gesture itself).
    uint64_t commit() const;

    /// `onEnd` is called each time the gesture ends, with 0, and each time a commit in it ends, with the
    /// commit's number (GUI side); empty: nobody follows it.
    void setOnEnd(std::function<void(uint64_t commit)> onEnd) { onEnd_ = std::move(onEnd); }

private:
    void endIfOver();
    void end(uint64_t commit = 0);

    int scopes_ = 0;    // open scopes, on any thread
    unsigned held_ = 0; // one bit per button held
    uint64_t commits_ = 0;
    std::function<void(uint64_t)> onEnd_;
};
} // namespace ks
