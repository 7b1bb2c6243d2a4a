#include "platform/sys/WritePath.h"

#include "platform/afx/CString.h"
#include "platform/sys/Path.h"
#include "platform/sys/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ks
{
namespace
{
bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// C0 controls, DEL, and the C1 controls as UTF-8 encodes them (C2 80 to C2 9F).
bool hasControlCharacter(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = uint8_t(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && !hasControlCharacter(name);
}

/// The real path of an open folder, as the kernel names it.
std::string realPathOf(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) return std::string();
    return std::string(buffer, size_t(n));
}

bool isInside(const std::string& path, const std::string& root)
{
    if (path == root) return true;
    const std::string prefix = root == "/" ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

/// A placed name with its folder held open, so that the file is made in the folder whose real path
/// was checked, whatever is renamed meanwhile.
struct Placement
{
    WritePath where;
    UniqueFd folder; // open on the file's folder when placed
    std::string leaf;
};

Placement refused(std::string path, const char* why)
{
    Placement p;
    p.where.path = std::move(path);
    p.where.refusal = why;
    return p;
}

Placement place(std::string_view name, std::string_view defaultExtension, const std::string& writeFolder)
{
    const std::string given(name);
    // Whatever the name says, only a name relative to the write folder is kept.
    std::string relative = localPathFromStored(name);
    if (isAbsolutePath(relative)) relative = lastPathComponent(relative);
    if (hasControlCharacter(relative)) return refused(given, "a name with control characters");

    std::vector<std::string> folders;
    std::string leaf;
    for (size_t start = 0;;)
    {
        const size_t end = relative.find('/', start);
        std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return refused(given, "a name with \"..\"");
        if (end == std::string::npos)
        {
            leaf = std::move(part);
            break;
        }
        if (!part.empty() && part != ".") folders.push_back(std::move(part));
        start = end + 1;
    }
    if (leaf.empty() || leaf == ".") return refused(given, "an empty name");
    if (leaf.find('.') == std::string::npos && !defaultExtension.empty())
    {
        leaf += '.';
        leaf += defaultExtension;
    }
    if (writeFolder.empty()) return refused(given, "no folder to write to");

    // Folders below the write folder are found, never made.
    std::string folder = writeFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    for (size_t i = 0; i < folders.size(); ++i)
    {
        std::string next = joinPath(folder, folders[i]);
        if (!isFolder(next))
        {
            const std::string match = findEntryIgnoringCase(folder, folders[i]);
            if (match.empty() || !isFolder(joinPath(folder, match)))
            {
                for (size_t j = i + 1; j < folders.size(); ++j)
                    next = joinPath(next, folders[j]);
                return refused(joinPath(next, leaf), "a folder that does not exist");
            }
            next = joinPath(folder, match);
        }
        folder = std::move(next);
    }

    UniqueFd root(::open(writeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok() || !dir.ok()) return refused(joinPath(folder, leaf), "a folder that cannot be opened");
    // Checked on the folder actually opened, so that a link swapped in meanwhile cannot move it.
    const std::string realRoot = realPathOf(root.get());
    const std::string realFolder = realPathOf(dir.get());
    if (realRoot.empty() || realFolder.empty() || !isInside(realFolder, realRoot))
        return refused(joinPath(folder, leaf), "a folder outside the write folder");

    struct stat st;
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
        // A file of that name in another letter case is the one written.
        const std::string match = findEntryIgnoringCase(folder, leaf);
        if (!match.empty()) leaf = match;
    }
    const std::string path = joinPath(folder, leaf);
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK(st.st_mode)) return refused(path, "a symbolic link");
        if (!S_ISREG(st.st_mode)) return refused(path, "not a regular file");
    }
    Placement p;
    p.where.path = path;
    p.folder = std::move(dir);
    p.leaf = std::move(leaf);
    return p;
}
/// The name of a recording's temporary file begins so (its process and a count follow, then ".part").
std::string temporaryPrefix(const std::string& leaf)
{
    return "." + leaf.substr(0, 200) + ".";
}

/// "<stem> (incomplete).<extension>" for n = 1, "<stem> (incomplete n).<extension>" after.
std::string incompleteName(const std::string& leaf, int n)
{
    const size_t dot = leaf.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string_view name(leaf);
    const std::string stem(cutUtf8(hasExtension ? name.substr(0, dot) : name, 180));
    const std::string extension(hasExtension ? cutUtf8(name.substr(dot), 40) : std::string_view());
    return stem + (n == 1 ? std::string(" (incomplete)") : " (incomplete " + std::to_string(n) + ")") +
           extension;
}

constexpr int kIncompleteNames = 999;

/// The first name for an incomplete recording of `leaf` that nothing in the folder has.
std::string freeIncompleteName(int folderFd, const std::string& leaf)
{
    for (int n = 1; n <= kIncompleteNames; ++n)
    {
        const std::string name = incompleteName(leaf, n);
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    return incompleteName(leaf, 1);
}

/// Renames `from` to `to` in the folder only when `to` is free; errno EEXIST when it is not.
bool renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to)
{
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a link is made only under a free name.
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return false;
    ::unlinkat(folderFd, from.c_str(), 0);
    return true;
}

/// The process id in a temporary file's name after `prefix` ("<pid>-<count>.part"), or 0.
pid_t processOfTemporary(const std::string& name, const std::string& prefix)
{
    const std::string suffix = ".part";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789-") != std::string::npos ||
        middle.find('-', dash + 1) != std::string::npos)
        return 0;
    const long long pid = std::atoll(middle.substr(0, dash).c_str());
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

/// Keeps the recordings of `leaf` that ended processes left as temporary files under names of their
/// own; their full paths.
std::vector<std::string> keepLeftRecordings(int folderFd, const std::string& folder, const std::string& leaf)
{
    std::vector<std::string> kept;
    const int listingFd = ::dup(folderFd);
    if (listingFd < 0) return kept;
    DIR* listing = ::fdopendir(listingFd);
    if (!listing)
    {
        ::close(listingFd);
        return kept;
    }
    const std::string prefix = temporaryPrefix(leaf);
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing))
    {
        const pid_t pid = processOfTemporary(entry->d_name, prefix);
        // A process of this id that still runs may still be recording (this one may be).
        if (pid == 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            left.push_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : left)
    {
        const std::string taken = keepIncompleteFile(folderFd, name, leaf);
        if (!taken.empty()) kept.push_back(joinPath(folder, taken));
    }
    return kept;
}
} // namespace

std::string keepIncompleteFile(int folderFd, const std::string& from, const std::string& leaf,
                               const std::string& preferred)
{
    if (!preferred.empty())
    {
        if (renameWithoutReplacing(folderFd, from, preferred)) return preferred;
        if (errno != EEXIST) return std::string();
    }
    for (int n = 1; n <= kIncompleteNames; ++n)
    {
        const std::string name = incompleteName(leaf, n);
        if (name == preferred) continue;
        if (renameWithoutReplacing(folderFd, from, name)) return name;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

bool makeFolders(const std::string& path)
{
    if (!isAbsolutePath(path)) return false;
    for (size_t pos = 1; pos <= path.size(); ++pos)
    {
        if (pos != path.size() && path[pos] != '/') continue;
        if (::mkdir(path.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return isFolder(path);
}

std::string perUserDataFolder(std::string_view pluginStem)
{
    if (!isPlainName(pluginStem)) return std::string();
    std::string base;
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = joinPath(home, ".local/share");
    else
        return std::string();
    const std::string folder = joinPath(joinPath(base, "kestrune"), pluginStem);
    return makeFolders(folder) ? folder : std::string();
}

std::string chooseWriteFolder(const std::string& pluginFolder, std::string_view pluginStem)
{
    // The effective ids decide, as they do when the file is created.
    if (!pluginFolder.empty() && isFolder(pluginFolder) &&
        ::faccessat(AT_FDCWD, pluginFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return pluginFolder;
    return perUserDataFolder(pluginStem);
}

std::string pluginWriteFolder(const std::string& libraryPath)
{
    if (libraryPath.empty()) return std::string();
    std::string stem = lastPathComponent(libraryPath);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    return chooseWriteFolder(parentFolder(libraryPath), stem);
}

WritePath ResolveWritePath(std::string_view name, const std::string& writeFolder,
                           std::string_view defaultExtension)
{
    return place(name, defaultExtension, writeFolder).where;
}

WriteFileTarget openFileForWriting(std::string_view name, std::string_view defaultExtension,
                                   const std::string& writeFolder)
{
    Placement placed = place(name, defaultExtension, writeFolder);
    WriteFileTarget t;
    static_cast<WritePath&>(t) = placed.where;
    if (!placed.where.ok()) return t;
    // The file is written under a temporary name beside the one meant and renamed over it when it is
    // complete (ReplacingFileSink): the file that was there stays whole until then, and stays as it
    // was when nothing is written.
    // What an ended process left of this file is kept first, where it can be seen.
    t.recovered = keepLeftRecordings(placed.folder.get(), parentFolder(placed.where.path), placed.leaf);
    t.incompleteLeaf = freeIncompleteName(placed.folder.get(), placed.leaf);
    static std::atomic<unsigned> writeTempCounter{0};
    const std::string prefix = temporaryPrefix(placed.leaf);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string temp = prefix + std::to_string(long(::getpid())) + "-" +
                                 std::to_string(writeTempCounter.fetch_add(1)) + ".part";
        UniqueFd fd(::openat(placed.folder.get(), temp.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.ok() && errno == EEXIST) continue;
        if (!fd.ok())
        {
            t.refusal = "a file that cannot be created";
            return t;
        }
        t.fd = fd.release();
        t.folderFd = placed.folder.release();
        t.tempLeaf = temp;
        t.leaf = placed.leaf;
        return t;
    }
    t.refusal = "a file that cannot be created";
    return t;
}
} // namespace ks
