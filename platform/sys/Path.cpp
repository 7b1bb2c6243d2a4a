/*
 * Takes paths apart, joins them and looks them up on disk, including names whose letter case
 * differs from what is stored there. Most functions work on text alone; the lookups ask the file
 * system anew on each call and keep no state, so an answer can be outdated by the time it is used.
 * The case-insensitive path search converts separators, then goes down one component at a time,
 * scanning a folder when the given spelling does not exist.
 */
#include "platform/sys/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace ks
{
namespace
{
// Independent of the locale. Bytes outside A to Z pass unchanged, so accented letters in UTF-8
// must match exactly.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}
} // namespace

std::string findEntryIgnoringCase(const std::string& folder, std::string_view name)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string best;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        // Of several matches the smallest in byte order wins, so the result does not depend on the
        // order readdir delivers: "README" is taken before "Readme".
        if (equalIgnoringAsciiCase(entryName, name) && (best.empty() || entryName < best)) best = entryName;
    }
    closedir(dir);
    return best;
}

bool isAbsolutePath(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

bool hasWindowsDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool hasDrive(std::string_view path)
{
    return isAbsolutePath(path) || hasWindowsDrive(path);
}

std::string toForwardSlashes(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string lastPathComponent(std::string_view path)
{
    // The index stays one above the character tested, so the unsigned counter can stop at 0. A
    // path ending in a separator gives an empty name.
    for (size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1])) return std::string(path.substr(i));
    return std::string(path);
}

std::string parentFolder(std::string_view path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return i == 1 ? std::string("/") : std::string(path.substr(0, i - 1));
    return std::string();
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    // An empty folder would otherwise turn a relative name into a path from the file-system root.
    if (folder.empty()) return std::string(name);
    // One separator is dropped on each side before one is added: "a/" and "/b" give "a/b", and the
    // root "/" with "b" gives "/b".
    if (isPathSeparator(folder.back())) folder.remove_suffix(1);
    if (!name.empty() && isPathSeparator(name.front())) name.remove_prefix(1);
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

std::string localPathFromStored(std::string_view stored)
{
    if (hasWindowsDrive(stored)) return lastPathComponent(stored);
    return toForwardSlashes(stored);
}

std::string findPathIgnoringCase(std::string_view path)
{
    const std::string given = toForwardSlashes(path);
    if (given.empty()) return std::string();
    // An exact spelling takes precedence over any other match.
    if (pathExists(given)) return given;

    // An empty start makes a relative path resolve from the working directory, which
    // findEntryIgnoringCase opens as ".".
    std::string current = isAbsolutePath(given) ? "/" : "";
    size_t start = 0;
    while (start <= given.size())
    {
        size_t end = given.find('/', start);
        if (end == std::string::npos) end = given.size();
        const std::string_view component(given.data() + start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        std::string candidate = joinPath(current, component);
        if (component == "." || component == ".." || pathExists(candidate))
        {
            current = std::move(candidate);
            continue;
        }
        const std::string match = findEntryIgnoringCase(current, component);
        if (match.empty()) return std::string();
        // The match is kept for the rest of the walk; if a later component is missing under it,
        // the search returns empty without trying another folder.
        current = joinPath(current, match);
    }
    return current;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isReadableFile(const std::string& path)
{
    if (path.empty()) return false;
    // Non-blocking so that a FIFO under that name cannot stall the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Opening proves read permission, but a directory can be opened for reading too, so the type
    // is checked on the same descriptor.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}
} // namespace ks
