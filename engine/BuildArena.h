#pragma once
// The memory an engine's graph is built in. Its modules, plugs, connections and parameters' twins
// are made one after the other, and each module's buffers and each twin's storages between them:
// on the heap they lie wherever it had room, a few kilobytes apart, and a block that reaches every
// module (a bank set moves every parameter) touches thousands of pages, each costing the audio
// thread an address translation besides its lines. Made in an arena, the objects of a build lie side
// by side, the buffers elsewhere.
//
// Objects of the classes that say KS_BUILD_ARENA_ALLOCATION are placed in the arena of the build
// running on the thread that makes them (a BuildArena::Scope), else on the heap; each is freed as
// any other, with delete, on any thread. An arena's blocks (16 kB, doubling to 256 kB) go when its
// build is over and the last object made in it is gone: an object freed alone (a graph frees its
// objects together, when it goes) leaves its room unused until then. A build's
// arena only grows while the build runs.

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

namespace ks
{
class BuildArena
{
public:
    /// Objects made on this thread while it lives go into a new arena (a scope inside another one
    /// keeps the outer's arena).
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BuildArena* arena_ = nullptr;
    };

    /// `bytes` for an object: in the thread's arena within a Scope, else on the heap.
    static void* Allocate(std::size_t bytes);
    /// Frees what Allocate returned for an object of `bytes`, on any thread.
    static void Release(void* object, std::size_t bytes) noexcept;

    /// Bytes taken from the heap by arenas still held (for tests).
    static std::size_t HeldBytes();

private:
    BuildArena() = default;
    ~BuildArena();
    void* take(std::size_t bytes);
    void drop() noexcept;

    std::vector<unsigned char*> blocks_;
    unsigned char* free_ = nullptr;
    unsigned char* end_ = nullptr;
    std::atomic<std::size_t> holders_{1}; // the scope, then one for each object made here
};
} // namespace ks

/// In a class: its objects are made in the running build's arena (BuildArena). Not for classes
/// aligned beyond 16 bytes.
#define KS_BUILD_ARENA_ALLOCATION                                                                          \
    static void* operator new(std::size_t bytes) { return ks::BuildArena::Allocate(bytes); }              \
    static void operator delete(void* object, std::size_t bytes) noexcept                                  \
    {                                                                                                      \
        ks::BuildArena::Release(object, bytes);                                                            \
    }                                                                                                      \
    static void* operator new(std::size_t, std::align_val_t) = delete;
