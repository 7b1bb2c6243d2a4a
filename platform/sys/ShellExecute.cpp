#include "platform/sys/ShellExecute.h"

#include "platform/sys/CommandLauncher.h"

#include <cstdio>

namespace ks
{
namespace
{
ShellExecuteFunction& installed()
{
    static ShellExecuteFunction function;
    return function;
}

// An argument that begins with '-' would be read as an option of the opener.
std::string asOperand(const std::string& path)
{
    return (!path.empty() && path[0] == '-') ? "./" + path : path;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
} // namespace

std::vector<std::string> DesktopOpenCommand(const std::string& verb, const std::string& path)
{
    if (path.empty()) return {};
    if (verb.empty() || verb == "open" || verb == "edit") return {"xdg-open", asOperand(path)};
    if (verb == "explore") return {"xdg-open", asOperand(folderOf(path))};
    return {};
}

bool OpenWithDesktop(const std::string& verb, const std::string& path)
{
    const std::vector<std::string> argv = DesktopOpenCommand(verb, path);
    if (argv.empty())
    {
        if (!path.empty())
            std::fprintf(stderr, "kestrune: \"%s\" has no form on this system; \"%s\" was not opened\n",
                         verb.c_str(), path.c_str());
        return false;
    }
    std::string error;
    if (commandLauncher().Start(argv, &error)) return true;
    std::fprintf(stderr, "kestrune: could not start xdg-open for \"%s\": %s\n", path.c_str(), error.c_str());
    return false;
}

bool ShellExecute(const std::string& verb, const std::string& path)
{
    if (const ShellExecuteFunction& function = installed()) return function(verb, path);
    return OpenWithDesktop(verb, path);
}

ScopedShellExecute::ScopedShellExecute(ShellExecuteFunction function) : previous_(std::move(installed()))
{
    installed() = std::move(function);
}

ScopedShellExecute::~ScopedShellExecute()
{
    installed() = std::move(previous_);
}
} // namespace ks
