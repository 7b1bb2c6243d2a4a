#pragma once
// Opening a document the way the desktop opens it: the one home of the shell's "open this file" call.
//
// A verb names what to do with the file: "", "open" and "edit" open it with the desktop's opener
// (`xdg-open`), "explore" and "find" open the folder that holds it, "print" hands it to the print
// spooler's `lp`; "properties" and any other verb have no common form here: a line on standard
// error, nothing is run. A program that is not found in PATH gives a line on standard error, and
// nothing is run. Finished recordings are played by the desktop's sound player (PlaySoundFile).
//
// Every program is started through the command launcher (platform/sys/CommandLauncher.h) with an
// argument vector, never a shell: the path is one argument whatever it holds (blanks, quotes, ';',
// '$'), and a path that begins with '-' is handed on as "./-..." so that no text can become an
// option of the program. The child is not waited for; the launcher reaps it.
//
// Tests install a stand-in for ShellExecute with ScopedShellExecute. Not the audio thread.

#include <functional>
#include <string>
#include <vector>

namespace ks
{
/// What ShellExecute does with a verb and a path (UTF-8): true when something was started.
using ShellExecuteFunction = std::function<bool(const std::string& verb, const std::string& path)>;

/// Opens `path` by `verb` through the stand-in in force, else through the desktop's opener.
bool ShellExecute(const std::string& verb, const std::string& path);

/// The argument vector that opens `path` by `verb` with the desktop's opener; empty for a verb that
/// has no form here or an empty path.
std::vector<std::string> DesktopOpenCommand(const std::string& verb, const std::string& path);

/// The real service: DesktopOpenCommand started by the command launcher; an unsupported verb, a
/// program not in PATH or a failed start gives a line on standard error and false.
bool OpenWithDesktop(const std::string& verb, const std::string& path);

/// The full path of the program `name` in the absolute folders of PATH (the first executable file
/// found; relative entries such as "." are skipped); empty when there is none. A name holding '/' is
/// returned as it is when it is executable.
std::string FindProgramInPath(const std::string& name);

/// The sound players tried, in order: the first one found in PATH plays a finished recording.
inline constexpr const char* kSoundPlayers[] = {"pw-play", "paplay", "aplay", "xdg-open"};

/// The argument vector that plays the sound file `path` with the first sound player found in PATH;
/// empty when none is found or the path is empty.
std::vector<std::string> SoundPlayerCommand(const std::string& path);

/// Plays the sound file `path` without waiting for it, through the command launcher; when no player
/// is found or it cannot start, a line on standard error and false.
bool PlaySoundFile(const std::string& path);

/// Makes `function` what ShellExecute does while it lives (tests); nested ones stack.
class ScopedShellExecute
{
public:
    explicit ScopedShellExecute(ShellExecuteFunction function);
    ~ScopedShellExecute();
    ScopedShellExecute(const ScopedShellExecute&) = delete;
    ScopedShellExecute& operator=(const ScopedShellExecute&) = delete;

private:
    ShellExecuteFunction previous_;
};
} // namespace ks
