#pragma once
// A thread of its own that plays as a host's audio thread for a benchmark whose own thread is the
// host's main thread: each play() runs the block function there once and returns when it has, so the
// main thread's work between blocks (ticks of the GUI side, chunks set) comes between two blocks.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace ks::bench
{
class AudioTurns
{
public:
    /// `block(n)` plays the n-th block (from 0) on the audio thread.
    explicit AudioTurns(std::function<void(size_t)> block)
        : block_(std::move(block)), thread_([this] { run(); })
    {
    }
    ~AudioTurns()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            turn_.notify_all();
        }
        thread_.join();
    }
    AudioTurns(const AudioTurns&) = delete;
    AudioTurns& operator=(const AudioTurns&) = delete;

    /// Plays one block on the audio thread and waits for it.
    void play()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        turn_.notify_all();
        turn_.wait(lock, [&] { return played_ == asked_; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            turn_.wait(lock, [&] { return done_ || asked_ > played_; });
            if (asked_ == played_) return;
            lock.unlock();
            block_(played_);
            lock.lock();
            ++played_;
            turn_.notify_all();
        }
    }

    std::function<void(size_t)> block_;
    std::mutex mutex_;
    std::condition_variable turn_;
    size_t asked_ = 0, played_ = 0;
    bool done_ = false;
    std::thread thread_; // last: started once the rest is made
};
} // namespace ks::bench
