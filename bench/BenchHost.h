#pragma once
// What the benchmarks that make a plug-in in process share: a host that answers only its version,
// a dispatcher call with the interface's defaults, and the calling thread's CPU time.

#include "platform/vst2/Vst2Interface.h"

#include <cstdint>
#include <ctime>

namespace ks::bench
{
/// A host that says it speaks version 2.4 and answers 0 to everything else.
inline intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

inline intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

/// The calling thread's CPU time, in seconds.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace ks::bench
