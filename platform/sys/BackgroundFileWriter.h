#pragma once
// BackgroundFileWriter: a file that the audio thread fills without doing any I/O itself. The
// recorder modules (WAV and Standard MIDI File) write through it.
//
// A file is a fixed-size header followed by data. At open (engine start, off the audio thread) the
// writer takes the open file, writes the header for no data, allocates its ring (at least 1 MiB)
// and starts its thread. The audio thread appends bytes to the ring (tryAppend: a copy and an
// atomic store, no lock, no allocation, and a semaphore post only when the ring fills fast); the
// writer thread drains the ring into the file every few milliseconds and then rewrites the header
// for the data now on the file, so a host that dies leaves a readable file.
//
// A full ring is the caller's choice: offline (the host renders faster than real time and may be
// kept waiting) it waits for room (waitForRoom); in real time it drops the bytes and counts them
// (noteDropped, true the first time so the loss is reported once per file).
//
// A write that fails stops the data there: nothing more is written, failed() turns true, and the
// header counts only the data that reached the file, which is then closed as incomplete
// (FileSink::closeIncomplete: a sink that replaces a file keeps it apart, and leaves that file as
// it was). A file that received no data at all is discarded (FileSink::discard: a sink that
// replaces a file leaves it as it was), never completed.
// The file is completed (ring drained, final header, file closed) by finish, which the audio thread
// may call (it does not wait), or by close and the destructor, which also wait for the thread. The thread
// runs only while a file is open.
//
// Threads: open and close on one non-audio thread; tryAppend, waitForRoom, noteDropped and finish
// on one producer thread (the audio thread) at a time; the getters anywhere.

#include "platform/sys/FileSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <string>
#include <thread>

namespace ks
{
class BackgroundFileWriter
{
public:
    static constexpr size_t kMinRingBytes = size_t(1) << 20;
    /// Fills the `headerBytes` bytes of `header` for `dataBytes` bytes of data on the file. Called
    /// at open and on the writer thread.
    using HeaderMaker = std::function<void(uint64_t dataBytes, uint8_t* header)>;

    /// What became of a file, as close reports it.
    struct Outcome
    {
        bool dataWritten = true;   ///< every byte handed over that was not dropped reached the file
        bool headerWritten = true; ///< the final header reached the file
        uint64_t dataBytes = 0;    ///< data bytes on the file
        uint64_t droppedBytes = 0; ///< bytes that found the ring full
        /// Where a file whose data stopped short was kept, when not where it was written.
        std::string keptAs;
    };

    BackgroundFileWriter();
    /// Completes a file still open (close).
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    /// Takes `sink`, writes the header for no data, allocates a ring of at least `ringBytes` (a power
    /// of two, at least kMinRingBytes) and starts the writer thread. A header that cannot be written
    /// leaves the writer open and failed. False (the sink closed, nothing running) when the ring or
    /// the thread cannot be had, or a file is open already.
    bool open(std::unique_ptr<FileSink> sink, size_t headerBytes, HeaderMaker header,
              size_t ringBytes = kMinRingBytes);
    bool isOpen() const { return open_; }

    // ---- The producer (audio thread) ----
    /// Copies `size` bytes into the ring when all of them fit; false (nothing copied) when they do
    /// not, or when the file is finished or failed.
    bool tryAppend(const uint8_t* bytes, size_t size);
    /// Waits until the ring has room for `size` bytes; false at once when it never will (the file
    /// is finished or failed, or `size` exceeds the ring).
    bool waitForRoom(size_t size);
    /// Counts `size` bytes that did not fit; true the first time for this file.
    bool noteDropped(size_t size);
    /// Asks the writer thread to complete the file after the bytes appended so far; returns at
    /// once. Nothing more is appended.
    void finish();

    /// Completes the file and waits for the writer thread; the outcome. Not on the audio thread.
    /// A writer that is not open reports the outcome of its last file.
    Outcome close();

    /// A write to the file failed (seen by the producer before its next append).
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    /// Data bytes on the file so far.
    uint64_t dataBytesWritten() const { return written_.load(std::memory_order_acquire); }
    uint64_t droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }
    size_t ringBytes() const { return capacity_; }

private:
    void run();
    /// Writes what the ring holds; true when it wrote anything.
    bool drain();
    /// Rewrites the header for the data on the file; false when it did not reach the file.
    bool writeHeader();

    std::unique_ptr<FileSink> sink_;
    HeaderMaker header_;
    std::unique_ptr<uint8_t[]> headerBuffer_;
    size_t headerBytes_ = 0;
    std::unique_ptr<uint8_t[]> ring_;
    size_t capacity_ = 0;
    std::thread thread_;
    bool open_ = false;
    Outcome outcome_;

    // Bytes ever appended and ever taken out of the ring; their difference is the fill.
    std::atomic<uint64_t> appended_{0};
    std::atomic<uint64_t> drained_{0};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> finishing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> producerWaiting_{false};
    sem_t work_; // posted by the producer: the ring fills fast, or finish
    sem_t room_; // posted by the writer when a waiting producer may find room
};
} // namespace ks
