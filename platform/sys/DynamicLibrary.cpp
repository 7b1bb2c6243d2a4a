#include "platform/sys/DynamicLibrary.h"

#include "platform/sys/LibraryFile.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>
#include <vector>

namespace ks
{
namespace
{
// dlerror() is per thread and cleared by reading; an empty answer still deserves a reason.
std::string loaderError(const char* fallback)
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}
} // namespace

DynamicLibrary::~DynamicLibrary()
{
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other)
    {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& path)
{
    close();
    error_.clear();
    path_ = path;
    if (path.empty())
    {
        error_ = "cannot load library: no path given";
        return false;
    }
    // The file is checked first: a damaged library is refused, never mapped.
    LoadedLibraryFile loaded = loadLibraryFile(path, error_);
    handle_ = loaded.handle;
    return handle_ != nullptr;
}

void* DynamicLibrary::symbol(const char* name)
{
    if (!handle_)
    {
        error_ = std::string("cannot look up ") + (name ? name : "(null)") + ": no library is loaded";
        return nullptr;
    }
    if (!name)
    {
        error_ = "cannot look up a symbol without a name in " + path_;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        error_ =
            std::string("symbol ") + name + " not found in " + path_ + ": " + loaderError("null address");
    return address;
}

void* DynamicLibrary::ownSymbol(const char* name)
{
    void* address = symbol(name);
    if (!address) return nullptr;
    // dlsym also searches the libraries this one depends on; only a definition inside this library's
    // own image counts.
    struct link_map* own = nullptr;
    struct link_map* holder = nullptr;
    Dl_info info{};
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || !own ||
        holder != own)
    {
        error_ = std::string("symbol ") + name + " is not defined by " + path_;
        return nullptr;
    }
    return address;
}

void DynamicLibrary::close()
{
    if (handle_)
    {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

std::string libraryPathOfAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
    return info.dli_fname;
}

std::string ownLibraryPath()
{
    // Any address inside this library will do; a function of this file is certain to be here.
    return libraryPathOfAddress(reinterpret_cast<const void*>(&ownLibraryPath));
}

bool keepOwnLibraryLoaded()
{
    return keepLibraryOfAddressLoaded(reinterpret_cast<const void*>(&ownLibraryPath));
}

bool keepLibraryOfAddressLoaded(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname || info.dli_fname[0] == 0) return false;
    // Opened again without loading anything, marked never to be unloaded (the loader then keeps what
    // it needs too); the handle is kept for good.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

namespace
{
int collectLoadedNames(dl_phdr_info* info, size_t, void* data)
{
    // The program itself has no name; the kernel's shared object has no file.
    if (info->dlpi_name && info->dlpi_name[0] == '/')
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    return 0;
}

link_map* linkMapOfAddress(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
    return map;
}
} // namespace

void forEachOtherDefinition(const char* symbol, const std::function<void(void* address)>& visit)
{
    if (!symbol || !visit) return;
    // Names first: the loader's lock is held while it lists, and no library is opened under it.
    std::vector<std::string> names;
    dl_iterate_phdr(&collectLoadedNames, &names);
    link_map* own = linkMapOfAddress(reinterpret_cast<const void*>(&forEachOtherDefinition));
    for (const std::string& name : names)
    {
        const BriefImageHold brief;
        void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle) continue;
        link_map* map = nullptr;
        void* address = dlsym(handle, symbol);
        // Found in the library itself, not in one it depends on, and not in this code's own.
        if (address && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map != own &&
            linkMapOfAddress(address) == map)
            visit(address);
        dlclose(handle);
    }
}
} // namespace ks
