// Adding resources to a built library: a small ELF64 section editor.
//
// The file keeps every byte that a segment, a section or the program headers describe; the
// resource section's old bytes and the old section-header table are dropped when they form the
// file's tail (so replacing resources again does not grow the file) and left as unused bytes
// otherwise. The new resource section and section-header table are appended at the end; a new
// section name extends the name table in place when it is the last thing kept, else the name table
// is copied to the end with the name added. Nothing that is loaded moves.
//
// So a new library is the old one's kept bytes with three fields of the file header changed, then
// the appended bytes. A file is written that way without holding the library in memory: its kept
// bytes are copied from file to file by the kernel (a library is megabytes, a design kilobytes).

#include "platform/sys/FileImage.h"
#include "platform/sys/KsResources.h"

#include "platform/sys/KsResourcesElf.h"
#include "platform/sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ks
{
namespace
{
/// The bytes that follow the kept part of an image, `base` the offset of the first.
struct Appended
{
    uint64_t base = 0;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return base + bytes.size(); }
};

void align8(Appended& out)
{
    while (out.end() % 8)
        out.bytes.push_back(0);
}

/// What adding resources makes of an image: its first `keep` bytes with the file header `header`,
/// then `appended`.
struct NewImage
{
    uint64_t keep = 0;
    uint8_t header[elf::kHeaderBytes] = {};
    Appended appended;
    size_t resourceCount = 0; ///< entries the new resource section holds
};

void encodeSectionHeader(uint8_t* p, const elf::SectionHeader& h)
{
    elf::put32(p, h.name);
    elf::put32(p + 4, h.type);
    elf::put64(p + 8, h.flags);
    elf::put64(p + 16, h.addr);
    elf::put64(p + 24, h.offset);
    elf::put64(p + 32, h.size);
    elf::put32(p + 40, h.link);
    elf::put32(p + 44, h.info);
    elf::put64(p + 48, h.addralign);
    elf::put64(p + 56, h.entsize);
}

} // namespace

namespace
{
ResourceStatus planResources(std::span<const uint8_t> image, const std::vector<Resource>& resources,
                             NewImage& made, std::string& error)
{
    elf::MemorySource source(image);
    elf::Layout layout;
    ResourceStatus status = elf::readLayout(source, layout);
    if (status == ResourceStatus::noSection)
    {
        error = "the library has no section headers";
        return ResourceStatus::notElf;
    }
    if (status != ResourceStatus::ok)
    {
        error = resourceStatusText(status);
        return status;
    }

    // A name offset past the table would read the name this writer appends.
    for (const elf::SectionHeader& h : layout.sections)
    {
        if (h.name != 0 && h.name >= layout.names.size())
        {
            error = "a section's name lies outside the name table";
            return ResourceStatus::notElf;
        }
    }

    // The resources already there, less those being replaced, then the new ones.
    const int existing = elf::findSection(layout, kResourceSectionName);
    std::vector<Resource> merged;
    if (existing >= 0)
    {
        const elf::SectionHeader& h = layout.sections[size_t(existing)];
        if (!elf::fits(h.offset, h.size, image.size()))
        {
            error = "the resource section lies outside the file";
            return ResourceStatus::notElf;
        }
        const std::span<const uint8_t> old(image.data() + h.offset, size_t(h.size));
        std::vector<ResourceEntry> entries;
        if (parseResourceSection(old, entries) != ResourceStatus::ok)
        {
            error = "the library's resources are damaged";
            return ResourceStatus::malformed;
        }
        for (const ResourceEntry& e : entries)
        {
            Resource r;
            r.type = e.type;
            r.id = e.id;
            r.bytes.assign(old.begin() + e.offset, old.begin() + e.offset + e.size);
            merged.push_back(std::move(r));
        }
    }
    for (const Resource& r : resources)
    {
        bool replaced = false;
        for (Resource& m : merged)
        {
            if (m.type == r.type && m.id == r.id)
            {
                m.bytes = r.bytes;
                replaced = true;
                break;
            }
        }
        if (!replaced) merged.push_back(r);
    }
    std::vector<uint8_t> section;
    if (buildResourceSection(merged, section) != ResourceStatus::ok)
    {
        error = "a resource has an empty, over-long or repeated type, or the resources pass 4 GiB";
        return ResourceStatus::invalid;
    }

    // Everything described by the headers stays where it is.
    uint64_t keepEnd = elf::kHeaderBytes;
    auto keep = [&](uint64_t offset, uint64_t size)
    {
        if (size && offset + size > keepEnd) keepEnd = offset + size;
    };
    keep(layout.programHeaders.offset, layout.programHeaders.size);
    for (const elf::Extent& s : layout.segments)
        keep(s.offset, s.size);
    for (size_t i = 1; i < layout.sections.size(); ++i)
    {
        const elf::SectionHeader& s = layout.sections[i];
        if (int(i) == existing || s.type == elf::kShtNobits || s.type == elf::kShtNull) continue;
        if (!elf::fits(s.offset, s.size, image.size()))
        {
            error = "a section lies outside the file";
            return ResourceStatus::notElf;
        }
        keep(s.offset, s.size);
    }
    // Bytes past that are dropped only when they are the old resources, the old header table or
    // padding; anything else (data the headers do not describe) is kept.
    const uint64_t tableEnd = layout.shoff + uint64_t(layout.sections.size()) * layout.shentsize;
    for (uint64_t at = keepEnd; at < image.size(); ++at)
    {
        const bool inTable = at >= layout.shoff && at < tableEnd;
        bool inOld = false;
        if (existing >= 0)
        {
            const elf::SectionHeader& h = layout.sections[size_t(existing)];
            inOld = at >= h.offset && at < h.offset + h.size;
        }
        if (!inTable && !inOld && image[size_t(at)] != 0)
        {
            keepEnd = image.size();
            break;
        }
    }

    Appended& out = made.appended;
    out.base = keepEnd;
    out.bytes.clear();
    std::vector<elf::SectionHeader> sections = layout.sections;
    elf::SectionHeader resourceHeader;
    if (existing >= 0)
        resourceHeader.name = sections[size_t(existing)].name;
    else
    {
        elf::SectionHeader& names = sections[layout.shstrndx];
        // Offset 0 of a name table is the empty name; a table without it gets it first.
        const std::string name = layout.names.empty() ? std::string(1, '\0') + kResourceSectionName
                                                      : std::string(kResourceSectionName);
        const uint32_t nameSkip = layout.names.empty() ? 1 : 0;
        if (names.offset + names.size == keepEnd)
        {
            resourceHeader.name = uint32_t(names.size) + nameSkip;
            out.bytes.insert(out.bytes.end(), name.begin(), name.end());
            out.bytes.push_back(0);
            names.size += name.size() + 1;
        }
        else
        {
            align8(out);
            const uint64_t at = out.end();
            out.bytes.insert(out.bytes.end(), layout.names.begin(), layout.names.end());
            resourceHeader.name = uint32_t(layout.names.size()) + nameSkip;
            out.bytes.insert(out.bytes.end(), name.begin(), name.end());
            out.bytes.push_back(0);
            names.offset = at;
            names.size = layout.names.size() + name.size() + 1;
        }
        if (names.size > UINT32_MAX)
        {
            error = "the section-name table is too big";
            return ResourceStatus::invalid;
        }
    }
    align8(out);
    resourceHeader.type = elf::kShtProgbits;
    resourceHeader.offset = out.end();
    resourceHeader.size = section.size();
    resourceHeader.addralign = 8;
    out.bytes.insert(out.bytes.end(), section.begin(), section.end());
    if (existing >= 0)
        sections[size_t(existing)] = resourceHeader;
    else
        sections.push_back(resourceHeader);

    const uint64_t count = sections.size();
    if (!layout.extendedCount && count >= 0xFF00)
    {
        error = "too many sections";
        return ResourceStatus::invalid;
    }
    if (layout.extendedCount) sections[0].size = count;

    align8(out);
    const uint64_t shoff = out.end();
    const size_t table = out.bytes.size();
    out.bytes.resize(table + size_t(count) * elf::kSectionHeaderBytes, 0);
    for (uint64_t i = 0; i < count; ++i)
        encodeSectionHeader(out.bytes.data() + table + i * elf::kSectionHeaderBytes, sections[size_t(i)]);
    // The kept bytes start with the whole file header (the layout was read from it).
    made.keep = keepEnd;
    std::memcpy(made.header, image.data(), elf::kHeaderBytes);
    elf::put64(made.header + 0x28, shoff);
    elf::put16(made.header + 0x3A, uint16_t(elf::kSectionHeaderBytes));
    elf::put16(made.header + 0x3C, layout.extendedCount ? 0 : uint16_t(count));
    made.resourceCount = merged.size();
    return ResourceStatus::ok;
}

/// Headers this writer did not make may still confuse a reader: the result must read back.
ResourceStatus checkReadsBack(ResourceReader& check, ResourceStatus opened, const NewImage& made,
                              std::string& error)
{
    if (opened != ResourceStatus::ok || check.entries().size() != made.resourceCount)
    {
        error = "the library's headers do not allow adding resources";
        return ResourceStatus::notElf;
    }
    return ResourceStatus::ok;
}

/// Copies `size` bytes at `offset` of `from` (also at `mapped`) to the end of `to`: by the kernel
/// where it can, else written from the mapping.
bool copyRange(int from, const uint8_t* mapped, uint64_t offset, uint64_t size, int to)
{
    auto at = off64_t(offset);
    while (size > 0)
    {
        const ssize_t n =
            ::copy_file_range(from, &at, to, nullptr, size_t(std::min<uint64_t>(size, 1u << 30)), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return writeAllBytes(to, {mapped + at, size_t(size)});
        size -= uint64_t(n);
    }
    return true;
}

/// A whole file mapped for reading (an empty file has no bytes and no mapping).
class MappedFile
{
public:
    explicit MappedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (!fd_.ok() || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        mode_ = st.st_mode;
        size_ = size_t(st.st_size);
        if (size_ == 0)
        {
            ok_ = true;
            return;
        }
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
        if (p == MAP_FAILED) return;
        bytes_ = static_cast<const uint8_t*>(p);
        ok_ = true;
    }
    ~MappedFile()
    {
        if (bytes_) ::munmap(const_cast<uint8_t*>(bytes_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return ok_; }
    int fd() const { return fd_.get(); }
    std::span<const uint8_t> bytes() const { return {bytes_, size_}; }
    mode_t mode() const { return mode_; }

private:
    UniqueFd fd_;
    mode_t mode_ = 0;
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};
} // namespace

ResourceStatus addResourcesToImage(std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                   std::string& error)
{
    NewImage made;
    if (ResourceStatus status = planResources(image, resources, made, error); status != ResourceStatus::ok)
        return status;
    std::vector<uint8_t> out;
    out.reserve(size_t(made.keep) + made.appended.bytes.size());
    out.assign(image.begin(), image.begin() + ptrdiff_t(made.keep));
    std::memcpy(out.data(), made.header, elf::kHeaderBytes);
    out.insert(out.end(), made.appended.bytes.begin(), made.appended.bytes.end());
    ResourceReader check;
    if (ResourceStatus status = checkReadsBack(check, check.openImage(out), made, error);
        status != ResourceStatus::ok)
        return status;
    image = std::move(out);
    return ResourceStatus::ok;
}

ResourceStatus addResourcesToFile(const std::string& inputPath, const std::string& outputPath,
                                  const std::vector<Resource>& resources, std::string& error)
{
    const MappedFile input(inputPath);
    if (!input.ok())
    {
        error = "cannot read " + inputPath;
        return ResourceStatus::cannotOpen;
    }
    NewImage made;
    if (ResourceStatus status = planResources(input.bytes(), resources, made, error);
        status != ResourceStatus::ok)
    {
        error = inputPath + ": " + error;
        return status;
    }
    // A host may have the output mapped: write a new file and rename it over the old one.
    const std::string temporary = outputPath + ".tmp" + std::to_string(::getpid());
    {
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool written = out >= 0 && writeAllBytes(out, made.header) &&
                       copyRange(input.fd(), input.bytes().data(), elf::kHeaderBytes,
                                 made.keep - elf::kHeaderBytes, out) &&
                       writeAllBytes(out, made.appended.bytes);
        if (out >= 0 && ::close(out) != 0) written = false;
        if (!written)
        {
            std::remove(temporary.c_str());
            error = "cannot write " + outputPath;
            return ResourceStatus::writeFailed;
        }
    }
    ResourceReader check;
    if (ResourceStatus status = checkReadsBack(check, check.openFile(temporary), made, error);
        status != ResourceStatus::ok)
    {
        std::remove(temporary.c_str());
        error = inputPath + ": " + error;
        return status;
    }
    if (::chmod(temporary.c_str(), input.mode() & 07777) != 0 ||
        std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        error = "cannot write " + outputPath + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return ResourceStatus::writeFailed;
    }
    return ResourceStatus::ok;
}
} // namespace ks
