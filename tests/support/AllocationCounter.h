#pragma once
// Counting heap allocations made by one thread while a scope is open: the test-side check that the
// audio thread allocates nothing while a design plays.
//
// The program's global operator new (every form: plain, array, aligned, nothrow) and the C library's
// malloc, calloc, realloc and aligned_alloc are replaced by functions that hand the work to the C
// library's allocator and count, on the calling thread only, while an AllocationScope is open on
// that thread; every operator delete form and free give the memory back to the same allocator.
// Allocations of other threads are never counted. Only programs that use this file get the
// replacements (it lives in the test-support library, linked only when referenced).
//
// Sanitizer builds keep the sanitizer's own allocator (a replacement would hide its checks): there
// nothing is counted and countingAvailable() is false, so tests skip with a reason.

#include <cstdint>

namespace ks::test
{
class AllocationScope
{
public:
    /// False in sanitizer builds, where nothing is counted.
    static bool countingAvailable();

    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    /// Allocations (and their requested bytes) made on this thread since the scope opened.
    uint64_t allocations() const;
    uint64_t bytes() const;
    /// The size of the first allocation counted since the scope opened, 0 when none.
    uint64_t firstSize() const;
    /// Until the scope closes, allocations of `bytes` or more on this thread fail (operator new
    /// throws std::bad_alloc, its nothrow forms and malloc give null). Not in sanitizer builds.
    void refuseFrom(uint64_t bytes);

private:
    uint64_t startAllocations_;
    uint64_t startBytes_;
    uint64_t savedRefusal_;
};
} // namespace ks::test
