#pragma once
// Where the system writes the files that a design, a chunk or a module names (recordings, bank and
// program files, module data): one write folder and one rule for the names inside it, so that no
// name can make the system write elsewhere.
//
// The write folder is the plug-in library's folder when the process may create files there, else
// the plug-in's own data folder "${XDG_DATA_HOME:-~/.local/share}/kestrune/<plug-in file stem>"
// (made, mode 0700, when needed; nothing is made below it).
//
// Paths are UTF-8. Blocking file-system calls: any thread but the audio thread.

#include <string>
#include <string_view>

namespace ks
{
/// The plug-in's data folder "<base>/kestrune/<stem>", base being $XDG_DATA_HOME when it is absolute,
/// else "$HOME/.local/share"; with `create` the missing folders are made (mode 0700). Empty when no
/// base is known, the stem is not a plain name, or the folder cannot be made.
std::string userDataFolder(std::string_view pluginStem, bool create);

/// `pluginFolder` when the process may create files in it, else userDataFolder (stem, made when
/// needed). Empty when neither can be had.
std::string writeFolder(const std::string& pluginFolder, std::string_view pluginStem);

/// writeFolder for the library this run-time is linked into.
std::string pluginWriteFolder();

/// Makes the missing folders of an absolute path, mode 0700 for those it makes. True when the path
/// is a folder afterwards.
bool makeFolders(const std::string& path);

/// A name placed in the write folder, or why it was refused.
struct WritePath
{
    std::string path;    // the file to write (absolute when the folder is); empty when refused
    std::string refusal; // why the name was refused: a short phrase for a message

    bool ok() const { return !path.empty(); }
};

/// Places `name` inside `folder` (the write folder):
///   - '\' and '/' both separate; a Windows drive path or an absolute path keeps only its last
///     component;
///   - refused: an empty name or last component, a ".." component, a control character;
///   - the sub-folders the name gives must exist (found ignoring letter case), and their real path
///     must lie inside the real path of `folder`;
///   - an existing entry that matches the last component ignoring letter case is the file written;
///     else the name is taken as given;
///   - refused: a last component that is a symbolic link, or exists and is not a regular file.
/// Nothing is made.
WritePath ResolveWritePath(std::string_view name, const std::string& folder);
} // namespace ks
