#include "platform/sys/WritePath.h"

#include "platform/sys/Path.h"
#include "platform/sys/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

/// Makes every missing folder of `path` with mode 0700; true when `path` is a folder afterwards.
bool makeFolders(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos)
    {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return isFolder(path);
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

WriteFileTarget refused(std::string path, std::string reason)
{
    WriteFileTarget t;
    t.path = std::move(path);
    t.reason = std::move(reason);
    return t;
}
} // namespace

std::string perUserDataFolder(const std::string& pluginStem)
{
    if (pluginStem.empty() || pluginStem == "." || pluginStem == ".." ||
        pluginStem.find('/') != std::string::npos || hasControlCharacter(pluginStem))
        return std::string();
    std::string base;
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return std::string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/kestrune/" + pluginStem;
    return makeFolders(folder) ? folder : std::string();
}

std::string chooseWriteFolder(const std::string& pluginFolder, const std::string& pluginStem)
{
    // The effective ids decide, as they do when the file is created.
    if (!pluginFolder.empty() && isFolder(pluginFolder) &&
        ::faccessat(AT_FDCWD, pluginFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return pluginFolder;
    return perUserDataFolder(pluginStem);
}

WriteFileTarget openFileForWriting(std::string_view name, std::string_view defaultExtension,
                                   const std::string& writeFolder)
{
    const std::string given(name);
    // Whatever the name says, only a name relative to the write folder is kept.
    std::string relative = localPathFromStored(name);
    if (isAbsolutePath(relative)) relative = lastPathComponent(relative);

    std::vector<std::string> folders;
    std::string leaf;
    size_t start = 0;
    for (;;)
    {
        const size_t end = relative.find('/', start);
        const std::string part =
            relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return refused(given, "the name leaves the folder");
        if (end == std::string::npos)
        {
            leaf = part;
            break;
        }
        if (!part.empty() && part != ".") folders.push_back(part);
        start = end + 1;
    }
    if (leaf.empty() || leaf == ".") return refused(given, "the name has no file name");
    if (hasControlCharacter(relative)) return refused(given, "the name holds a control character");
    if (leaf.find('.') == std::string::npos && !defaultExtension.empty())
    {
        leaf += '.';
        leaf += defaultExtension;
    }
    if (writeFolder.empty()) return refused(given, "there is no folder to write into");

    // Folders below the write folder are found, never made.
    std::string folder = writeFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    for (const std::string& part : folders)
    {
        std::string next = joinPath(folder, part);
        if (!isFolder(next))
        {
            const std::string match = findEntryIgnoringCase(folder, part);
            if (match.empty() || !isFolder(joinPath(folder, match)))
                return refused(joinPath(joinPath(folder, part), leaf), "the folder does not exist");
            next = joinPath(folder, match);
        }
        folder = std::move(next);
    }

    UniqueFd root(::open(writeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok() || !dir.ok()) return refused(joinPath(folder, leaf), "the folder cannot be opened");
    // Checked on the folder actually opened, so that a link swapped in meanwhile cannot move it.
    const std::string realRoot = realPathOf(root.get());
    const std::string realFolder = realPathOf(dir.get());
    if (realRoot.empty() || realFolder.empty() || !isInside(realFolder, realRoot))
        return refused(joinPath(folder, leaf), "the folder lies outside the write folder");

    struct stat st;
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
        // A file of that name in another letter case is the one replaced.
        const std::string match = findEntryIgnoringCase(folder, leaf);
        if (!match.empty()) leaf = match;
    }
    const std::string path = joinPath(folder, leaf);
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK(st.st_mode)) return refused(path, "the name is a symbolic link");
        if (!S_ISREG(st.st_mode)) return refused(path, "the name is not a regular file");
    }
    // No O_TRUNC before the check: a FIFO or device must stay untouched. O_NONBLOCK keeps a FIFO
    // that appears meanwhile from stalling the open.
    UniqueFd fd(
        ::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.ok())
        return refused(path, errno == ELOOP ? "the name is a symbolic link" : "the file cannot be created");
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refused(path, "the name is not a regular file");
    if (::ftruncate(fd.get(), 0) != 0) return refused(path, "the file cannot be emptied");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    WriteFileTarget t;
    t.fd = fd.release();
    t.path = path;
    return t;
}
} // namespace ks
