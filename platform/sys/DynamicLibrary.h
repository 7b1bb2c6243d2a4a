#pragma once
// A loaded shared library (module libraries, test plug-ins) and the path of the library this code
// lives in.
//
// Owns its handle: the library is closed when the object goes (or on `close`). Errors come back as
// text that names the library and the loader's reason. Opening and closing take the loader's own
// lock: call them from the GUI side, never the audio thread; `symbol` on an open library is cheap.

#include <functional>
#include <string>

namespace ks
{
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    /// Loads the library at `path` with every symbol bound now and kept local to it (two plug-ins of
    /// this system keep their own globals), after checking the file (platform/sys/LibraryFile.h: a
    /// damaged file is refused, never mapped). Closes any library held before. False with `error()`
    /// set when it cannot be loaded.
    bool open(const std::string& path);
    /// The address of the exported symbol, or null with `error()` set.
    void* symbol(const char* name);
    template <class F> F function(const char* name) { return reinterpret_cast<F>(symbol(name)); }
    /// As `symbol`, but only when this library itself defines the symbol: one that the loader finds
    /// in a library this one depends on gives null, with `error()` set.
    void* ownSymbol(const char* name);
    template <class F> F ownFunction(const char* name) { return reinterpret_cast<F>(ownSymbol(name)); }
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    /// The last failure, e.g. "cannot load library /x/a.ksm: ...: cannot open shared object file".
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

/// The file of the library (or program) that holds `address`; empty when the loader cannot tell.
std::string libraryPathOfAddress(const void* address);
/// The file of the library this code is linked into (the plug-in library itself when it is one).
std::string ownLibraryPath();
/// Keeps the library holding this code loaded until the process ends, whatever its host unloads (a
/// thread of ours may still run in it); false when it cannot (the code is in the program itself).
bool keepOwnLibraryLoaded();
/// Keeps the library that holds `address` (a function of it) loaded until the process ends, and with
/// it every library it needs; nothing is loaded by this. False when none holds it, or it is the
/// program itself.
bool keepLibraryOfAddressLoaded(const void* address);

/// Calls `visit` with the address of `symbol` in each library loaded in this process that defines
/// and exports it itself, except the one this code is linked into. Each library stays loaded during
/// its call (a reference is held); none is loaded by this. Takes the loader's lock: never on the
/// audio thread.
void forEachOtherDefinition(const char* symbol, const std::function<void(void* address)>& visit);
} // namespace ks
