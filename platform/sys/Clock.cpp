#include "platform/sys/Clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace ks
{
int64_t monotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + int64_t(ts.tv_nsec) / 1000000;
}

uint32_t tickCount32()
{
    return uint32_t(uint64_t(monotonicMilliseconds()));
}

uint32_t currentThreadId()
{
    // Cached per thread: the id cannot change, and the system call is not free.
    thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
    return id;
}

uint32_t currentProcessId()
{
    return uint32_t(::getpid());
}
} // namespace ks
