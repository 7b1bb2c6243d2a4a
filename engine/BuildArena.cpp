#include "engine/BuildArena.h"


#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KS_ARENA_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define KS_ARENA_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define KS_ARENA_POISON(at, bytes) ((void)(at), (void)(bytes))
#define KS_ARENA_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace ks
{
namespace
{
// Before every object, whichever memory it is in: the arena holding it, or null for the heap. Its
// size keeps the object aligned as the heap aligns it.
struct alignas(16) Header
{
    BuildArena* arena;
};
constexpr std::size_t kHeader = sizeof(Header);
// Blocks double from the first to the largest: a small build takes little.
constexpr std::size_t kFirstBlock = std::size_t(16) << 10;
constexpr std::size_t kBlock = std::size_t(256) << 10;
// Larger objects go to the heap: they would leave much of a block unused.
constexpr std::size_t kLargest = kFirstBlock / 4;

thread_local BuildArena* current = nullptr;
std::atomic<std::size_t> heldBytes{0};

std::size_t blockSize(std::size_t index)
{
    return index >= 4 ? kBlock : kFirstBlock << index;
}

void* withHeader(void* at, BuildArena* arena)
{
    static_cast<Header*>(at)->arena = arena;
    return static_cast<unsigned char*>(at) + kHeader;
}
} // namespace

BuildArena::Scope::Scope()
{
    if (current) return;
    arena_ = new BuildArena;
    current = arena_;
}

BuildArena::Scope::~Scope()
{
    if (!arena_) return;
    current = nullptr;
    arena_->drop();
}

void* BuildArena::Allocate(std::size_t bytes)
{
    const std::size_t whole = (bytes + kHeader + 15) / 16 * 16;
    if (current && whole <= kLargest) return withHeader(current->take(whole), current);
    return withHeader(::operator new(whole), nullptr);
}

void BuildArena::Release(void* object, std::size_t bytes) noexcept
{
    if (!object) return;
    auto* header = reinterpret_cast<Header*>(static_cast<unsigned char*>(object) - kHeader);
    BuildArena* arena = header->arena;
    if (!arena)
    {
        ::operator delete(header);
        return;
    }
    // Its room stays unused until the arena goes; an object read after it went is an error the
    // address sanitizer reports, as it would on the heap.
    KS_ARENA_POISON(object, bytes);
    arena->drop();
}

std::size_t BuildArena::HeldBytes()
{
    return heldBytes.load(std::memory_order_relaxed);
}

void* BuildArena::take(std::size_t bytes)
{
    if (std::size_t(end_ - free_) < bytes)
    {
        const std::size_t size = blockSize(blocks_.size());
        blocks_.reserve(blocks_.size() + 1);
        auto* block = static_cast<unsigned char*>(::operator new(size, std::align_val_t(64)));
        blocks_.push_back(block);
        heldBytes.fetch_add(size, std::memory_order_relaxed);
        KS_ARENA_POISON(block, size);
        free_ = block;
        end_ = block + size;
    }
    void* at = free_;
    free_ += bytes;
    KS_ARENA_UNPOISON(at, bytes);
    holders_.fetch_add(1, std::memory_order_relaxed);
    return at;
}

void BuildArena::drop() noexcept
{
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

BuildArena::~BuildArena()
{
    for (std::size_t i = 0; i < blocks_.size(); ++i)
    {
        const std::size_t size = blockSize(i);
        KS_ARENA_UNPOISON(blocks_[i], size);
        ::operator delete(blocks_[i], std::align_val_t(64));
        heldBytes.fetch_sub(size, std::memory_order_relaxed);
    }
}
} // namespace ks
