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

/// "Is this the GUI thread": does the calling thread hold the GUI context.
inline bool isGuiThread()
{
    return GuiContext::isHeldByThisThread();
}
} // namespace ks
