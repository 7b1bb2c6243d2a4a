#pragma once
// Memory reserved at once and made resident page by page: the system backs each page with memory
// the first time it is written. Room kept for rare bursts so costs address space at rest, not
// memory; the thread that first writes a page waits for the system to back it (a page fault: no
// lock of this process and no allocator call).

#include <sys/mman.h>

#include <cstddef>
#include <utility>

namespace ks
{
/// `bytes` (rounded up to whole pages) of zeroed memory, none of it resident yet; null when the
/// address space cannot be had.
inline void* reservePages(size_t bytes)
{
    if (bytes == 0) return nullptr;
    // Counted against the system's memory only where written.
    void* pages =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

/// Gives back what reservePages returned, with the same size.
inline void releasePages(void* pages, size_t bytes)
{
    if (pages && bytes) munmap(pages, bytes);
}

/// Owns reserved pages: empty (size 0) when none could be had.
class ReservedPages
{
public:
    ReservedPages() = default;
    explicit ReservedPages(size_t bytes) : pages_(reservePages(bytes)), bytes_(pages_ ? bytes : 0) {}
    ~ReservedPages() { releasePages(pages_, bytes_); }
    ReservedPages(ReservedPages&& other) noexcept
        : pages_(std::exchange(other.pages_, nullptr)), bytes_(std::exchange(other.bytes_, 0))
    {
    }
    ReservedPages& operator=(ReservedPages&& other) noexcept
    {
        std::swap(pages_, other.pages_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    void* get() const { return pages_; }
    /// Lets go of the pages without giving them back: the caller owns them now.
    void* release()
    {
        bytes_ = 0;
        return std::exchange(pages_, nullptr);
    }
    size_t size() const { return bytes_; }

private:
    void* pages_ = nullptr;
    size_t bytes_ = 0;
};
} // namespace ks
