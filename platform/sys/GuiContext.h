#pragma once
// The process-wide GUI context: the one lock that makes a thread "the GUI side".
//
// Whatever thread holds it may touch GUI-side objects (documents' GUI state, editors, the instance
// registry, tick work); "is this the GUI thread" means "does this thread hold the GUI context". The
// context is recursive, so a GUI-side call that reaches the host and comes back in (a window
// resize answered with a rectangle query) does not deadlock. The host's audio thread never takes it.
// A nested loop lets go of the context while handlers wait beneath it; the handler frames below keep
// what those handlers return into until they have.

#include <functional>
#include <memory>
#include <vector>

namespace ks
{
class GuiContext
{
public:
    /// Blocks until the calling thread holds the context (again, when it already does).
    static void lock();
    /// Takes the context when it is free or already held by this thread; never blocks.
    static bool tryLock();
    /// Waits at most `milliseconds` for the context.
    static bool tryLockFor(int milliseconds);
    /// Releases one hold of the calling thread; the thread must hold the context.
    static void unlock();
    /// True when the calling thread holds the context.
    static bool isHeldByThisThread();
    /// Work for a thread that has just let go of its last hold on the context (a tick's end, a host
    /// call's, a nested loop's wait): what was put off while the context was held, such as calls
    /// into the host. Set once per library; null: none. Not run again on a thread already in it.
    using ReleaseHook = void (*)();
    static void setReleaseHook(ReleaseHook hook);
};

/// Holds the GUI context for its lifetime.
class GuiContextLock
{
public:
    GuiContextLock() { GuiContext::lock(); }
    ~GuiContextLock() { GuiContext::unlock(); }
    GuiContextLock(const GuiContextLock&) = delete;
    GuiContextLock& operator=(const GuiContextLock&) = delete;
};

/// Lets go of every hold the calling thread has on the context for its lifetime and takes them all
/// back when it ends: a nested loop that waits for input lets other threads do their GUI-side work
/// meanwhile. Does nothing on a thread that holds no context.
class GuiContextRelease
{
public:
    GuiContextRelease();
    ~GuiContextRelease();
    GuiContextRelease(const GuiContextRelease&) = delete;
    GuiContextRelease& operator=(const GuiContextRelease&) = delete;

private:
    int holds_ = 0;
};

/// "Is this the GUI thread": does the calling thread hold the GUI context.
inline bool isGuiThread()
{
    return GuiContext::isHeldByThisThread();
}

// Handler frames: what keeps the objects of an owner (an editor: its view and the panel in it) alive
// while handlers entered through that owner are still on a thread's stack.
//
// A handler that asks a question or opens a dialog or the file chooser waits in a nested loop that
// lets go of the GUI context, so another thread (the host's) may close the editor meanwhile; once the
// loop ends, the handler returns through the objects that called it. Each message the window layer
// gives a window of an editor's root, or a popup it owns, is a frame of the root's owner, and so is
// the plug-in's tick work; what the owner frees when it closes goes to releaseWhenUnused, which frees
// it at once when no frame is on any stack, else on the thread whose last frame returns. An owner
// that ends makes the nested loops run from its frames end, their dialogs as cancelled.
//
// GUI side: frames are entered and left, and every call is made, with the GUI context held.
class HandlerFrames
{
public:
    HandlerFrames() = default;
    HandlerFrames(const HandlerFrames&) = delete;
    HandlerFrames& operator=(const HandlerFrames&) = delete;

    /// A handler entered through `frames` on the calling thread, for the frame's lifetime; nothing
    /// with null frames. Frames of a thread nest.
    class Frame
    {
    public:
        explicit Frame(std::shared_ptr<HandlerFrames> frames);
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        friend class HandlerFrames;
        std::shared_ptr<HandlerFrames> frames_;
        Frame* outer_ = nullptr;
    };

    /// Whether a frame is on some thread's stack.
    bool inUse() const { return count_ > 0; }
    /// Whether a frame is on the stack of another thread than the caller's (it waits there in a
    /// nested loop, or for the GUI context to come back).
    bool inUseElsewhere() const;

    /// The owner goes: nested loops run from its frames end, and so do those opened from them later.
    void end() { ended_ = true; }
    bool ended() const { return ended_; }

    /// Runs `release` now when no frame is on any stack; else the thread whose last frame returns runs
    /// it then, in the order given.
    void releaseWhenUnused(std::function<void()> release);
    /// Waits, letting go of the GUI context meanwhile, until no other thread has a frame here (their
    /// releases have run), `milliseconds` at most. The caller holds the context; a frame of its own
    /// thread is not waited for. False when frames of other threads are still there (a handler that
    /// waits outside a nested loop): what they return into must then be kept until they have.
    bool awaitOtherThreads(int milliseconds);

    /// Whether a frame of an owner that ended is on the calling thread's stack: a nested loop that runs
    /// there ends, since the handler beneath it must return.
    static bool endedOnThisThread();

private:
    void runReleases();

    int count_ = 0;
    bool ended_ = false;
    std::vector<std::function<void()>> releases_;
};
} // namespace ks
