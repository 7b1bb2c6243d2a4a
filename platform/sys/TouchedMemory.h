#pragma once
// Memory the audio thread writes is touched where it is made, by the thread that makes it. The system
// backs a page with memory the first time it is written (a page fault), and the allocator writes only
// its own few bytes at the start of a block: a large block or a container's reserved room would
// otherwise be backed page by page while the audio thread first writes it, which stalls that thread,
// all the longer while another thread of the process maps memory. Room kept for rare bursts is
// another matter: it stays reserved pages (ReservedPages.h), resident only where a burst writes.

#include <cstddef>

namespace ks
{
/// The smallest page size of the systems this runs on; larger pages are touched through it too.
inline constexpr size_t kTouchStride = 4096;

/// Writes a zero byte into each page of the `bytes` at `memory`, which hold nothing yet.
inline void touchPages(void* memory, size_t bytes)
{
    if (!memory || bytes == 0) return;
    auto* p = static_cast<volatile unsigned char*>(memory);
    for (size_t i = 0; i < bytes; i += kTouchStride)
        p[i] = 0;
    p[bytes - 1] = 0;
}

/// Makes the room `c` reserved beyond its size resident (a string or a vector of plain values): it is
/// filled up to its capacity and cut back, which keeps its contents and allocates nothing.
template <class Container> void touchReserved(Container& c)
{
    const auto size = c.size();
    c.resize(c.capacity());
    c.resize(size);
}
} // namespace ks
