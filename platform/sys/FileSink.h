#pragma once
// FileSink: an open file written at byte offsets, as the write-folder opener hands it out
// (engine/DocumentFiles.h) and the background writer takes it (platform/sys/BackgroundFileWriter.h).

#include <cstddef>
#include <cstdint>
#include <string>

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
    /// Closes the file; false when closing reported an error. Called once (or discard is).
    virtual bool close() = 0;
    /// Closes a file that received no data: a sink that replaces another file leaves that file as it
    /// was. Called once, instead of close.
    virtual void discard() { close(); }
    /// Closes a file whose data stopped short (a write failed): a sink that replaces another file
    /// keeps it apart instead, and leaves that file as it was. `keptAs` receives the full path it was
    /// kept under (empty when it stays where it was written). Called once, instead of close.
    virtual bool closeIncomplete(std::string& keptAs)
    {
        keptAs.clear();
        return close();
    }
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

/// A sink over a temporary file that replaces another file of the same folder when it is complete:
/// close renames the temporary file over the target, discard removes it, closeIncomplete keeps it
/// beside the target under a name for an incomplete file (`incompleteLeaf` first, never over another
/// file: platform/sys/WritePath.h). Owns both descriptors.
class ReplacingFileSink : public FdFileSink
{
public:
    ReplacingFileSink(int fd, int folderFd, std::string tempLeaf, std::string leaf,
                      std::string incompleteLeaf, std::string folder);
    ~ReplacingFileSink() override;
    bool close() override;
    void discard() override;
    bool closeIncomplete(std::string& keptAs) override;

private:
    int folderFd_;
    std::string tempLeaf_;
    std::string leaf_;
    std::string incompleteLeaf_;
    std::string folder_;
    bool done_ = false;
};
} // namespace ks
