#pragma once
// The path rules of the system on this platform.
//
// Paths are UTF-8 and built with '/'. Names read from designs, chunks and modules may use '\' or '/';
// both separate. A path is absolute when it starts with '/'; a stored Windows path with a drive letter
// ("C:\Samples\kick.wav") means nothing here and falls back to its last component. A name that is not
// found as given is looked up again ignoring letter case in its folder. Nothing here lower-cases a
// path or changes the process's working folder (it belongs to the host). Pure functions apart from
// the look-ups, which only read folder listings; any thread, but never the audio thread (file I/O).

#include <string>
#include <string_view>

namespace ks
{
inline bool isPathSeparator(char c)
{
    return c == '/' || c == '\\';
}
inline bool isPathSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

/// Starts with '/'.
bool isAbsolutePath(std::string_view path);
/// A Windows drive prefix: a letter then ':' ("C:\x", "c:x").
bool hasWindowsDrive(std::string_view path);
/// Where the Windows rule asks "has a drive (':')": an absolute path counts as having one.
bool hasDrive(std::string_view path);

/// Every '\' becomes '/'.
std::string toForwardSlashes(std::string_view path);
/// The text after the last separator of either kind (the whole text when there is none).
std::string lastPathComponent(std::string_view path);
/// The text before the last separator, without it; empty when there is none; "/" for a file in the root.
std::string parentFolder(std::string_view path);
/// Folder and name joined by exactly one '/' (one trailing separator of the folder and one leading
/// separator of the name are dropped).
std::string joinPath(std::string_view folder, std::string_view name);

/// A path read from a design or chunk made for this platform: '\' becomes '/', and a path with a
/// Windows drive letter is reduced to its last component (to be looked up where the caller looks
/// for bare names).
std::string localPathFromStored(std::string_view stored);

/// The path under which `path` exists: the path itself when it exists as given, else the same path
/// with each component that is missing replaced by the entry of its folder that equals it ignoring
/// ASCII letter case (the first such entry in byte order). Empty when nothing matches. Separators may
/// be of either kind; the result uses '/'.
std::string findPathIgnoringCase(std::string_view path);

/// The entry of `folder` equal to `name` ignoring ASCII letter case (the first in byte order when
/// several are); empty when there is none.
std::string findEntryIgnoringCase(const std::string& folder, std::string_view name);

/// True when `path` names something that exists (file, folder or link target).
bool pathExists(const std::string& path);
/// True when `path` names a regular file that can be opened for reading.
bool isReadableFile(const std::string& path);
} // namespace ks
