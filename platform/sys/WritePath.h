#pragma once
// Where the system writes the files a design, a chunk or a module names (recordings, bank and
// program files, module data): one write folder, and one rule that places a name inside it so that
// no name can make the system write elsewhere.
//
// The write folder is the plug-in library's own folder when this process may create files in it,
// else the per-user data folder "${XDG_DATA_HOME:-~/.local/share}/kestrune/<plug-in file stem>"
// (made with mode 0700 when needed; nothing is made below it). A name is placed there so:
//   - '\' and '/' both separate; a path with a Windows drive, or an absolute path, keeps only its
//     last component;
//   - a name whose last component has no extension gets "." and the default extension (if any);
//   - a name with a ".." component, an empty last component or a control character is refused;
//   - folders named below the write folder are used when they exist (as spelled, else ignoring
//     letter case) and are never made; one whose real path leaves the write folder is refused;
//   - an existing file equal to the last component ignoring letter case is the file written, else
//     the name is taken as given;
//   - a symbolic link as the last component, or an existing target that is not a regular file, is
//     refused (a link is never followed, a FIFO never waited on).
// Two ways of writing build on that placing: openFileForWriting opens a temporary file beside the
// placed one for a recording, renamed over it when the recording is complete, and a CReplacingFile
// opened on ResolveWritePath's path replaces the file whole (bank and program files).
// A recording that cannot be written whole (a full disk, a write error) never replaces the file: it
// is kept beside it as "<name> (incomplete).<extension>" (then "(incomplete 2)", ...), never over
// another file; so is the temporary file of a recording that a process which has ended left behind,
// found when the same file is opened for recording again.
//
// UTF-8 texts. Blocking file I/O: never on the audio thread. Thread-safe (no shared state; reads the
// environment for the per-user folder).

#include <string>
#include <string_view>
#include <vector>

namespace ks
{
/// The per-user data folder "<base>/kestrune/<stem>" of a plug-in whose library file has the stem
/// `pluginStem`, base being $XDG_DATA_HOME when it is absolute, else "$HOME/.local/share"; made
/// (mode 0700) when missing. Empty when no base is known, the stem is not a plain file name, or the
/// folder cannot be made.
std::string perUserDataFolder(std::string_view pluginStem);

/// The write folder: `pluginFolder` when it is a folder this process may create files in, else
/// perUserDataFolder(pluginStem). Empty when neither can be used.
std::string chooseWriteFolder(const std::string& pluginFolder, std::string_view pluginStem);

/// chooseWriteFolder for the plug-in library file at `libraryPath` (its folder and file stem).
/// Empty for an empty path.
std::string pluginWriteFolder(const std::string& libraryPath);

/// Makes the missing folders of an absolute path, mode 0700 for those it makes. True when the path
/// is a folder afterwards.
bool makeFolders(const std::string& path);

/// A name placed in the write folder, or why it was refused.
struct WritePath
{
    /// The full path of the file to write. When refused: the full path once the name was placed in
    /// a folder, else the name as given (what a message about the file names).
    std::string path;
    /// Why the name was refused, a short phrase for a message; empty when placed.
    std::string refusal;

    bool ok() const { return refusal.empty(); }
};

/// Places `name` inside `writeFolder` by the rules above. Nothing is made or opened for writing.
WritePath ResolveWritePath(std::string_view name, const std::string& writeFolder,
                           std::string_view defaultExtension = {});

/// A file opened for writing by the rules above, or the refusal.
struct WriteFileTarget : WritePath
{
    /// The name in the folder a recording that cannot be written whole is to be kept under (free
    /// when the file was opened).
    std::string incompleteLeaf;
    /// Recordings of this file that ended processes left unfinished, now kept under names of their
    /// own (full paths), whether or not the file could be opened.
    std::vector<std::string> recovered;
    /// The temporary file, new and empty, open for writing; owned by the caller. -1 when refused.
    int fd = -1;
    /// The folder that holds both names, open; owned by the caller. -1 when refused.
    int folderFd = -1;
    /// The temporary file's name in that folder, and the name it replaces when complete.
    std::string tempLeaf;
    std::string leaf;

    bool ok() const { return fd >= 0; }
};

/// Opens a new temporary file beside the file that `name` means inside `writeFolder`, to be renamed
/// over it when complete (ReplacingFileSink, platform/sys/FileSink.h), kept apart when incomplete,
/// or removed when nothing was written: the file meant is not touched until then. First keeps the
/// recordings of that file that ended processes left behind.
WriteFileTarget openFileForWriting(std::string_view name, std::string_view defaultExtension,
                                   const std::string& writeFolder);

/// Renames `from` in the open folder `folderFd` to a name for an incomplete recording of `leaf`,
/// `preferred` first when given, never over an existing file. The name it took; empty when it
/// could take none (`from` then stays).
std::string keepIncompleteFile(int folderFd, const std::string& from, const std::string& leaf,
                               const std::string& preferred = {});
} // namespace ks
