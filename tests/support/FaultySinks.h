#pragma once
// File sinks that misbehave on purpose, standing between a background writer and its real file:
// one that fails once the file would pass a size (a full disk), and one whose writes wait at a gate
// that the test opens (a disk that stalls).

#include "platform/sys/BackgroundFileWriter.h"
#include "support/Eventually.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ks::test
{
/// Writes reach the file only below `limit` bytes of it; a write past it is cut there. Closing goes
/// to the real file's sink as the writer asks.
class FailingSink : public FileSink
{
public:
    FailingSink(std::unique_ptr<FileSink> inner, uint64_t limit) : inner_(std::move(inner)), limit_(limit) {}
    size_t writeAt(uint64_t offset, const uint8_t* bytes, size_t size) override
    {
        if (offset >= limit_) return 0;
        return inner_->writeAt(offset, bytes, size_t(std::min<uint64_t>(size, limit_ - offset)));
    }
    bool close() override { return inner_->close(); }
    void discard() override { inner_->discard(); }
    bool closeIncomplete(std::string& keptAs) override { return inner_->closeIncomplete(keptAs); }

private:
    std::unique_ptr<FileSink> inner_;
    uint64_t limit_;
};

/// A gate that holds writes until the test opens it. A write that waited longer than `patience`
/// goes through and marks the gate timed out (a test that forgot to open it fails, never hangs).
class SinkGate
{
public:
    explicit SinkGate(std::chrono::milliseconds patience = kEventDeadline) : patience_(patience) {}
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        if (!changed_.wait_for(lock, patience_, [this] { return open_; })) timedOut_ = true;
    }
    /// Writes that have come to the gate so far.
    int held() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    bool timedOut() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return timedOut_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds patience_;
    bool open_ = false;
    bool timedOut_ = false;
    int held_ = 0;
};

/// Writes at offsets from `from` on wait at the gate first (the header at 0 is written at once).
class HaltedSink : public FileSink
{
public:
    HaltedSink(std::unique_ptr<FileSink> inner, std::shared_ptr<SinkGate> gate, uint64_t from = 1)
        : inner_(std::move(inner)), gate_(std::move(gate)), from_(from)
    {
    }
    size_t writeAt(uint64_t offset, const uint8_t* bytes, size_t size) override
    {
        if (offset >= from_) gate_->pass();
        return inner_->writeAt(offset, bytes, size);
    }
    bool close() override { return inner_->close(); }
    void discard() override { inner_->discard(); }
    bool closeIncomplete(std::string& keptAs) override { return inner_->closeIncomplete(keptAs); }

private:
    std::unique_ptr<FileSink> inner_;
    std::shared_ptr<SinkGate> gate_;
    uint64_t from_;
};
} // namespace ks::test
