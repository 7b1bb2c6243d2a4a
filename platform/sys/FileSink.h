#pragma once
// FileSink: an open file written at byte offsets, as the write-folder opener hands it out
// (engine/DocumentFiles.h) and the background writer takes it (platform/sys/BackgroundFileWriter.h).

#include <cstddef>
#include <cstdint>

namespace ks
{
/// Where a background writer's bytes go: an open file, written at byte offsets. Used by one thread
/// at a time.
class FileSink
{
public:
    virtual ~FileSink() = default;
    /// Writes `size` bytes at `offset`; returns how many reached the file (fewer after an error).
    virtual size_t writeAt(uint64_t offset, const uint8_t* bytes, size_t size) = 0;
    /// Closes the file; false when closing reported an error. Called once.
    virtual bool close() = 0;
};

/// A sink over an open file descriptor, which it owns.
class FdFileSink : public FileSink
{
public:
    explicit FdFileSink(int fd) : fd_(fd) {}
    ~FdFileSink() override;
    size_t writeAt(uint64_t offset, const uint8_t* bytes, size_t size) override;
    bool close() override;

private:
    int fd_;
};
} // namespace ks
