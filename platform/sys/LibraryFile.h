#pragma once
// Loading a shared library file safely: the one way the system hands a library file to the loader
// (module libraries, hosted plug-ins).
//
// Before dlopen the file is checked: an ELF file for this machine (64-bit, little endian, this
// build's processor), a shared object, program headers and every segment's file range inside the
// file. A file cut short (a half-finished download or build), random bytes or a library of another
// system is refused with a reason instead of being mapped: the loader would otherwise fault reading
// past the end of the file, which takes the whole host down.
//
// A library the system did not write itself (a hosted plug-in) is loaded from a private copy: the
// file is copied into the per-user cache folder "${XDG_CACHE_HOME:-~/.cache}/kestrune/libraries"
// (mode 0700) under a name of its own, the copy is checked and loaded, and the copy is removed when
// the library is closed. So a file rewritten in place (`cp` over it) never changes code that runs,
// and two loads of one path (two instances, a reload) each get their own image. Copies left behind
// by a process that ended without closing are removed by the next load.
//
// Opening and closing take the loader's own lock: GUI side, never the audio thread. Thread-safe.

#include <string>

namespace ks
{
/// Why the library file at `path` cannot be loaded on this machine ("it is cut short: ..."); empty
/// when it can.
std::string checkLibraryFile(const std::string& path);

/// How loadLibraryFile loads.
enum class LibraryCopy
{
    none,    ///< the file itself (libraries the system wrote and verified)
    private_ ///< a private copy in the cache folder
};

/// A library handle from loadLibraryFile, with the private copy it was loaded from (if any).
struct LoadedLibraryFile
{
    void* handle = nullptr;
    std::string copyPath;

    bool ok() const { return handle != nullptr; }
};

/// Checks and dlopens (RTLD_NOW | RTLD_LOCAL) the library at `path` as `copy` says. A bare name
/// (no '/') is a system library on the loader's search path, loaded as it is. Without a handle
/// `error` says why ("<path> does not exist", "<path> is not a library for this system: ...", or
/// the loader's text).
LoadedLibraryFile loadLibraryFile(const std::string& path, LibraryCopy copy, std::string& error);

/// dlcloses the handle and removes its private copy. Safe on an empty record.
void closeLibraryFile(LoadedLibraryFile& library);

/// The folder private copies are made in (empty when no cache folder is known).
std::string privateLibraryFolder();

/// While one lives, LibraryCopy::private_ loads the file itself (still checked): tests that steer a
/// hosted test plug-in through the image they hold open themselves. Any thread; nests.
class ScopedSharedLibraryImages
{
public:
    ScopedSharedLibraryImages();
    ~ScopedSharedLibraryImages();
    ScopedSharedLibraryImages(const ScopedSharedLibraryImages&) = delete;
    ScopedSharedLibraryImages& operator=(const ScopedSharedLibraryImages&) = delete;
};
} // namespace ks
