/*
 * Reads and writes files on disk through POSIX descriptors, in memory through a byte buffer, and
 * by way of a temporary file that is renamed over its target. CFile holds one descriptor, a path
 * and the last errno; failures come back as return values, and Open can also fill a
 * CFileException. CMemFile works on a pointer, a size and a position instead, over either borrowed
 * bytes or its own vector. CReplacingFile needs an order of calls: Open, the writes, then Commit
 * or Close to publish the result, or Abort to drop it.
 */
#include "platform/afx/CFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Errors without a case here, EEXIST for one, become genericException; callers store the errno
// beside the cause, so the detail is kept.
int causeFromErrno(int e)
{
    switch (e)
    {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CFileException::badPath;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT:
        return CFileException::diskFull;
    case EIO:
        return CFileException::hardIO;
    default:
        return CFileException::genericException;
    }
}
} // namespace

const char* CFileException::what() const noexcept
{
    // The cause is the index, so the order must follow the enum: diskFull is 13 and names[13] is
    // "disk full".
    static const char* const names[] = {"none",
                                        "generic error",
                                        "file not found",
                                        "bad path",
                                        "too many open files",
                                        "access denied",
                                        "invalid file",
                                        "remove current directory",
                                        "directory full",
                                        "bad seek",
                                        "hardware I/O error",
                                        "sharing violation",
                                        "lock violation",
                                        "disk full",
                                        "end of file"};
    return m_cause >= 0 && m_cause <= endOfFile ? names[m_cause] : "file error";
}

CString CFileException::Describe() const
{
    if (m_lOsError == 0) return m_strFileName + u": " + CString(what());
    char text[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
    const char* message = ::strerror_r(m_lOsError, text, sizeof text);
    return m_strFileName + u": " + CString(message ? message : text);
}

CFile::~CFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool CFile::Open(const CString& path, uint32_t flags, CFileException* error)
{
    Close();
    lastError_ = 0;
    int oflags = O_CLOEXEC;
    // Only the low two bits choose the access; the value 3 falls to read-only like modeRead.
    switch (flags & 3)
    {
    case modeWrite:
        oflags |= O_WRONLY;
        break;
    case modeReadWrite:
        oflags |= O_RDWR;
        break;
    default:
        oflags |= O_RDONLY;
        break;
    }
    // For example, modeCreate | modeWrite gives O_WRONLY | O_CREAT | O_TRUNC, and adding
    // modeNoTruncate drops O_TRUNC so that existing content stays.
    if (flags & modeCreate) oflags |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);

    const std::string narrow = path.ToUtf8();
    int fd;
    do
        fd = ::open(narrow.c_str(), oflags, 0666);
    while (fd < 0 && errno == EINTR);
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0)
    {
        // Opening a folder succeeds on this system; the class library's file refuses it.
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        {
            failure = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
    {
        lastError_ = failure;
        if (error) *error = CFileException(causeFromErrno(failure), failure, path);
        return false;
    }
    // The members are set only once the descriptor is accepted, so a failed Open leaves the file
    // closed with an empty path.
    fd_ = fd;
    path_ = path;
    if (error) *error = CFileException(CFileException::none, 0, path);
    return true;
}

// Loops because read may deliver less than asked before the end. A short count means end or error;
// lastError_ is set only on error and a later good read does not clear it.
uint32_t CFile::Read(void* buffer, uint32_t count)
{
    if (fd_ < 0 || !buffer) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count)
    {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) lastError_ = errno;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

// On failure the bytes already accepted stay in the file and the position has moved past them.
bool CFile::Write(const void* buffer, uint32_t count)
{
    if (fd_ < 0 || (!buffer && count)) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count)
    {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            // A write that returns 0 sets no errno, so EIO stands in, and leaving here keeps the
            // loop from spinning.
            lastError_ = n < 0 ? errno : EIO;
            return false;
        }
        done += uint32_t(n);
    }
    return true;
}

int64_t CFile::Seek(int64_t offset, uint32_t from)
{
    if (fd_ < 0 || from > end) return -1;
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, off_t(offset), whence);
    if (pos < 0)
    {
        lastError_ = errno;
        return -1;
    }
    return int64_t(pos);
}

uint64_t CFile::GetPosition() const
{
    if (fd_ < 0) return 0;
    // The system keeps the position; moving by 0 from the current place reads it without changing
    // it.
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos < 0 ? 0 : uint64_t(pos);
}

uint64_t CFile::GetLength() const
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

bool CFile::SetLength(uint64_t length)
{
    // A larger length would turn negative in the cast to off_t. The position is not moved, so
    // after shrinking it may lie past the end, unlike in CMemFile.
    if (fd_ < 0 || length > uint64_t(INT64_MAX)) return false;
    if (::ftruncate(fd_, off_t(length)) != 0)
    {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool CFile::Flush()
{
    if (fd_ < 0) return false;
    // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; that counts
    // as success.
    if (::fsync(fd_) != 0 && errno != EINVAL)
    {
        lastError_ = errno;
        return false;
    }
    return true;
}

// Length 0 in the first hint means up to the end of the file. The results are ignored because a
// refused hint changes nothing in what Read returns.
void CFile::AdviseSequentialRead(uint64_t offset, uint64_t ahead)
{
    if (fd_ < 0 || offset > uint64_t(INT64_MAX) || ahead > uint64_t(INT64_MAX)) return;
    ::posix_fadvise(fd_, off_t(offset), 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fd_, off_t(offset), off_t(ahead), POSIX_FADV_WILLNEED);
}

// Empties path_ but keeps lastError_, so the reason for a failure can still be asked for after
// closing.
void CFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.Empty();
}

void CFile::AttachDescriptor(int fd, const CString& path)
{
    // Not Close(): a subclass's Close may do more than let go of the descriptor.
    if (fd_ >= 0) ::close(fd_);
    // The path is only a label here: CReplacingFile passes the target's path with the descriptor
    // of its temporary file.
    fd_ = fd;
    path_ = path;
    lastError_ = 0;
}

CString CFile::GetFileName() const
{
    // With no separator cut stays -1 and Mid(0) gives the whole path; "a/b.txt" gives cut 1 and
    // "b.txt"; a path ending in a separator gives an empty name.
    int cut = -1;
    for (int i = 0; i < path_.GetLength(); ++i)
        if (path_[i] == u'/' || path_[i] == u'\\') cut = i;
    return path_.Mid(cut + 1);
}

// ---------------------------------------------------------------------------------------------

CMemFile::CMemFile(uint32_t growBytes) : growBytes_(std::max<uint32_t>(growBytes, 1)) {}

CMemFile::CMemFile(const uint8_t* data, uint32_t size)
{
    Attach(data, size);
}

// The old buffer is released first, so data must not point into this file's own bytes. A null
// pointer or a zero size gives an empty view, with data_ and size_ cleared together.
void CMemFile::Attach(const uint8_t* data, uint32_t size)
{
    owned_.clear();
    owned_.shrink_to_fit();
    data_ = size ? data : nullptr;
    size_ = data ? size : 0;
    position_ = 0;
    readOnly_ = true;
}

std::vector<uint8_t> CMemFile::Detach()
{
    std::vector<uint8_t> out;
    if (readOnly_)
        out.assign(data_, data_ + size_);
    else
    {
        // owned_ is usually longer than the file because Write grows it in steps; size_ is the
        // true length, so the surplus is cut before the bytes are handed out.
        owned_.resize(size_);
        out.swap(owned_);
    }
    Close();
    return out;
}

// Must follow a resize of owned_ that the file goes on using, because the vector may move its
// bytes and Read goes through data_.
void CMemFile::syncOwned()
{
    data_ = owned_.empty() ? nullptr : owned_.data();
}

bool CMemFile::Open(const CString&, uint32_t, CFileException* error)
{
    if (error) *error = CFileException(CFileException::genericException);
    return false;
}

uint32_t CMemFile::Read(void* buffer, uint32_t count)
{
    // Seek may put the position past the end; this test also keeps the unsigned subtraction below
    // from wrapping.
    if (!buffer || position_ >= size_) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(count, size_ - position_));
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

bool CMemFile::Write(const void* buffer, uint32_t count)
{
    if (readOnly_ || (!buffer && count)) return false;
    // Leaving before the growth means that an empty write past the end does not lengthen the file.
    if (count == 0) return true;
    const uint64_t endPos = position_ + count;
    if (endPos > UINT32_MAX) return false;
    if (endPos > owned_.size())
    {
        // Grow in whole steps of growBytes (at least doubling) so that many small writes stay cheap.
        uint64_t capacity = std::max<uint64_t>(owned_.size() * 2, endPos);
        // Rounds up to a multiple of growBytes_. With steps of 1024, a first write of 10 bytes
        // gives 1024; a buffer of 1024 and an end at 5000 give max(2048, 5000), rounded to 5120.
        capacity = (capacity + growBytes_ - 1) / growBytes_ * growBytes_;
        owned_.resize(size_t(std::min<uint64_t>(capacity, UINT32_MAX)));
        syncOwned();
    }
    // The gap must be cleared because owned_ can still hold bytes from before a SetLength: write 8
    // bytes, shorten to 4, write at 6, and bytes 4 and 5 become zero here.
    if (position_ > size_)
        std::fill(owned_.begin() + ptrdiff_t(size_), owned_.begin() + ptrdiff_t(position_), 0);
    std::memcpy(owned_.data() + position_, buffer, count);
    position_ = endPos;
    size_ = std::max(size_, endPos);
    return true;
}

int64_t CMemFile::Seek(int64_t offset, uint32_t from)
{
    // An unknown origin gives base -1 and is refused below. From position 10 an offset of -11 is
    // refused too, and the position stays. Going past the end is allowed and does not change
    // size_.
    int64_t base = from == begin     ? 0
                   : from == current ? int64_t(position_)
                   : from == end     ? int64_t(size_)
                                     : -1;
    if (base < 0 || (offset < 0 && -offset > base) || (offset > 0 && offset > INT64_MAX - base)) return -1;
    position_ = uint64_t(base + offset);
    return int64_t(position_);
}

bool CMemFile::SetLength(uint64_t length)
{
    if (readOnly_ || length > UINT32_MAX) return false;
    if (length > owned_.size())
    {
        owned_.resize(size_t(length));
        syncOwned();
    }
    else if (length > size_)
        std::fill(owned_.begin() + ptrdiff_t(size_), owned_.begin() + ptrdiff_t(length), 0);
    size_ = length;
    // Shrinking pulls the position back to the new end; growing leaves it where it is.
    if (position_ > size_) position_ = size_;
    return true;
}

// Also turns a view into a writable file, since readOnly_ is cleared; growBytes_ is kept.
void CMemFile::Close()
{
    owned_.clear();
    owned_.shrink_to_fit();
    data_ = nullptr;
    size_ = position_ = 0;
    readOnly_ = false;
}

// ---------------------------------------------------------------------------------------------

namespace
{
// A 64-bit value has at most 20 digits, so 24 characters suffice. to_chars writes no terminator,
// hence the end taken from r.ptr.
std::string decimalText(uint64_t v)
{
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}
} // namespace

// Needed before the base destructor, which closes the descriptor but knows nothing of the
// temporary file.
CReplacingFile::~CReplacingFile()
{
    Abort();
}

bool CReplacingFile::Open(const CString& path, uint32_t /*flags*/, CFileException* error)
{
    // A file still in progress is abandoned, not committed, when the object is opened again.
    Abort();
    failed_ = false;
    const std::string target = path.ToUtf8();
    const size_t slash = target.find_last_of('/');
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // "a/b.txt" gives folder "a" and leaf "b.txt"; for "/b.txt" the max keeps "/" instead of an
    // empty folder.
    const std::string folder =
        slash == std::string::npos ? "." : target.substr(0, std::max<size_t>(slash, 1));
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    int failure = leaf.empty() ? EISDIR : 0;
    int fd = -1;
    // Shared by all objects in the process, while the process id separates processes. Only
    // distinct numbers matter, so relaxed order is enough.
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 16 && failure == 0; ++attempt)
    {
        // A hidden name beside the target, short enough for any file system, made new (O_EXCL, no
        // link followed) so that nothing else's file is ever written.
        const std::string temp = folder + "/." + leaf.substr(0, 180) + ".tmp." +
                                 decimalText(uint64_t(::getpid())) + "." +
                                 decimalText(counter.fetch_add(1, std::memory_order_relaxed));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            tempPath_ = temp;
            break;
        }
        // A taken name or an interruption is tried again with the next number; other errors end
        // the loop.
        if (errno != EEXIST && errno != EINTR) failure = errno;
    }
    if (fd < 0)
    {
        if (failure == 0) failure = EEXIST;
        lastError_ = failure;
        if (error) *error = CFileException(causeFromErrno(failure), failure, path);
        return false;
    }
    struct stat st;
    // lstat looks at the target itself, so a link there does not lend its file's mode. The mask
    // drops the type bits: 0100600 becomes 0600.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    AttachDescriptor(fd, path);
    if (error) *error = CFileException(CFileException::none, 0, path);
    return true;
}

bool CReplacingFile::Write(const void* buffer, uint32_t count)
{
    if (CFile::Write(buffer, count)) return true;
    // Stays set until the next Open, so one failed write spoils the file even if later writes
    // succeed.
    failed_ = true;
    return false;
}

bool CReplacingFile::Commit()
{
    if (tempPath_.empty()) return false;
    // Clearing the member first makes a second Commit, Close or Abort do nothing.
    const std::string temp = std::move(tempPath_);
    tempPath_.clear();
    // Taken before CFile::Close, which empties path_.
    const std::string target = path_.ToUtf8();
    // The flush comes before the rename so that the target's name does not pass to data not yet
    // handed to the disk; it is skipped when a write has failed.
    bool ok = !failed_ && CFile::Flush();
    int failure = ok ? 0 : (lastError_ != 0 ? lastError_ : EIO);
    // The base version is named because the virtual Close would come back to Commit, find no
    // temporary name and leave the descriptor open.
    CFile::Close();
    // rename puts the whole file in place at once, replacing whatever is there (a link included)
    // without following it.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ok = false;
        failure = errno;
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        lastError_ = failure;
    }
    return ok;
}

void CReplacingFile::Abort()
{
    if (tempPath_.empty()) return;
    // The virtual Close would commit the unfinished file over the target, so the base version is
    // called.
    CFile::Close();
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
}
