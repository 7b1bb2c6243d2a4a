#include "platform/sys/BackgroundFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace ks
{
namespace
{
// How often the writer looks for bytes to drain when nobody wakes it.
constexpr int kPollMilliseconds = 10;

/// Waits at most `milliseconds` (a post missed between a check and the wait costs no more).
void waitOn(sem_t* semaphore, int milliseconds)
{
    timespec until;
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += long(milliseconds) * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (::sem_timedwait(semaphore, &until) != 0 && errno == EINTR)
    {
    }
}
} // namespace

// ---- BackgroundFileWriter ---------------------------------------------------------------------------

BackgroundFileWriter::BackgroundFileWriter()
{
    ::sem_init(&work_, 0, 0);
    ::sem_init(&room_, 0, 0);
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    close();
    ::sem_destroy(&work_);
    ::sem_destroy(&room_);
}

bool BackgroundFileWriter::open(std::unique_ptr<FileSink> sink, size_t headerBytes, HeaderMaker header,
                                size_t ringBytes)
{
    if (open_ || !sink) return false;
    size_t capacity = kMinRingBytes;
    while (capacity < ringBytes && capacity < (size_t(1) << 40))
        capacity <<= 1;
    try
    {
        // Zero-filled, so that every page is in memory before the audio thread writes to it.
        ring_ = std::make_unique<uint8_t[]>(capacity);
        headerBuffer_ = std::make_unique<uint8_t[]>(std::max<size_t>(headerBytes, 1));
    }
    catch (const std::bad_alloc&)
    {
        ring_.reset();
        sink->discard();
        return false;
    }
    capacity_ = capacity;
    sink_ = std::move(sink);
    header_ = std::move(header);
    headerBytes_ = headerBytes;
    outcome_ = Outcome();
    appended_.store(0);
    drained_.store(0);
    written_.store(0);
    dropped_.store(0);
    finishing_.store(false);
    producerWaiting_.store(false);
    // A file whose header cannot be written takes no data; it is still completed as far as it goes.
    failed_.store(!writeHeader());
    try
    {
        thread_ = std::thread(&BackgroundFileWriter::run, this);
    }
    catch (const std::system_error&)
    {
        sink_->discard();
        sink_.reset();
        ring_.reset();
        return false;
    }
    open_ = true;
    return true;
}

bool BackgroundFileWriter::tryAppend(const uint8_t* bytes, size_t size)
{
    if (!open_ || finishing_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_acquire))
        return false;
    const uint64_t end = appended_.load(std::memory_order_relaxed);
    const uint64_t fill = end - drained_.load(std::memory_order_acquire);
    if (size > capacity_ - fill) return false;
    const size_t at = size_t(end & (capacity_ - 1));
    const size_t first = std::min(size, capacity_ - at);
    std::memcpy(ring_.get() + at, bytes, first);
    std::memcpy(ring_.get(), bytes + first, size - first);
    appended_.store(end + size, std::memory_order_release);
    // The writer looks at the ring every few milliseconds anyway; it is woken early (a system call)
    // only when the ring fills faster than that, once per crossing of an eighth of it.
    const uint64_t wakeFill = capacity_ / 8;
    if (fill < wakeFill && fill + size >= wakeFill) ::sem_post(&work_);
    return true;
}

bool BackgroundFileWriter::waitForRoom(size_t size)
{
    if (!open_ || size > capacity_) return false;
    // Announced before the fill is read, and the writer reads the announcement after it drains:
    // one of the two sees the other, so the wait ends with the drain at the latest.
    producerWaiting_.store(true);
    bool room = false;
    for (;;)
    {
        if (finishing_.load() || failed_.load()) break;
        if (capacity_ - (appended_.load(std::memory_order_relaxed) - drained_.load()) >= size)
        {
            room = true;
            break;
        }
        waitOn(&room_, 20);
    }
    producerWaiting_.store(false);
    return room;
}

bool BackgroundFileWriter::noteDropped(size_t size)
{
    return dropped_.fetch_add(size, std::memory_order_relaxed) == 0 && size > 0;
}

void BackgroundFileWriter::finish()
{
    if (!open_) return;
    if (!finishing_.exchange(true, std::memory_order_acq_rel)) ::sem_post(&work_);
}

BackgroundFileWriter::Outcome BackgroundFileWriter::close()
{
    if (!open_) return outcome_;
    finish();
    thread_.join();
    open_ = false;
    sink_.reset();
    ring_.reset();
    outcome_.dataWritten = !failed_.load();
    outcome_.dataBytes = written_.load();
    outcome_.droppedBytes = dropped_.load();
    return outcome_;
}

void BackgroundFileWriter::run()
{
    for (;;)
    {
        // Read before the drain: a finish seen here covers every byte appended before it.
        const bool finishing = finishing_.load(std::memory_order_acquire);
        if (drain() && !failed_.load()) writeHeader();
        if (finishing && drained_.load() == appended_.load(std::memory_order_acquire)) break;
        if (!finishing) waitOn(&work_, kPollMilliseconds);
    }
    // A file that received no data replaces nothing (a host's scan opens and closes the plug-in).
    if (written_.load() == 0)
    {
        sink_->discard();
    }
    else
    {
        outcome_.headerWritten = writeHeader();
        // A file whose data stopped short replaces nothing: its sink keeps it apart.
        if (failed_.load())
            sink_->closeIncomplete(outcome_.keptAs);
        else if (!sink_->close())
            failed_.store(true);
    }
    // A producer still waiting learns that no room will come.
    ::sem_post(&room_);
}

bool BackgroundFileWriter::drain()
{
    const uint64_t end = appended_.load(std::memory_order_acquire);
    uint64_t from = drained_.load(std::memory_order_relaxed);
    if (from == end) return false;
    while (from < end)
    {
        if (failed_.load())
        {
            // Nothing more goes to the file; the ring is emptied so that no producer waits for it.
            drained_.store(end);
            break;
        }
        const size_t at = size_t(from & (capacity_ - 1));
        const size_t piece = size_t(std::min<uint64_t>(end - from, capacity_ - at));
        const uint64_t offset = headerBytes_ + written_.load(std::memory_order_relaxed);
        const size_t done = sink_->writeAt(offset, ring_.get() + at, piece);
        written_.store(offset - headerBytes_ + done, std::memory_order_release);
        if (done < piece) failed_.store(true);
        from += piece;
        drained_.store(from);
        if (producerWaiting_.load()) ::sem_post(&room_);
    }
    if (producerWaiting_.load()) ::sem_post(&room_);
    return true;
}

bool BackgroundFileWriter::writeHeader()
{
    if (headerBytes_ == 0) return true;
    if (header_)
        header_(written_.load(std::memory_order_relaxed), headerBuffer_.get());
    else
        std::memset(headerBuffer_.get(), 0, headerBytes_);
    return sink_->writeAt(0, headerBuffer_.get(), headerBytes_) == headerBytes_;
}
} // namespace ks
