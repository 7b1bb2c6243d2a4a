#include "platform/sys/FileSink.h"

#include <cerrno>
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
} // namespace ks
