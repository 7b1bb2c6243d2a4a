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
// A library is loaded by its own path, as the loader and every host load one: its maker relies on
// that (libraries beside it found through `$ORIGIN`, its own files found through `dladdr`). The
// loader reads a path only once per process: loading a path already loaded gives the image in
// memory, whatever the file holds now. A new build put in place by rename loads once every holder
// of the old image has let it go (loadedLibraryImage tells whether one still holds it); a file
// written over in place changes the pages of the image that runs, in any host.
//
// Opening and closing take the loader's own lock: GUI side, never the audio thread. Thread-safe.

#include <cstdint>
#include <string>

namespace ks
{
/// Why the library file at `path` cannot be loaded on this machine ("it is cut short: ..."); empty
/// when it can.
std::string checkLibraryFile(const std::string& path);

/// A library handle from loadLibraryFile.
struct LoadedLibraryFile
{
    void* handle = nullptr;

    bool ok() const { return handle != nullptr; }
};

/// Checks and dlopens (RTLD_NOW | RTLD_LOCAL) the library at `path`. A bare name (no '/') is a
/// system library on the loader's search path, loaded as it is. Without a handle `error` says why
/// ("<path> does not exist", "<path> is not a library for this system: ...", or the loader's text).
LoadedLibraryFile loadLibraryFile(const std::string& path, std::string& error);

/// dlcloses the handle. Safe on an empty record.
void closeLibraryFile(LoadedLibraryFile& library);

/// The handle of the image loaded in this process for `path` (by anyone), or null when none is; no
/// reference is kept, the handle only tells images apart.
void* loadedLibraryImage(const std::string& path);

/// The images this copy of the code holds for a moment to look at them (loadedLibraryImage,
/// loadedLibraryBuild, forEachOtherDefinition open an image already loaded and close it again).
/// Meanwhile a holder that lets that image go does not unload it, and loading its path gives it
/// again: another plug-in of this system that waits for an old build to go counts these as holders.
/// Any thread.
int32_t briefImageHolds();
/// Counts one such hold while it lives: made before the image is opened, gone after it is closed.
class BriefImageHold
{
public:
    BriefImageHold();
    ~BriefImageHold();
    BriefImageHold(const BriefImageHold&) = delete;
    BriefImageHold& operator=(const BriefImageHold&) = delete;
};

/// What the process holds for a library path, against the file now at that path.
enum class LoadedLibraryBuild
{
    none,      ///< no image of the path is loaded
    sameBuild, ///< the image loaded is the build now at the path
    otherBuild ///< the image loaded is another build (the file was replaced since), or the file is unreadable
};

/// Whether an image is loaded for `path` and whether it is the build the file at `path` holds now:
/// the same GNU build id, or, where either has none, the same bytes in every read-only loadable
/// segment. A handle tells no images apart once one has gone (the loader may give the next image the
/// same one): this compares what they hold. Reads the file; GUI side, never the audio thread.
LoadedLibraryBuild loadedLibraryBuild(const std::string& path);
} // namespace ks
