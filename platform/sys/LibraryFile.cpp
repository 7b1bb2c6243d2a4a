#include "platform/sys/LibraryFile.h"

#include "platform/sys/UniqueFd.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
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

/// The GNU build id among the notes of one note segment (`align`: its entries' alignment); empty
/// when it holds none.
std::string libraryBuildIdIn(const uint8_t* notes, size_t size, size_t align)
{
    const auto padded = [align](uint64_t n) { return (n + align - 1) / align * align; };
    uint64_t at = 0;
    while (at <= size && size - at >= sizeof(Elf64_Nhdr))
    {
        Elf64_Nhdr note;
        std::memcpy(&note, notes + at, sizeof note);
        const uint64_t name = at + sizeof note;
        const uint64_t desc = name + padded(note.n_namesz);
        if (desc > size || note.n_descsz > size - desc) break;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0)
            return std::string(reinterpret_cast<const char*>(notes + desc), note.n_descsz);
        at = desc + padded(note.n_descsz);
    }
    return std::string();
}

size_t libraryNoteAlignment(const Elf64_Phdr& segment)
{
    return segment.p_align == 8 ? 8 : 4;
}

/// A loaded image as the loader lists it: where it lies and its program headers.
struct LibraryImageView
{
    uintptr_t base = 0;
    std::string name;
    std::vector<Elf64_Phdr> segments;
};

int libraryImageFind(dl_phdr_info* info, size_t, void* data)
{
    auto* view = static_cast<LibraryImageView*>(data);
    if (info->dlpi_addr != view->base || !info->dlpi_name || view->name != info->dlpi_name) return 0;
    view->segments.assign(info->dlpi_phdr, info->dlpi_phdr + info->dlpi_phnum);
    return 1;
}

/// The segments that only the loader writes (read-only, loadable), in order.
std::vector<Elf64_Phdr> libraryReadOnlySegments(const std::vector<Elf64_Phdr>& segments)
{
    std::vector<Elf64_Phdr> kept;
    for (const Elf64_Phdr& s : segments)
        if (s.p_type == PT_LOAD && !(s.p_flags & PF_W) && s.p_filesz > 0) kept.push_back(s);
    return kept;
}

/// True when the image at `base` holds the bytes the open library file `fd` holds in each of its
/// read-only loadable segments, and lays them out as the image does.
bool libraryImageHoldsFile(const LibraryImageView& image, int fd, const std::vector<Elf64_Phdr>& fileSegments)
{
    const std::vector<Elf64_Phdr> inFile = libraryReadOnlySegments(fileSegments);
    const std::vector<Elf64_Phdr> inImage = libraryReadOnlySegments(image.segments);
    if (inFile.empty() || inFile.size() != inImage.size()) return false;
    constexpr size_t kChunk = size_t(1) << 20;
    std::vector<uint8_t> chunk(kChunk);
    for (size_t i = 0; i < inFile.size(); ++i)
    {
        const Elf64_Phdr& f = inFile[i];
        const Elf64_Phdr& m = inImage[i];
        if (f.p_vaddr != m.p_vaddr || f.p_filesz != m.p_filesz || f.p_offset != m.p_offset) return false;
        const auto* memory = reinterpret_cast<const uint8_t*>(image.base + m.p_vaddr);
        for (uint64_t done = 0; done < f.p_filesz;)
        {
            const size_t n = size_t(std::min<uint64_t>(kChunk, f.p_filesz - done));
            if (!libraryFileRead(fd, f.p_offset + done, chunk.data(), n) ||
                std::memcmp(chunk.data(), memory + done, n) != 0)
                return false;
            done += n;
        }
    }
    return true;
}

std::string libraryFileLoaderError(const std::string& path)
{
    // The loader's text starts with the file it opened, which the message names already.
    const char* text = dlerror();
    std::string why = text ? text : "unknown reason";
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    return "cannot load library " + path + ": " + why;
}
} // namespace

std::string checkLibraryFile(const std::string& path)
{
    UniqueFd fd;
    if (const std::string why = libraryFileOpen(path, fd); !why.empty()) return "it " + why;
    return checkLibraryDescriptor(fd.get());
}

LoadedLibraryFile loadLibraryFile(const std::string& path, std::string& error)
{
    LoadedLibraryFile loaded;
    if (path.empty())
    {
        error = "cannot load library: no path given";
        return loaded;
    }
    // A bare name is the system's own library, found on the loader's search path.
    if (path.find('/') != std::string::npos)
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
    loaded.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle) error = libraryFileLoaderError(path);
    return loaded;
}

void closeLibraryFile(LoadedLibraryFile& library)
{
    if (library.handle) ::dlclose(library.handle);
    library.handle = nullptr;
}

namespace
{
std::atomic<int32_t> briefImageHoldCount{0};
std::atomic<uint64_t> briefImageLooks{0};
} // namespace

int32_t briefImageHolds()
{
    return briefImageHoldCount.load();
}

uint64_t briefImageLooksBegun()
{
    return briefImageLooks.load();
}

BriefImageHold::BriefImageHold()
{
    // Counted as begun before it counts as held: a reader of both in that order misses no look.
    briefImageLooks.fetch_add(1);
    briefImageHoldCount.fetch_add(1);
}

BriefImageHold::~BriefImageHold()
{
    briefImageHoldCount.fetch_sub(1);
}

void* loadedLibraryImage(const std::string& path)
{
    if (path.empty()) return nullptr;
    const BriefImageHold brief;
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    // The reference the query took goes at once: the image stays only while its holders keep it.
    if (handle) ::dlclose(handle);
    return handle;
}

namespace
{
/// What the image `handle` holds against the open library file `fd`: the same GNU build id, or, where
/// either has none, the same bytes in every read-only loadable segment.
LoadedLibraryBuild libraryImageBuild(void* handle, int fd)
{
    link_map* map = nullptr;
    LibraryImageView image;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return LoadedLibraryBuild::otherBuild;
    image.base = map->l_addr;
    image.name = map->l_name ? map->l_name : "";
    ::dl_iterate_phdr(&libraryImageFind, &image);

    Elf64_Ehdr header;
    if (!libraryFileRead(fd, 0, &header, sizeof header)) return LoadedLibraryBuild::otherBuild;
    std::vector<Elf64_Phdr> fileSegments(header.e_phnum);
    if (!libraryFileRead(fd, header.e_phoff, fileSegments.data(), fileSegments.size() * sizeof(Elf64_Phdr)))
        return LoadedLibraryBuild::otherBuild;

    std::string fileId, imageId;
    for (const Elf64_Phdr& s : fileSegments)
    {
        if (s.p_type != PT_NOTE || !fileId.empty() || s.p_filesz > (uint64_t(1) << 20)) continue;
        std::vector<uint8_t> notes(size_t(s.p_filesz));
        if (libraryFileRead(fd, s.p_offset, notes.data(), notes.size()))
            fileId = libraryBuildIdIn(notes.data(), notes.size(), libraryNoteAlignment(s));
    }
    for (const Elf64_Phdr& s : image.segments)
        if (s.p_type == PT_NOTE && imageId.empty())
            imageId = libraryBuildIdIn(reinterpret_cast<const uint8_t*>(image.base + s.p_vaddr),
                                       size_t(s.p_memsz), libraryNoteAlignment(s));
    // Two builds with ids differ when their ids do; without an id, the code itself tells.
    if (!fileId.empty() && !imageId.empty())
        return fileId == imageId ? LoadedLibraryBuild::sameBuild : LoadedLibraryBuild::otherBuild;
    if (!fileId.empty() || !imageId.empty()) return LoadedLibraryBuild::otherBuild;
    return libraryImageHoldsFile(image, fd, fileSegments) ? LoadedLibraryBuild::sameBuild
                                                          : LoadedLibraryBuild::otherBuild;
}

/// True when the checked library file `fd` defines a symbol the loader keeps one of in the process
/// (GNU unique), or when its symbols cannot be read from its section headers: a build loaded beside
/// another would then use the other's.
bool libraryDefinesUniqueSymbols(int fd)
{
    struct stat st;
    Elf64_Ehdr header;
    if (::fstat(fd, &st) != 0 || !libraryFileRead(fd, 0, &header, sizeof header)) return true;
    const auto size = uint64_t(st.st_size);
    if (header.e_shoff == 0 || header.e_shnum == 0 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff > size || uint64_t(header.e_shnum) * sizeof(Elf64_Shdr) > size - header.e_shoff)
        return true;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!libraryFileRead(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return true;
    bool symbolsFound = false;
    for (const Elf64_Shdr& section : sections)
    {
        if (section.sh_type != SHT_DYNSYM) continue;
        if (section.sh_entsize != sizeof(Elf64_Sym) || section.sh_offset > size ||
            section.sh_size > size - section.sh_offset)
            return true;
        symbolsFound = true;
        std::vector<Elf64_Sym> symbols(size_t(section.sh_size / sizeof(Elf64_Sym)));
        if (!libraryFileRead(fd, section.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)))
            return true;
        for (const Elf64_Sym& symbol : symbols)
            if (ELF64_ST_BIND(symbol.st_info) == STB_GNU_UNIQUE && symbol.st_shndx != SHN_UNDEF) return true;
    }
    return !symbolsFound;
}

std::string libraryRealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string resolved = real;
    std::free(real);
    return resolved;
}

int collectLibraryNames(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name && info->dlpi_name[0] != 0)
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    return 0;
}

/// True when every library loaded from the folder of the library file `path`, or from below it,
/// other than images of `path` itself, holds the build its file holds now: a build of `path` loaded
/// now is bound to those it needs that are loaded, and must not be bound to one replaced since.
bool libraryFolderHoldsItsFiles(const std::string& path)
{
    const std::string file = libraryRealPath(path);
    if (file.empty()) return false;
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    std::vector<std::string> names;
    ::dl_iterate_phdr(&collectLibraryNames, &names);
    for (const std::string& name : names)
    {
        const std::string real = libraryRealPath(name);
        if (real.empty() || real == file || real.rfind(folder, 0) != 0) continue;
        if (loadedLibraryBuild(name) != LoadedLibraryBuild::sameBuild) return false;
    }
    return true;
}

/// The `n`-th spelling of the path `name` (which has a '/'): itself, then with "./" before its file's
/// name n times. Each is the same file to the system and another name to the loader.
std::string librarySpelling(const std::string& name, int n)
{
    const size_t slash = name.rfind('/');
    std::string spelled = name.substr(0, slash + 1);
    for (int i = 0; i < n; ++i)
        spelled += "./";
    return spelled + name.substr(slash + 1);
}

// Names tried for a build held beside others: one image of another build stays while one of this
// path is reloaded (a block of it running, something else holding it), so two or three suffice.
constexpr int kLibrarySpellings = 8;
} // namespace

std::string libraryLoadName(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

LoadedLibraryBuild loadedLibraryBuild(const std::string& path)
{
    if (path.empty()) return LoadedLibraryBuild::none;
    const BriefImageHold brief;
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) return LoadedLibraryBuild::none;
    // The reference the query took keeps the image mapped while it is read.
    const std::unique_ptr<void, int (*)(void*)> held(handle, &::dlclose);
    UniqueFd fd;
    if (!libraryFileOpen(path, fd).empty() || !checkLibraryDescriptor(fd.get()).empty())
        return LoadedLibraryBuild::otherBuild;
    return libraryImageBuild(handle, fd.get());
}

LoadedImageMark markOfLoadedImage(void* handle)
{
    LoadedImageMark mark;
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return mark;
    mark.base = map->l_addr;
    mark.name = map->l_name;
    return mark;
}

LoadedImageMark markOfLoadedLibrary(const std::string& path)
{
    if (path.empty()) return LoadedImageMark();
    const BriefImageHold brief;
    void* handle = ::dlopen(libraryLoadName(path).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    const LoadedImageMark mark = markOfLoadedImage(handle);
    if (handle) ::dlclose(handle);
    return mark;
}

namespace
{
int findMarkedImage(dl_phdr_info* info, size_t, void* data)
{
    const auto* mark = static_cast<const LoadedImageMark*>(data);
    return info->dlpi_addr == mark->base && info->dlpi_name && mark->name == info->dlpi_name ? 1 : 0;
}
} // namespace

bool isImageLoaded(const LoadedImageMark& mark)
{
    return mark.ok() && ::dl_iterate_phdr(&findMarkedImage, const_cast<LoadedImageMark*>(&mark)) != 0;
}

HeldLibraryBuild::~HeldLibraryBuild()
{
    release();
}

HeldLibraryBuild::HeldLibraryBuild(HeldLibraryBuild&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)),
      fileTime_(other.fileTime_), fileDevice_(other.fileDevice_), fileInode_(other.fileInode_)
{
}

HeldLibraryBuild& HeldLibraryBuild::operator=(HeldLibraryBuild&& other) noexcept
{
    if (this != &other)
    {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        name_ = std::move(other.name_);
        fileTime_ = other.fileTime_;
        fileDevice_ = other.fileDevice_;
        fileInode_ = other.fileInode_;
    }
    return *this;
}

void HeldLibraryBuild::release()
{
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

HeldLibraryBuild holdLibraryBuild(const std::string& path, std::string& unreadable)
{
    unreadable.clear();
    HeldLibraryBuild held;
    if (path.empty()) return held;
    // Read once, through this descriptor: what follows compares and checks the build it gives,
    // whatever becomes of the path meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok())
    {
        unreadable = std::strerror(errno);
        return held;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !checkLibraryDescriptor(fd.get()).empty()) return held;
    if (libraryDefinesUniqueSymbols(fd.get())) return held;
    if (!libraryFolderHoldsItsFiles(path))
    {
        // The folder is looked at by the path: one that went just now (moved away, closed to us) is
        // no folder of other builds, and the usual way could not load the file either.
        const UniqueFd again(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!again.ok()) unreadable = std::strerror(errno);
        return held;
    }
    const std::string base = libraryLoadName(path);
    for (int n = 0; n < kLibrarySpellings; ++n)
    {
        const std::string name = librarySpelling(base, n);
        void* handle = nullptr;
        {
            const BriefImageHold brief;
            handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
            // An image of another build answers to this name: the next one.
            if (handle && libraryImageBuild(handle, fd.get()) != LoadedLibraryBuild::sameBuild)
            {
                ::dlclose(handle);
                continue;
            }
        }
        if (!handle)
        {
            // No image answers to this name, and none is of this file: it is loaded now.
            dlerror();
            handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
            {
                // The file may have gone just now; else the usual load tells why it is refused.
                const UniqueFd again(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
                if (!again.ok()) unreadable = std::strerror(errno);
                return held;
            }
            // Replaced again since it was read: the usual load takes what is there.
            if (libraryImageBuild(handle, fd.get()) != LoadedLibraryBuild::sameBuild)
            {
                ::dlclose(handle);
                return held;
            }
        }
        held.handle_ = handle;
        held.name_ = name;
        held.fileTime_ = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        held.fileDevice_ = uint64_t(st.st_dev);
        held.fileInode_ = uint64_t(st.st_ino);
        return held;
    }
    return held;
}

HeldLibraryBuild holdLoadedLibrary(const std::string& path)
{
    HeldLibraryBuild held;
    if (path.empty()) return held;
    const std::string name = libraryLoadName(path);
    held.handle_ = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (held.handle_) held.name_ = name;
    return held;
}

LoadedLibraryFile loadHeldLibrary(const HeldLibraryBuild& held, std::string& error)
{
    LoadedLibraryFile loaded;
    if (!held.ok())
    {
        error = "cannot load library: no build is held";
        return loaded;
    }
    // By the name the loader knows the image by: nothing is read or loaded.
    loaded.handle = ::dlopen(held.name().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (loaded.handle == held.handle()) return loaded;
    if (loaded.handle) ::dlclose(loaded.handle);
    loaded.handle = nullptr;
    error = "cannot load library " + held.name() + ": the build held is no longer loaded under that name";
    return loaded;
}
} // namespace ks
