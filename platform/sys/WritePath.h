#pragma once
// Where the system writes the files it makes (recordings, bank and program files, module data),
// and how a name that a design, a chunk or a module gives becomes a file there.
//
// The write folder is the plug-in library's own folder when this process may write into it, else
// the per-user data folder "${XDG_DATA_HOME:-~/.local/share}/kestrune/<plug-in file stem>" (made
// with mode 0700 when needed). Every file written goes into that one folder, whatever the name:
//   - '\' and '/' both separate; a path with a Windows drive, or an absolute path, keeps only its
//     last component;
//   - a name whose last component has no extension gets "." and the default extension;
//   - a name with a ".." component, an empty last component or a control character is refused;
//   - folders named below the write folder are used when they exist (as spelled, else ignoring
//     letter case) and are never made; one whose real path leaves the write folder is refused;
//   - an existing file equal to the last component ignoring letter case is replaced, else the name
//     is created as given;
//   - a symbolic link as the last component, or an existing target that is not a regular file, is
//     refused (a link is never followed, a FIFO never waited on).
//
// Blocking file I/O: never on the audio thread. Thread-safe (no shared state; reads the
// environment for the per-user folder).

#include <string>
#include <string_view>

namespace ks
{
/// The per-user data folder of a plug-in whose library file has the stem `pluginStem`, made when
/// missing. Empty when the stem is not a plain file name or the folder cannot be made.
std::string perUserDataFolder(const std::string& pluginStem);

/// The write folder: `pluginFolder` when it is a folder this process may create files in, else
/// perUserDataFolder(pluginStem). Empty when neither can be used.
std::string chooseWriteFolder(const std::string& pluginFolder, const std::string& pluginStem);

/// A file opened for writing by the rules above, or the refusal.
struct WriteFileTarget
{
    /// Open for writing and emptied; owned by the caller. -1 when refused.
    int fd = -1;
    /// The full path of the file; when the name itself was refused (or there is no write folder),
    /// the name as given. A message about the file names this.
    std::string path;
    /// Why it was refused, in plain words; empty on success.
    std::string reason;

    bool ok() const { return fd >= 0; }
};

/// Creates or replaces the file that `name` means inside `writeFolder`. UTF-8 texts.
WriteFileTarget openFileForWriting(std::string_view name, std::string_view defaultExtension,
                                   const std::string& writeFolder);
} // namespace ks
