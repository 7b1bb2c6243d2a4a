#pragma once
// Asking the cache ahead for memory the audio thread is about to read or write. A walk over many
// objects (a thousand sliders taking a bank's values) would otherwise wait for each object's memory
// in turn; an object made by the heap rarely starts on a line, and its fields past its first line are
// read too, so every line it spans is asked for.

#include <cstddef>
#include <cstdint>

namespace ks
{
/// Asks for every 64-byte line the `bytes` at `memory` span, to be written when `write`. The
/// addresses are computed as numbers: `memory` may be null or gone stale (an address noted earlier),
/// and asking for what is not mapped costs nothing; where such a helper tests for null, GCC 12 may
/// drop its prefetches. Always inlined, as must be every function made only of such requests that
/// is called directly: GCC takes one for a function without effects and drops its calls.
template <bool write = false> [[gnu::always_inline]] inline void prefetchLines(const void* memory, size_t bytes)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(memory) & ~uintptr_t(63);
    const uintptr_t end = reinterpret_cast<uintptr_t>(memory) + bytes;
    for (uintptr_t line = first; line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line), write ? 1 : 0);
}

/// prefetchLines for an object whose size is known when compiling: one prefetch for each line it
/// may span and one for its last byte, without a loop (the walk asks for several objects a module).
template <size_t bytes, bool write = false> [[gnu::always_inline]] inline void prefetchSpan(const void* memory)
{
    static_assert(bytes > 0 && bytes <= 64 * 16, "a small object");
    const uintptr_t p = reinterpret_cast<uintptr_t>(memory);
#pragma GCC unroll 16
    for (size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(p + at), write ? 1 : 0);
    if constexpr (bytes % 64 != 1) __builtin_prefetch(reinterpret_cast<const void*>(p + bytes - 1), write ? 1 : 0);
}
} // namespace ks
