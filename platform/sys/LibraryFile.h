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
// of the old image has let it go (loadedLibraryImage tells whether one still holds it), or beside
// it (holdLibraryBuild: its path spelled with "./" before the file's name, which the loader takes
// for another name); a file written over in place changes the pages of the image that runs, in any
// host.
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
/// How many such looks this copy of the code has begun so far: read before and after a moment, it
/// tells whether a look may have held an image meanwhile. Any thread.
uint64_t briefImageLooksBegun();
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

/// `path` as the loader must be given it to take the file: a bare name would be searched for on the
/// library path ("x.so" is "./x.so").
std::string libraryLoadName(const std::string& path);

/// A build of a library file held in memory: one reference to an image, which the loader gives for
/// `name` without reading the file again (holdLibraryBuild, holdLoadedLibrary). Released when the
/// object goes. Move-only; GUI side, never the audio thread.
class HeldLibraryBuild
{
public:
    HeldLibraryBuild() = default;
    ~HeldLibraryBuild();
    HeldLibraryBuild(HeldLibraryBuild&& other) noexcept;
    HeldLibraryBuild& operator=(HeldLibraryBuild&& other) noexcept;
    HeldLibraryBuild(const HeldLibraryBuild&) = delete;
    HeldLibraryBuild& operator=(const HeldLibraryBuild&) = delete;

    bool ok() const { return handle_ != nullptr; }
    /// The image: tells it from the others loaded meanwhile.
    void* handle() const { return handle_; }
    /// The path, as spelled for the loader to give this image (loadHeldLibrary).
    const std::string& name() const { return name_; }
    /// The file the build was read from (holdLibraryBuild): its last-write time in nanoseconds, its
    /// device and its inode; 0 for an image held as found.
    int64_t fileTime() const { return fileTime_; }
    uint64_t fileDevice() const { return fileDevice_; }
    uint64_t fileInode() const { return fileInode_; }

private:
    friend HeldLibraryBuild holdLibraryBuild(const std::string& path, std::string& unreadable);
    friend HeldLibraryBuild holdLoadedLibrary(const std::string& path);
    void release();

    void* handle_ = nullptr;
    std::string name_;
    int64_t fileTime_ = 0;
    uint64_t fileDevice_ = 0;
    uint64_t fileInode_ = 0;
};

/// Holds the build of the library file at `path` in memory, before an image of the path holding
/// another build is let go: whatever then happens to the file or its folder, that build can be
/// loaded (loadHeldLibrary). The image loaded for the path is held when it is that build; else the
/// file is checked (as loadLibraryFile does) and loaded beside the image in memory, by its path
/// spelled with "./" before the file's name ("/a/./x.so", "/a/././x.so", the first the loader knows
/// no other image by), so that `$ORIGIN` and `dladdr` lead to its folder. Nothing is loaded beside
/// another build where the two would share what must stay apart: a build that defines symbols the
/// loader keeps one of in the process (GNU unique), or a folder holding a library loaded with
/// another build than its file now holds (the new build would be bound to the old library). Then,
/// as for a file that is refused, no hold comes back and `unreadable` is empty: the caller takes the
/// usual way (the old image let go before the path is loaded). Without a hold, `unreadable` says
/// why the file cannot be read now (the loader's or the system's reason, "No such file or
/// directory"), when that is why. GUI side, never the audio thread.
HeldLibraryBuild holdLibraryBuild(const std::string& path, std::string& unreadable);
/// Holds the image loaded for `path` now, found by its name without reading the file; empty when
/// none is.
HeldLibraryBuild holdLoadedLibrary(const std::string& path);
/// A reference of its own to the held image, taken by its name (the file is not read again); with
/// `error` set when the loader no longer gives that image for the name.
LoadedLibraryFile loadHeldLibrary(const HeldLibraryBuild& held, std::string& error);

/// Where a loaded image lies and what the loader calls it: tells later whether that image is still
/// loaded, without holding it (isImageLoaded).
struct LoadedImageMark
{
    uintptr_t base = 0;
    std::string name;

    bool ok() const { return !name.empty(); }
    bool operator==(const LoadedImageMark&) const = default;
};
/// The mark of the image `handle` (a handle the caller holds); empty for none.
LoadedImageMark markOfLoadedImage(void* handle);
/// The mark of the image loaded for `path` now (looked at for that moment); empty when none is.
LoadedImageMark markOfLoadedLibrary(const std::string& path);
/// Whether the image marked is still loaded: the loader's list, no reference taken.
bool isImageLoaded(const LoadedImageMark& mark);

/// Whether an image is loaded for `path` and whether it is the build the file at `path` holds now:
/// the same GNU build id, or, where either has none, the same bytes in every read-only loadable
/// segment. A handle tells no images apart once one has gone (the loader may give the next image the
/// same one): this compares what they hold. Reads the file; GUI side, never the audio thread.
LoadedLibraryBuild loadedLibraryBuild(const std::string& path);
} // namespace ks
