#pragma once
// The process-wide GUI context: the one lock that makes a thread "the GUI side".
//
// Whatever thread holds it may touch GUI-side objects (documents' GUI state, editors, the instance
// registry, tick work); "is this the GUI thread" means "does this thread hold the GUI context". The
// context is recursive, so a GUI-side call that reaches the host and comes back in (a window
// resize answered with a rectangle query) does not deadlock. The host's audio thread never takes it.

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
} // namespace ks
