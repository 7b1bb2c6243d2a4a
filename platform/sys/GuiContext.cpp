#include "platform/sys/GuiContext.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ks
{
namespace
{
// A recursive lock with a bounded wait, made of a plain mutex and a condition variable (the
// timed mutexes of the library wait through calls the thread sanitizer does not follow).
struct ContextLock
{
    std::mutex mutex;
    std::condition_variable freed;
    std::thread::id owner; // guarded by mutex
    int depth = 0;         // guarded by mutex
};

ContextLock& context()
{
    // Never destroyed: a thread may still release the context while the process winds down.
    static auto* lock = new ContextLock();
    return *lock;
}

// How many times the calling thread holds the context. Read without a lock, so that asking "is this
// the GUI thread" never blocks (the audio thread may ask).
thread_local int holdDepth = 0;

// Takes the context for the calling thread; `c.mutex` is held by the caller.
bool takeIfFree(ContextLock& c, std::thread::id me)
{
    if (c.depth > 0 && c.owner != me) return false;
    c.owner = me;
    ++c.depth;
    ++holdDepth;
    return true;
}
} // namespace

void GuiContext::lock()
{
    ContextLock& c = context();
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(c.mutex);
    c.freed.wait(guard, [&] { return c.depth == 0 || c.owner == me; });
    takeIfFree(c, me);
}

bool GuiContext::tryLock()
{
    ContextLock& c = context();
    std::lock_guard<std::mutex> guard(c.mutex);
    return takeIfFree(c, std::this_thread::get_id());
}

bool GuiContext::tryLockFor(int milliseconds)
{
    ContextLock& c = context();
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(c.mutex);
    if (!c.freed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return c.depth == 0 || c.owner == me; }))
        return false;
    return takeIfFree(c, me);
}

void GuiContext::unlock()
{
    assert(holdDepth > 0);
    if (holdDepth <= 0) return;
    ContextLock& c = context();
    bool released = false;
    {
        std::lock_guard<std::mutex> guard(c.mutex);
        --holdDepth;
        if (--c.depth == 0)
        {
            c.owner = std::thread::id();
            released = true;
        }
    }
    if (released) c.freed.notify_all(); // a waiter whose time ran out must not swallow the wake-up
}

bool GuiContext::isHeldByThisThread()
{
    return holdDepth > 0;
}
GuiContextRelease::GuiContextRelease() : holds_(holdDepth)
{
    for (int i = 0; i < holds_; ++i)
        GuiContext::unlock();
}

GuiContextRelease::~GuiContextRelease()
{
    for (int i = 0; i < holds_; ++i)
        GuiContext::lock();
}
} // namespace ks
