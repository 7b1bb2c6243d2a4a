#include "platform/sys/FileSink.h"

#include "platform/sys/Path.h"
#include "platform/sys/WritePath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ks
{
FdFileSink::~FdFileSink()
{
    if (fd_ >= 0) ::close(fd_);
}

size_t FdFileSink::writeAt(uint64_t offset, const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (fd_ >= 0 && done < size)
    {
        const ssize_t n = ::pwrite(fd_, bytes + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

bool FdFileSink::close()
{
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

ReplacingFileSink::ReplacingFileSink(int fd, int folderFd, std::string tempLeaf, std::string leaf,
                                     std::string incompleteLeaf, std::string folder)
    : FdFileSink(fd), folderFd_(folderFd), tempLeaf_(std::move(tempLeaf)), leaf_(std::move(leaf)),
      incompleteLeaf_(std::move(incompleteLeaf)), folder_(std::move(folder))
{
}

ReplacingFileSink::~ReplacingFileSink()
{
    // Never completed: the temporary file goes, the file it was to replace stays.
    if (!done_) discard();
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool ReplacingFileSink::close()
{
    if (done_) return false;
    done_ = true;
    const bool closed = FdFileSink::close();
    if (folderFd_ < 0) return false;
    if (::renameat(folderFd_, tempLeaf_.c_str(), folderFd_, leaf_.c_str()) == 0) return closed;
    ::unlinkat(folderFd_, tempLeaf_.c_str(), 0);
    return false;
}

bool ReplacingFileSink::closeIncomplete(std::string& keptAs)
{
    keptAs.clear();
    if (done_) return false;
    done_ = true;
    const bool closed = FdFileSink::close();
    if (folderFd_ < 0) return false;
    // Never over the target: it keeps its last complete take. Without a free name it stays hidden
    // where it was written, and a later process recording the target keeps it.
    std::string kept = keepIncompleteFile(folderFd_, tempLeaf_, leaf_, incompleteLeaf_);
    if (kept.empty()) kept = tempLeaf_;
    keptAs = joinPath(folder_, kept);
    return closed;
}

void ReplacingFileSink::discard()
{
    if (done_) return;
    done_ = true;
    FdFileSink::close();
    if (folderFd_ >= 0) ::unlinkat(folderFd_, tempLeaf_.c_str(), 0);
}
} // namespace ks
