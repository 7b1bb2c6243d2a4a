#include "platform/sys/GuiContext.h"

#include <cassert>
#include <chrono>
#include <mutex>

namespace ks
{
namespace
{
std::recursive_timed_mutex& contextMutex()
{
    // Never destroyed: a thread may still release the context while the process winds down.
    static auto* mutex = new std::recursive_timed_mutex();
    return *mutex;
}

// How many times the calling thread holds the context; only that thread reads or writes it.
thread_local int holdDepth = 0;
} // namespace

void GuiContext::lock()
{
    contextMutex().lock();
    ++holdDepth;
}

bool GuiContext::tryLock()
{
    if (!contextMutex().try_lock())
        return false;
    ++holdDepth;
    return true;
}

bool GuiContext::tryLockFor(int milliseconds)
{
    if (!contextMutex().try_lock_for(std::chrono::milliseconds(milliseconds)))
        return false;
    ++holdDepth;
    return true;
}

void GuiContext::unlock()
{
    assert(holdDepth > 0);
    if (holdDepth <= 0)
        return;
    --holdDepth;
    contextMutex().unlock();
}

bool GuiContext::isHeldByThisThread()
{
    return holdDepth > 0;
}
} // namespace ks
