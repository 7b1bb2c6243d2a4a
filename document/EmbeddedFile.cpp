/*
 * Moves the bytes carried in a design to and from an archive, and puts them on disk as a file
 * whose path is returned. embeddedFileFolder derives a cache folder from the environment and
 * passes the two levels below it through makePrivateFolder; the result is a folder Extract can
 * write into. Extract asks holdsBytes whether the file is already in place, and otherwise fills a
 * temporary file in the same folder and renames it. Failures on the disk side come back as an
 * empty CString, while a bad size in the archive is thrown.
 */
#include "document/EmbeddedFile.h"

#include "platform/afx/CArchive.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/UniqueFd.h"
#include "platform/sys/WritePath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_SERIAL(imbedded_file, CObject, 1)

namespace
{
// True when `name` in the folder is a regular file (not a link) holding exactly `bytes`.
bool holdsBytes(int dirFd, const std::string& name, const std::vector<uint8_t>& bytes)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting for a writer
    // when the name belongs to a pipe, which then falls at the S_ISREG test.
    ks::UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return false;
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != bytes.size())
        return false;
    std::vector<uint8_t> buffer(64 * 1024);
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means the file became shorter after fstat, so it no longer matches.
        if (n <= 0) return false;
        if (!std::equal(buffer.begin(), buffer.begin() + n, bytes.begin() + ptrdiff_t(done))) return false;
        done += size_t(n);
    }
    // A file that grew after fstat would still agree over the bytes compared so far, so only an
    // end of file here counts as equal.
    char extra = 0;
    return ::read(fd.get(), &extra, 1) == 0;
}

// Creates `path` with mode 0700 when missing. An existing one must be a real folder of this user that
// no one else can write to (what others put there could be loaded in place of what is written); its
// mode is then narrowed to 0700. False with `why` otherwise.
bool makePrivateFolder(const std::string& path, std::string& why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        why = path + " cannot be made: " + std::strerror(errno);
        return false;
    }
    // The checks and the fchmod below go through this one descriptor, so the folder examined is
    // also the folder changed, even if the path is renamed in between.
    ks::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (!folder.ok() || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        why = path + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid())
    {
        why = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        why = "other users can write to " + path;
        return false;
    }
    // An existing folder with mode 0755 gets this far and is narrowed, while 0775 was refused
    // above. The mask 07777 takes in the sticky and set-id bits, so 01700 is reset as well.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
    {
        why = path + " cannot be made private: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string decimal(uint64_t v)
{
    // The largest uint64_t has 20 digits. to_chars writes no terminator, so the end comes from
    // r.ptr.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string uniqueSuffix()
{
    // The process id keeps running instances apart and the counter keeps calls within one process
    // apart. Relaxed order is enough because only the uniqueness of the number matters.
    static std::atomic<uint32_t> counter{0};
    return decimal(uint64_t(::getpid())) + "." + decimal(counter.fetch_add(1, std::memory_order_relaxed));
}
} // namespace

void imbedded_file::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << name_ << int32_t(data_.size());
        if (!data_.empty()) ar.Write(data_.data(), uint32_t(data_.size()));
        return;
    }
    ar >> name_;
    int32_t size = 0;
    ar >> size;
    // The size is checked before the buffer is allocated, so a damaged size cannot ask for up to 2
    // GB. When this throws, name_ is already replaced but data_ is unchanged.
    if (size < 0 || uint64_t(size) > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    data_.assign(size_t(size), 0);
    if (size > 0) ar.ReadExactly(data_.data(), uint32_t(size));
}

CString imbedded_file::Extract(const CString& folder) const
{
    const CString safe = ks::safeEmbeddedFileName(name_);
    if (safe.IsEmpty() || folder.IsEmpty()) return CString();
    std::string dir = folder.ToUtf8();
    // Stopping at one character keeps the root folder "/" from turning into an empty path.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    const std::string name = safe.ToUtf8();
    const std::string path = dir + "/" + name;

    // The comparison, the temporary file and the rename are all relative to this descriptor, so
    // they act on the same folder even if its path changes meanwhile.
    ks::UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.ok()) return CString();
    if (holdsBytes(dirFd.get(), name, data_)) return CString::FromUtf8(path);

    // A reader (another instance loading the library) sees either the old file or the whole new one.
    std::string temp;
    ks::UniqueFd out;
    for (int attempt = 0; attempt < 16 && !out.ok(); ++attempt)
    {
        // For "lib.so" this gives a name such as ".lib.so.tmp.4711.2". It lies in the target's own
        // folder because a rename cannot cross file systems.
        temp = "." + name + ".tmp." + uniqueSuffix();
        out.reset(
            ::openat(dirFd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a name already taken is worth another attempt; a full disk or a missing permission
        // would fail again.
        if (!out.ok() && errno != EEXIST) return CString();
    }
    if (!out.ok()) return CString();
    // The bytes are flushed before the rename, so that a crash does not leave the final name on a
    // file with missing contents.
    const bool written = ks::writeAllBytes(out.get(), data_) && ::fsync(out.get()) == 0;
    // Closed by hand rather than by UniqueFd, because a late write error can show up in the result
    // of close.
    const bool closed = ::close(out.release()) == 0;
    // rename replaces whatever is at the target, a link included, without following it.
    if (!written || !closed || ::renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) != 0)
    {
        ::unlinkat(dirFd.get(), temp.c_str(), 0);
        return CString();
    }
    return CString::FromUtf8(path);
}

CString imbedded_file::ExtractIfOlder(const CString& folder, int64_t /*referenceTime*/) const
{
    return Extract(folder);
}

namespace ks
{
CString safeEmbeddedFileName(const CString& name)
{
    const std::u16string& text = name.str();
    const size_t slash = text.find_last_of(u"\\/");
    const std::u16string last = slash == std::u16string::npos ? text : text.substr(slash + 1);
    if (last.empty() || last == u"." || last == u"..") return CString();
    // Refusing control characters also rules out an embedded zero, so the c_str() below cannot cut
    // the name short.
    for (char16_t c : last)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return CString();
    return CString(last.c_str());
}

CString embeddedFileFolder(const CString& pluginIdentity, std::string* why)
{
    std::string reason;
    const CString folder = [&]
    {
        const CString identity = safeEmbeddedFileName(pluginIdentity);
        // An identity that would be shortened is refused instead: "a/b" and "c/b" would otherwise
        // both end up in the folder "b".
        if (identity.IsEmpty() || identity != pluginIdentity)
        {
            reason = "the plug-in's identity \"" + pluginIdentity.ToUtf8() + "\" is no file name";
            return CString();
        }
        std::string base;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            base = xdg;
        else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            base = std::string(home) + "/.cache";
        else
        {
            reason = "no cache folder is known (HOME and XDG_CACHE_HOME are not set)";
            return CString();
        }
        if (!ks::makeFolders(base))
        {
            reason = base + " cannot be made";
            return CString();
        }
        const std::string own = base + "/kestrune";
        const std::string folder = own + "/" + identity.ToUtf8();
        // The order matters, since makePrivateFolder creates a single level and the second folder
        // lies inside the first.
        if (!makePrivateFolder(own, reason) || !makePrivateFolder(folder, reason)) return CString();
        return CString::FromUtf8(folder);
    }();
    // Written on success too, where it clears any text left in `why`.
    if (why) *why = reason;
    return folder;
}
} // namespace ks
