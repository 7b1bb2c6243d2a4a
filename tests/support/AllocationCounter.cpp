/*
 * Keeps per-thread running totals of heap requests and lets a scope read them as differences. Each
 * replaced allocation function passes through count() and then calls the C library's __libc_
 * functions directly, so a replacement does not call itself. An open scope raises tOpenScopes,
 * which switches counting on, and remembers the totals and the refusal limit it found. The totals
 * are not reset, which lets nested scopes each measure their own span. With KS_SANITIZED the
 * replacements drop out and the totals stay at zero.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if !defined(KS_SANITIZED)
// The C library's own entry points, which the replacements below hand the work to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}
#endif

namespace
{
// Plain thread-locals without constructors: safe to touch from inside operator new at any time.
constinit thread_local int tOpenScopes = 0;
constinit thread_local uint64_t tAllocations = 0;
constinit thread_local uint64_t tBytes = 0;
constinit thread_local uint64_t tFirstSize = 0;
constinit thread_local uint64_t tRefuseFrom = 0; // 0: every size is served

#if !defined(KS_SANITIZED)
inline bool refused(std::size_t size)
{
    return tRefuseFrom != 0 && size >= tRefuseFrom;
}

inline void count(std::size_t size)
{
    if (tOpenScopes > 0)
    {
        // Zero in tFirstSize means nothing is recorded yet, so a zero-byte request is stored as 1;
        // otherwise the next allocation would be taken for the first.
        if (tFirstSize == 0)
            tFirstSize = size ? size : 1;
        ++tAllocations;
        tBytes += size;
    }
}

void* allocate(std::size_t size)
{
    count(size);
    // The request is already counted at this point, so a refused allocation still shows in
    // allocations() and bytes().
    if (refused(size)) throw std::bad_alloc();
    // operator new must give a non-null pointer even for size 0, where malloc may return null,
    // hence the minimum of one byte.
    if (void* p = __libc_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Takes the same steps as allocate() but through memalign, whose blocks __libc_free also accepts;
// the aligned delete forms rely on that.
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    count(size);
    if (refused(size)) throw std::bad_alloc();
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size ? size : 1))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

#if !defined(KS_SANITIZED)
// The C allocation functions, for code that allocates without operator new.
extern "C" {
void* malloc(std::size_t size)
{
    count(size);
    return refused(size) ? nullptr : __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size)
{
    count(size);
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count(size);
    return __libc_memalign(alignment, size);
}
void free(void* p)
{
    __libc_free(p);
}
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so bad_alloc has to become null here; letting it escape would end
    // the program.
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
#endif

namespace ks::test
{
bool AllocationScope::countingAvailable()
{
#if defined(KS_SANITIZED)
    return false;
#else
    return true;
#endif
}

AllocationScope::AllocationScope()
    : startAllocations_(tAllocations), startBytes_(tBytes), savedRefusal_(tRefuseFrom)
{
    // Only the outermost scope clears the recorded size; a nested one leaves the outer scope's
    // record in place.
    if (tOpenScopes++ == 0)
        tFirstSize = 0;
}

AllocationScope::~AllocationScope()
{
    --tOpenScopes;
    // Restoring the saved limit instead of clearing it keeps an outer scope's refusal active after
    // an inner one ends. Scopes must close in reverse order of opening, on the thread that opened
    // them.
    tRefuseFrom = savedRefusal_;
}

void AllocationScope::refuseFrom(uint64_t bytes)
{
    // A value of 0 lifts the limit. With 1024, a request of 1023 bytes is served and one of 1024
    // is refused.
    tRefuseFrom = bytes;
}

uint64_t AllocationScope::allocations() const
{
    return tAllocations - startAllocations_;
}

uint64_t AllocationScope::bytes() const
{
    return tBytes - startBytes_;
}

uint64_t AllocationScope::firstSize() const
{
    return allocations() ? tFirstSize : 0;
}
} // namespace ks::test
