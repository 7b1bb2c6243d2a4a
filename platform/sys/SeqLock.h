#pragma once
// SeqLocked<T>: a record of plain data that one thread writes and any thread reads whole, without a
// lock. The writer never waits (an audio thread may write); a reader that meets a write in progress
// reads again, so it never gets half of one record and half of another. The record is kept as atomic
// words: no word is ever read while it is written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace ks
{
template <class T> class SeqLocked
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

public:
    /// Holds T{} until the first write.
    SeqLocked()
    {
        const T empty{};
        uint64_t words[kWords] = {};
        std::memcpy(words, &empty, sizeof(T));
        for (size_t i = 0; i < kWords; ++i)
            words_[i].store(words[i], std::memory_order_relaxed);
    }
    SeqLocked(const SeqLocked&) = delete;
    SeqLocked& operator=(const SeqLocked&) = delete;

    /// The one writer's thread; wait-free.
    void write(const T& value)
    {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed); // odd: a write in progress
        // Each word released: a reader that takes one of them sees the odd count after it.
        for (size_t i = 0; i < kWords; ++i)
            words_[i].store(words[i], std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    /// Any thread: the last record written, whole.
    T read() const
    {
        uint64_t words[kWords];
        for (;;)
        {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1) == 0)
            {
                for (size_t i = 0; i < kWords; ++i)
                    words[i] = words_[i].load(std::memory_order_acquire);
                if (sequence_.load(std::memory_order_relaxed) == before) break;
            }
            std::this_thread::yield();
        }
        T value;
        std::memcpy(&value, words, sizeof(T));
        return value;
    }

private:
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint64_t> words_[kWords];
};
} // namespace ks
