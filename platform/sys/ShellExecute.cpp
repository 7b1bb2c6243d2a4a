#include "platform/sys/ShellExecute.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/CommandLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool isExecutableFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

/// Starts `argv` (its program found in PATH) through the launcher; `what` says in the line on
/// standard error what did not happen to `path` ("opened", "printed", "played").
bool startFound(std::vector<std::string> argv, const std::string& path, const char* what)
{
    const std::string program = FindProgramInPath(argv[0]);
    if (program.empty())
    {
        ks::printMessage(argv[0] + " was not found in PATH; \"" + path + "\" was not " + what);
        return false;
    }
    // Started by the path found, so that the launcher's own search cannot pick another program.
    const std::string name = argv[0];
    argv[0] = program;
    std::string error;
    if (commandLauncher().Start(argv, &error)) return true;
    ks::printMessage("could not start " + name + " for \"" + path + "\": " + error);
    return false;
}
} // namespace

std::string FindProgramInPath(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* variable = std::getenv("PATH");
    const std::string folders = variable ? variable : "";
    size_t start = 0;
    while (start <= folders.size())
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty or relative entry means the working folder, which belongs to the host (and is not
        // the child's): only absolute entries are searched.
        if (end > start && folders[start] == '/')
        {
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> DesktopOpenCommand(const std::string& verb, const std::string& path)
{
    if (path.empty()) return {};
    if (verb.empty() || verb == "open" || verb == "edit") return {"xdg-open", asOperand(path)};
    if (verb == "explore" || verb == "find") return {"xdg-open", asOperand(folderOf(path))};
    if (verb == "print") return {"lp", asOperand(path)};
    return {};
}

bool OpenWithDesktop(const std::string& verb, const std::string& path)
{
    const std::vector<std::string> argv = DesktopOpenCommand(verb, path);
    if (argv.empty())
    {
        if (!path.empty())
            ks::printMessage("\"" + verb + "\" has no form on this system; \"" + path + "\" was not opened");
        return false;
    }
    return startFound(argv, path, verb == "print" ? "printed" : "opened");
}

std::vector<std::string> SoundPlayerCommand(const std::string& path)
{
    if (path.empty()) return {};
    for (const char* player : kSoundPlayers)
        if (!FindProgramInPath(player).empty()) return {player, asOperand(path)};
    return {};
}

bool PlaySoundFile(const std::string& path)
{
    const std::vector<std::string> argv = SoundPlayerCommand(path);
    if (argv.empty())
    {
        ks::printMessage("no sound player (pw-play, paplay, aplay or xdg-open) was found in PATH; \"" + path +
                         "\" was not played");
        return false;
    }
    return startFound(argv, path, "played");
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
