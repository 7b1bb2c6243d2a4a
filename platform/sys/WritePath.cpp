#include "platform/sys/WritePath.h"

#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// C0 controls, DEL, and the C1 controls in their UTF-8 form (C2 80 .. C2 9F).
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

std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ks::WritePath refuse(const char* why)
{
    return ks::WritePath{std::string(), why};
}
} // namespace

namespace ks
{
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

std::string userDataFolder(std::string_view pluginStem, bool create)
{
    if (!isPlainName(pluginStem)) return std::string();
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = joinPath(home, ".local/share");
    else
        return std::string();
    const std::string folder = joinPath(joinPath(base, "kestrune"), pluginStem);
    if (create && !makeFolders(folder)) return std::string();
    return folder;
}

std::string writeFolder(const std::string& pluginFolder, std::string_view pluginStem)
{
    if (!pluginFolder.empty() && isFolder(pluginFolder) && ::access(pluginFolder.c_str(), W_OK | X_OK) == 0)
        return pluginFolder;
    return userDataFolder(pluginStem, true);
}

std::string pluginWriteFolder()
{
    const std::string library = thisLibraryPath();
    if (library.empty()) return std::string();
    std::string stem = lastPathComponent(library);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    return writeFolder(parentFolder(library), stem);
}

WritePath ResolveWritePath(std::string_view name, const std::string& folder)
{
    if (folder.empty()) return refuse("no folder to write to");
    std::string local = toForwardSlashes(name);
    if (hasWindowsDrive(local) || isAbsolutePath(local)) local = lastPathComponent(local);
    if (hasControlCharacter(local)) return refuse("a name with control characters");

    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= local.size();)
    {
        size_t end = local.find('/', start);
        if (end == std::string::npos) end = local.size();
        const std::string_view part(local.data() + start, end - start);
        start = end + 1;
        if (part == "..") return refuse("a name with \"..\"");
        if (!part.empty() && part != ".") parts.push_back(part);
    }
    if (parts.empty() || local.back() == '/' || local.ends_with("/.")) return refuse("an empty name");

    std::string parent = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        parent = joinPath(parent, parts[i]);
    if (parts.size() > 1)
    {
        parent = findPathIgnoringCase(parent);
        if (parent.empty() || !isFolder(parent)) return refuse("a folder that does not exist");
    }
    const std::string root = realPath(folder);
    const std::string real = realPath(parent);
    if (root.empty() || real.empty()) return refuse("a folder that does not exist");
    if (real != root && !(real.starts_with(root) && (root == "/" || real[root.size()] == '/')))
        return refuse("a folder outside the write folder");

    std::string target = joinPath(parent, parts.back());
    if (const std::string existing = findPathIgnoringCase(target); !existing.empty()) target = existing;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0)
    {
        if (S_ISLNK(st.st_mode)) return refuse("a symbolic link");
        if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    }
    return WritePath{target, std::string()};
}
} // namespace ks
