#include "platform/sys/LibraryFile.h"

#include "platform/sys/Path.h"
#include "platform/sys/UniqueFd.h"
#include "platform/sys/WritePath.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ks
{
namespace
{
#if defined(__x86_64__)
constexpr uint16_t kLibraryFileMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kLibraryFileMachine = EM_AARCH64;
#elif defined(__riscv)
constexpr uint16_t kLibraryFileMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kLibraryFileMachine = EM_PPC64;
#else
#error "the processor of this build has no ELF machine number here"
#endif
static_assert(sizeof(void*) == 8, "the library check reads 64-bit ELF files");

std::atomic<int> sharedLibraryImages{0};

// No real library has more program headers than this; a larger count is damage.
constexpr uint16_t kLibraryFileMaxHeaders = 4096;

bool libraryFileRead(int fd, uint64_t offset, void* out, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(out);
    while (size > 0)
    {
        const ssize_t n = ::pread(fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

std::string libraryFileNumber(uint64_t n)
{
    return std::to_string(n);
}

/// Why the open file `fd` is no library for this machine; empty when it is one.
std::string checkLibraryDescriptor(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    const auto size = uint64_t(st.st_size);
    Elf64_Ehdr header;
    if (size < sizeof(header) || !libraryFileRead(fd, 0, &header, sizeof(header)))
        return "it is cut short (" + libraryFileNumber(size) + " bytes, less than an ELF header)";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is not an ELF file";
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return "it is not a 64-bit library";
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) return "it is not a little-endian library";
    if (header.e_ident[EI_VERSION] != EV_CURRENT) return "its ELF version is unknown";
    if (header.e_machine != kLibraryFileMachine)
        return "it is built for another processor (ELF machine " + libraryFileNumber(header.e_machine) + ")";
    if (header.e_type != ET_DYN)
        return "it is not a shared library (ELF type " + libraryFileNumber(header.e_type) + ")";
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        header.e_phnum > kLibraryFileMaxHeaders)
        return "its program headers are damaged";
    const uint64_t tableBytes = uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > size || tableBytes > size - header.e_phoff)
        return "it is cut short (its program headers end past the end of the " + libraryFileNumber(size) +
               "-byte file)";
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!libraryFileRead(fd, header.e_phoff, segments.data(), size_t(tableBytes)))
        return "its program headers cannot be read";
    bool loadable = false;
    for (const Elf64_Phdr& s : segments)
    {
        if (s.p_filesz == 0) continue;
        // Every segment's bytes must be on the file: the loader maps them and reads what it maps.
        if (s.p_offset > size || s.p_filesz > size - s.p_offset)
            return "it is cut short (a segment ends at byte " + libraryFileNumber(s.p_offset + s.p_filesz) +
                   " of a " + libraryFileNumber(size) + "-byte file)";
        if (s.p_type == PT_LOAD)
        {
            loadable = true;
            if (s.p_filesz > s.p_memsz)
                return "a loadable segment is damaged (more bytes on file than in memory)";
        }
    }
    if (!loadable) return "it has no loadable segment";
    return std::string();
}

/// Opens the file at `path` for the check; on failure says why, after its subject ("does not
/// exist"): a file that is not there, or that cannot be read, is no verdict on what it holds.
std::string libraryFileOpen(const std::string& path, UniqueFd& fd)
{
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int error = errno;
    fd.reset(opened);
    if (fd.ok()) return std::string();
    if (error == ENOENT || error == ENOTDIR) return "does not exist";
    return std::string("cannot be opened: ") + std::strerror(error);
}

std::string libraryFileRefusal(const std::string& path, const std::string& why)
{
    return path + " is not a library for this system: " + why;
}

std::string libraryFileLoaderError(const std::string& path, const std::string& target)
{
    // The loader's text starts with the file it opened (a private copy's name means nothing to a user).
    const char* text = dlerror();
    std::string why = text ? text : "unknown reason";
    if (why.rfind(target + ": ", 0) == 0) why.erase(0, target.size() + 2);
    return "cannot load library " + path + ": " + why;
}

/// Removes copies of processes that are gone (a host that crashed left them).
void removeAbandonedCopies(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing))
    {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || end == entry->d_name || *end != '-') continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

/// Copies the file `path` into the cache folder; the copy's path, or empty with `error` set.
std::string makePrivateCopy(const std::string& path, std::string& error)
{
    const std::string folder = privateLibraryFolder();
    if (folder.empty())
    {
        error = "cannot load library " + path +
                ": no private cache folder for its copy (HOME and XDG_CACHE_HOME unset, or not writable)";
        return std::string();
    }
    removeAbandonedCopies(folder);
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source.ok())
    {
        error = path + ": cannot open shared object file: " + std::strerror(errno);
        return std::string();
    }
    struct stat st;
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        error = libraryFileRefusal(path, "it is not a regular file");
        return std::string();
    }
    std::string leaf = lastPathComponent(path);
    if (leaf.size() > 100) leaf.erase(0, leaf.size() - 100);
    const std::string suffix = "-" + leaf;
    std::string name = joinPath(folder, std::to_string(long(::getpid())) + "-XXXXXX" + suffix);
    UniqueFd copy(::mkostemps(name.data(), int(suffix.size()), O_CLOEXEC));
    if (!copy.ok())
    {
        error = "cannot load library " + path + ": its private copy cannot be made in " + folder + ": " +
                std::strerror(errno);
        return std::string();
    }
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(source.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        bool written = n > 0;
        for (ssize_t done = 0; written && done < n;)
        {
            const ssize_t w = ::write(copy.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            written = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!written)
        {
            error = "cannot load library " + path + ": its private copy cannot be written in " + folder +
                    ": " + std::strerror(errno);
            ::unlink(name.c_str());
            return std::string();
        }
    }
    // The copy is what runs: its bytes are checked, not the original's, which may change meanwhile.
    const std::string why = checkLibraryDescriptor(copy.get());
    if (!why.empty())
    {
        ::unlink(name.c_str());
        error = libraryFileRefusal(path, why);
        return std::string();
    }
    return name;
}
} // namespace

std::string privateLibraryFolder()
{
    std::string base;
    // A relative XDG_CACHE_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = joinPath(home, ".cache");
    else
        return std::string();
    const std::string folder = joinPath(joinPath(base, "kestrune"), "libraries");
    return makeFolders(folder) ? folder : std::string();
}

std::string checkLibraryFile(const std::string& path)
{
    UniqueFd fd;
    if (const std::string why = libraryFileOpen(path, fd); !why.empty()) return "it " + why;
    return checkLibraryDescriptor(fd.get());
}

LoadedLibraryFile loadLibraryFile(const std::string& path, LibraryCopy copy, std::string& error)
{
    LoadedLibraryFile loaded;
    if (path.empty())
    {
        error = "cannot load library: no path given";
        return loaded;
    }
    // A bare name is the system's own library, found on the loader's search path.
    const bool systemLibrary = path.find('/') == std::string::npos;
    std::string target = path;
    if (!systemLibrary && copy == LibraryCopy::private_ && sharedLibraryImages.load() == 0)
    {
        loaded.copyPath = makePrivateCopy(path, error);
        if (loaded.copyPath.empty()) return loaded;
        target = loaded.copyPath;
    }
    else if (!systemLibrary)
    {
        UniqueFd fd;
        if (const std::string why = libraryFileOpen(path, fd); !why.empty())
        {
            error = path + " " + why;
            return loaded;
        }
        if (const std::string why = checkLibraryDescriptor(fd.get()); !why.empty())
        {
            error = libraryFileRefusal(path, why);
            return loaded;
        }
    }
    dlerror();
    loaded.handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle)
    {
        error = libraryFileLoaderError(path, target);
        if (!loaded.copyPath.empty()) ::unlink(loaded.copyPath.c_str());
        loaded.copyPath.clear();
    }
    return loaded;
}

void closeLibraryFile(LoadedLibraryFile& library)
{
    if (library.handle) ::dlclose(library.handle);
    library.handle = nullptr;
    if (!library.copyPath.empty()) ::unlink(library.copyPath.c_str());
    library.copyPath.clear();
}

ScopedSharedLibraryImages::ScopedSharedLibraryImages()
{
    sharedLibraryImages.fetch_add(1);
}

ScopedSharedLibraryImages::~ScopedSharedLibraryImages()
{
    sharedLibraryImages.fetch_sub(1);
}
} // namespace ks
