#include "platform/sys/GuiContext.h"

#include "platform/sys/LibraryStatic.h"

#include <atomic>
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
    // Never destroyed, since a thread may still let go of the context while the library unloads or the
    // process exits; a mutex and a condition variable hold no memory beyond their own.
    static NeverDestroyed<ContextLock> lock;
    return *lock;
}

// How many times the calling thread holds the context. Read without a lock, so that asking "is this
// the GUI thread" never blocks (the audio thread may ask).
thread_local int holdDepth = 0;

std::atomic<GuiContext::ReleaseHook> releaseHook{nullptr};
// The calling thread runs the release hook: a context it takes and lets go meanwhile does not run it again.
thread_local bool inReleaseHook = false;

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
    if (!released) return;
    c.freed.notify_all(); // a waiter whose time ran out must not swallow the wake-up
    const ReleaseHook hook = releaseHook.load(std::memory_order_acquire);
    if (!hook || inReleaseHook) return;
    inReleaseHook = true;
    hook();
    inReleaseHook = false;
}

void GuiContext::setReleaseHook(ReleaseHook hook)
{
    releaseHook.store(hook, std::memory_order_release);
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

// ---- Handler frames ---------------------------------------------------------------------------------------

namespace
{
/// The innermost frame of the calling thread; each frame links to the one it was entered in.
thread_local HandlerFrames::Frame* innermostHandlerFrame = nullptr;
} // namespace

HandlerFrames::Frame::Frame(std::shared_ptr<HandlerFrames> frames) : frames_(std::move(frames))
{
    if (!frames_) return;
    ++frames_->count_;
    outer_ = innermostHandlerFrame;
    innermostHandlerFrame = this;
}

HandlerFrames::Frame::~Frame()
{
    if (!frames_) return;
    innermostHandlerFrame = outer_;
    if (--frames_->count_ == 0) frames_->runReleases();
}

bool HandlerFrames::inUseElsewhere() const
{
    int here = 0;
    for (const Frame* f = innermostHandlerFrame; f; f = f->outer_)
        here += f->frames_.get() == this ? 1 : 0;
    return count_ > here;
}

void HandlerFrames::releaseWhenUnused(std::function<void()> release)
{
    if (!release) return;
    releases_.push_back(std::move(release));
    if (count_ == 0) runReleases();
}

bool HandlerFrames::awaitOtherThreads(int milliseconds)
{
    // The other thread's handler needs the GUI context to return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (inUseElsewhere())
    {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        GuiContextRelease release;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HandlerFrames::endedOnThisThread()
{
    for (const Frame* f = innermostHandlerFrame; f; f = f->outer_)
        if (f->frames_->ended_) return true;
    return false;
}

void HandlerFrames::runReleases()
{
    // A release may hand over another (or enter and leave a frame here): each runs once.
    while (!releases_.empty())
    {
        std::vector<std::function<void()>> due;
        due.swap(releases_);
        for (const auto& release : due)
            release();
    }
}
} // namespace ks
