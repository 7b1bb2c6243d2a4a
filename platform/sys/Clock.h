#pragma once
// Time and thread identity of the platform.
//
// The clock is monotonic (never steps with the wall clock) and lock-free: safe on the audio thread.

#include <cstdint>

namespace ks
{
/// Milliseconds since an arbitrary fixed point (the system's start), never going back.
int64_t monotonicMilliseconds();
/// The same clock cut to 32 bits, wrapping every 49.7 days, for code that compares tick counts by
/// unsigned difference.
uint32_t tickCount32();
/// The kernel's id of the calling thread (unique among live threads of the process).
uint32_t currentThreadId();
/// The id of this process.
uint32_t currentProcessId();
} // namespace ks
