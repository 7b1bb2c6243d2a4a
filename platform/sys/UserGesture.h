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
// short (the editor closed, the pointer taken by another window). Whoever follows it (setOnEnd) hears
// each end.
//
// GUI side: every call is made with the GUI context held. The scopes are the calling thread's: a
// handler that waits in a dialog's nested loop keeps its scope open, and the work the loop runs meanwhile
// is in scopes of its own.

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

    /// `onEnd` is called each time the gesture ends (GUI side); empty: nobody follows it.
    void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

private:
    void endIfOver();
    void end();

    int scopes_ = 0;    // open scopes, on any thread
    unsigned held_ = 0; // one bit per button held
    std::function<void()> onEnd_;
};
} // namespace ks
