#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals without constructors: safe to touch from inside operator new at any time.
constinit thread_local int tOpenScopes = 0;
constinit thread_local uint64_t tAllocations = 0;
constinit thread_local uint64_t tBytes = 0;
constinit thread_local uint64_t tFirstSize = 0;

#if !defined(KS_SANITIZED)
inline void count(std::size_t size)
{
    if (tOpenScopes > 0)
    {
        if (tFirstSize == 0)
            tFirstSize = size ? size : 1;
        ++tAllocations;
        tBytes += size;
    }
}

void* allocate(std::size_t size)
{
    count(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    count(size);
    const auto a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size ? size : 1) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

#if !defined(KS_SANITIZED)
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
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

AllocationScope::AllocationScope() : startAllocations_(tAllocations), startBytes_(tBytes)
{
    if (tOpenScopes++ == 0)
        tFirstSize = 0;
}

AllocationScope::~AllocationScope()
{
    --tOpenScopes;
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
