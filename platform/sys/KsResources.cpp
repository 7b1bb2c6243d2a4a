/*
 * Finds a named section in a 64-bit little-endian ELF library, parses the resources packed in it
 * and hands out their bytes; it also builds such a section and finds a library's design. Reading
 * goes one way: a byte source (file or memory) feeds elf::readLayout, elf::findSection picks the
 * section, parseResourceSection turns it into entries, and ResourceReader keeps the section with
 * them, since an entry is only an offset and a size into it. Sizes and offsets from the file are
 * checked before they are used to read or index. findEmbeddedDesign sits on top: it tries the
 * design resource first, then a data file beside the library.
 */
#include "platform/sys/KsResources.h"

#include "platform/sys/KsResourcesElf.h"
#include "platform/sys/Path.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ks
{
namespace
{
constexpr uint8_t kSectionMagic[4] = {'K', 'S', 'R', 'S'};
constexpr uint32_t kSectionFormat = 1;
// Magic at 0, format at 4, record count at 8. The builder leaves the last four bytes zero and the
// parser does not look at them.
constexpr size_t kSectionHeaderBytes = 16;
// The type name comes first, then the id at 16, the data's offset from the section's start at 20
// and its size at 24. Bytes 28 to 31 stay zero and are not read.
constexpr size_t kRecordBytes = 32;

// Headers beyond these counts are not a library this system made or loads.
constexpr uint64_t kMaxSections = 1u << 20;
// The name table is read into memory whole, so this also caps what a damaged header can make
// readLayout allocate.
constexpr uint64_t kMaxNameTableBytes = 64u << 20;

// Owns its descriptor. The size is taken once at opening, and every later bounds check relies on
// it.
class FileSource : public elf::ByteSource
{
public:
    explicit FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        // Only a regular file has a size that bounds reads; a directory or a device is closed
        // again and counts as not open.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
        else if (fd_ >= 0)
        {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileSource() override
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const override { return size_; }
    // All or nothing: true only when all `count` bytes have arrived. After a false return `out`
    // may be partly written.
    bool read(uint64_t offset, void* out, size_t count) const override
    {
        if (!elf::fits(offset, count, size_)) return false;
        auto* p = static_cast<uint8_t*>(out);
        while (count > 0)
        {
            // pread may deliver less than asked, so the loop goes on from where it stopped. It
            // leaves the descriptor's position alone.
            const ssize_t n = ::pread(fd_, p, count, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended early, having shrunk since its size was taken; without
            // this the loop would never finish.
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            count -= size_t(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

bool readSection(const elf::ByteSource& source, const elf::SectionHeader& header, std::vector<uint8_t>& bytes)
{
    // Checked before the resize, so a damaged header cannot ask for more memory than the file is
    // long.
    if (header.size > SIZE_MAX || !elf::fits(header.offset, header.size, source.size())) return false;
    bytes.resize(size_t(header.size));
    return bytes.empty() || source.read(header.offset, bytes.data(), bytes.size());
}

// After any failure `entries` is empty, so a reader that failed to open finds nothing.
ResourceStatus openSection(const elf::ByteSource& source, std::vector<uint8_t>& section,
                           std::vector<ResourceEntry>& entries)
{
    section.clear();
    entries.clear();
    elf::Layout layout;
    if (ResourceStatus status = elf::readLayout(source, layout); status != ResourceStatus::ok) return status;
    const int index = elf::findSection(layout, kResourceSectionName);
    if (index < 0) return ResourceStatus::noSection;
    // Reported as a damaged ELF and not as damaged resources: it is the section header that points
    // outside the file, or the file that could not be read.
    if (!readSection(source, layout.sections[size_t(index)], section)) return ResourceStatus::notElf;
    const ResourceStatus status = parseResourceSection(section, entries);
    if (status != ResourceStatus::ok) section.clear();
    return status;
}

// For n from 1 to 7. The shift happens in int and the cast drops what went past bit 7: 0xA5 by 3
// gives 0x528 | 0x05 = 0x52D, so 0x2D.
uint8_t rotateLeft(uint8_t v, int n)
{
    return uint8_t((v << n) | (v >> (8 - n)));
}

// Undoes rotateLeft for the same n: 0x2D by 3 gives 0xA5 again.
uint8_t rotateRight(uint8_t v, int n)
{
    return uint8_t((v >> n) | (v << (8 - n)));
}

// The design's scrambling: each byte is mixed with a key stream of the project's 15-bit
// generator's constants and with the previous scrambled byte, then rotated. Not a secret; it only
// keeps the design from being read or patched as plain text inside the library.
constexpr uint32_t kScrambleSeed = 0x4B533101u;
// Takes the place of the previous scrambled byte for the first byte, which has none. Both
// directions must start from it and from the same seed.
constexpr uint8_t kScrambleStart = 0xA5;

// Steps the state, which wraps at 32 bits, and gives its bits 16 to 23. One call per byte, in
// order: a skipped call would shift the key for the whole rest of the design.
uint8_t nextKey(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return uint8_t(state >> 16);
}

// Only its address matters: it lies in the library this code is linked into, which is how
// thisLibraryPath finds that library.
void dummyAnchor() {}
} // namespace

const char* resourceStatusText(ResourceStatus status)
{
    switch (status)
    {
    case ResourceStatus::ok:
        return "ok";
    case ResourceStatus::cannotOpen:
        return "the file cannot be read";
    case ResourceStatus::notElf:
        return "not a 64-bit ELF library, or its headers are damaged";
    case ResourceStatus::noSection:
        return "the library has no resources";
    case ResourceStatus::malformed:
        return "the library's resources are damaged";
    case ResourceStatus::notFound:
        return "no such resource";
    case ResourceStatus::invalid:
        return "invalid resource";
    case ResourceStatus::writeFailed:
        return "the file cannot be written";
    }
    return "unknown";
}

// ---- ELF ------------------------------------------------------------------------------------------

namespace elf
{
bool MemorySource::read(uint64_t offset, void* out, size_t count) const
{
    if (!fits(offset, count, bytes_.size())) return false;
    // An empty image may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return true;
}

namespace
{
// `p` must have kSectionHeaderBytes readable bytes: the last field ends at 56 + 8 = 64.
SectionHeader decodeSectionHeader(const uint8_t* p)
{
    SectionHeader h;
    h.name = get32(p);
    h.type = get32(p + 4);
    h.flags = get64(p + 8);
    h.addr = get64(p + 16);
    h.offset = get64(p + 24);
    h.size = get64(p + 32);
    h.link = get32(p + 40);
    h.info = get32(p + 44);
    h.addralign = get64(p + 48);
    h.entsize = get64(p + 56);
    return h;
}
} // namespace

// Fills `layout` as it goes, so after a failure it may hold part of the file's layout; use the
// sections and names only after ok.
ResourceStatus readLayout(const ByteSource& source, Layout& layout)
{
    layout = Layout();
    layout.fileSize = source.size();
    uint8_t header[kHeaderBytes];
    if (!source.read(0, header, sizeof header)) return ResourceStatus::notElf;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return ResourceStatus::notElf;
    if (header[4] != 2 /* 64-bit */ || header[5] != 1 /* little-endian */ || header[6] != 1)
        return ResourceStatus::notElf;

    const uint64_t phoff = get64(header + 0x20);
    const uint16_t phentsize = get16(header + 0x36);
    const uint16_t phnum = get16(header + 0x38);
    layout.shoff = get64(header + 0x28);
    layout.shentsize = get16(header + 0x3A);
    uint64_t shnum = get16(header + 0x3C);
    layout.shstrndx = get16(header + 0x3E);

    if (phnum > 0)
    {
        // Entries may be longer than the part known here: the table is stepped through by
        // phentsize, but only the first kProgramHeaderBytes of each are read. With phoff 64,
        // phentsize 56 and phnum 9 the table covers 504 bytes, 64 to 568.
        if (phentsize < kProgramHeaderBytes || !fits(phoff, uint64_t(phnum) * phentsize, layout.fileSize))
            return ResourceStatus::notElf;
        layout.programHeaders = {phoff, uint64_t(phnum) * phentsize};
        std::vector<uint8_t> ph(kProgramHeaderBytes);
        for (uint16_t i = 0; i < phnum; ++i)
        {
            if (!source.read(phoff + uint64_t(i) * phentsize, ph.data(), ph.size()))
                return ResourceStatus::notElf;
            // The segment's offset and its size in the file, not its size in memory, which may be
            // larger and reach past the file's end.
            const Extent extent{get64(ph.data() + 8), get64(ph.data() + 32)};
            if (!fits(extent.offset, extent.size, layout.fileSize)) return ResourceStatus::notElf;
            layout.segments.push_back(extent);
        }
    }

    // A library without a section table is valid, only without resources. The program headers are
    // already in the layout by now.
    if (layout.shoff == 0) return ResourceStatus::noSection;
    if (layout.shentsize < kSectionHeaderBytes) return ResourceStatus::notElf;
    uint8_t raw[kSectionHeaderBytes];
    // The header's 16-bit fields cannot hold large values: a count of 0 sends the reader to
    // section 0's size, a name table index of 0xFFFF to its link.
    if (shnum == 0 || layout.shstrndx == 0xFFFF)
    {
        // Extended numbering: the real values sit in section 0.
        if (!source.read(layout.shoff, raw, sizeof raw)) return ResourceStatus::notElf;
        const SectionHeader first = decodeSectionHeader(raw);
        if (shnum == 0)
        {
            shnum = first.size;
            layout.extendedCount = true;
        }
        if (layout.shstrndx == 0xFFFF)
        {
            layout.shstrndx = first.link;
            layout.extendedStrndx = true;
        }
    }
    if (shnum == 0) return ResourceStatus::noSection;
    // The count limit comes first and keeps the product from overflowing: at most 2^20 sections of
    // at most 65535 bytes each stays below 2^36.
    if (shnum > kMaxSections || !fits(layout.shoff, shnum * layout.shentsize, layout.fileSize))
        return ResourceStatus::notElf;
    layout.sections.reserve(size_t(shnum));
    for (uint64_t i = 0; i < shnum; ++i)
    {
        if (!source.read(layout.shoff + i * layout.shentsize, raw, sizeof raw)) return ResourceStatus::notElf;
        layout.sections.push_back(decodeSectionHeader(raw));
    }
    // Must come before the index is used below; it may come from section 0 and be any 32-bit
    // value.
    if (layout.shstrndx >= shnum) return ResourceStatus::notElf;
    const SectionHeader& names = layout.sections[layout.shstrndx];
    if (names.type == kShtNobits || names.size > kMaxNameTableBytes ||
        !fits(names.offset, names.size, layout.fileSize))
        return ResourceStatus::notElf;
    layout.names.resize(size_t(names.size));
    if (!layout.names.empty() && !source.read(names.offset, layout.names.data(), layout.names.size()))
        return ResourceStatus::notElf;
    return ResourceStatus::ok;
}

// Empty when the name starts outside the table or has no terminating zero in it. The view points
// into layout.names, so the layout must outlive it.
std::string_view sectionName(const Layout& layout, const SectionHeader& section)
{
    if (section.name >= layout.names.size()) return {};
    const char* start = reinterpret_cast<const char*>(layout.names.data()) + section.name;
    const size_t room = layout.names.size() - section.name;
    const void* end = std::memchr(start, 0, room);
    if (!end) return {};
    return std::string_view(start, size_t(static_cast<const char*>(end) - start));
}

int findSection(const Layout& layout, std::string_view name)
{
    // Section 0 is the reserved null entry. Sections without bytes in the file are passed over,
    // since there would be nothing to read; of several with the name, the first wins.
    for (size_t i = 1; i < layout.sections.size(); ++i)
    {
        const SectionHeader& s = layout.sections[i];
        if (s.type != kShtNobits && s.type != kShtNull && sectionName(layout, s) == name) return int(i);
    }
    return -1;
}
} // namespace elf

// ---- The section's format ----------------------------------------------------------------------

ResourceStatus parseResourceSection(std::span<const uint8_t> section, std::vector<ResourceEntry>& entries)
{
    entries.clear();
    const size_t size = section.size();
    if (size < kSectionHeaderBytes || size > UINT32_MAX) return ResourceStatus::malformed;
    const uint8_t* p = section.data();
    if (std::memcmp(p, kSectionMagic, 4) != 0 || elf::get32(p + 4) != kSectionFormat)
        return ResourceStatus::malformed;
    const uint64_t count = elf::get32(p + 8);
    // Divides rather than multiplies, so that a huge count cannot overflow: a section of 100 bytes
    // has room for (100 - 16) / 32 = 2 records.
    if (count > (size - kSectionHeaderBytes) / kRecordBytes) return ResourceStatus::malformed;
    const uint64_t dataStart = kSectionHeaderBytes + count * kRecordBytes;
    entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint8_t* r = p + kSectionHeaderBytes + i * kRecordBytes;
        const auto* typeBytes = reinterpret_cast<const char*>(r);
        const void* nul = std::memchr(typeBytes, 0, kResourceTypeBytes);
        const size_t typeLength =
            nul ? size_t(static_cast<const char*>(nul) - typeBytes) : kResourceTypeBytes;
        // A type needs at least one character and a terminating zero, and everything after that
        // zero must be zero too, as the builder writes it.
        bool padded = nul != nullptr && typeLength > 0;
        for (size_t k = typeLength; padded && k < kResourceTypeBytes; ++k)
            padded = typeBytes[k] == 0;
        ResourceEntry entry;
        entry.id = int32_t(elf::get32(r + 16));
        entry.offset = elf::get32(r + 20);
        entry.size = elf::get32(r + 24);
        // Data may not start inside the header or the records: with 2 records the first allowed
        // offset is 16 + 64 = 80.
        if (!padded || entry.offset < dataStart || !elf::fits(entry.offset, entry.size, size))
        {
            entries.clear();
            return ResourceStatus::malformed;
        }
        entry.type.assign(typeBytes, typeLength);
        // Type and id together are the key. find stops at the first match, so a second entry with
        // the same key could never be reached.
        for (const ResourceEntry& seen : entries)
        {
            if (seen.id == entry.id && seen.type == entry.type)
            {
                entries.clear();
                return ResourceStatus::malformed;
            }
        }
        entries.push_back(std::move(entry));
    }
    return ResourceStatus::ok;
}

// Two passes: the first checks the resources and adds up the size, the second writes. Both must
// round offsets alike, or the data would not fit the buffer. Resources of 5 and 3 bytes: records
// end at 80, the first lies at 80 to 85, the second at 88 to 91, and the section is 91 bytes long.
// When a resource is invalid, `section` stays empty.
ResourceStatus buildResourceSection(const std::vector<Resource>& resources, std::vector<uint8_t>& section)
{
    section.clear();
    uint64_t total = kSectionHeaderBytes + uint64_t(resources.size()) * kRecordBytes;
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const Resource& r = resources[i];
        // A name as long as the field is refused as well, since the parser wants a terminating
        // zero inside it.
        if (r.type.empty() || r.type.size() >= kResourceTypeBytes || r.type.find('\0') != std::string::npos)
            return ResourceStatus::invalid;
        for (size_t j = 0; j < i; ++j)
            if (resources[j].id == r.id && resources[j].type == r.type) return ResourceStatus::invalid;
        total = (total + 7) & ~uint64_t(7);
        total += r.bytes.size();
        // Offsets and sizes are stored in 32 bits, and the parser refuses a larger section.
        if (total > UINT32_MAX) return ResourceStatus::invalid;
    }
    // The zeros written here are also the names' padding, the gaps between the data and the unused
    // header and record fields; the second pass does not write those.
    section.assign(size_t(total), 0);
    uint8_t* p = section.data();
    std::memcpy(p, kSectionMagic, 4);
    elf::put32(p + 4, kSectionFormat);
    elf::put32(p + 8, uint32_t(resources.size()));
    uint64_t at = kSectionHeaderBytes + uint64_t(resources.size()) * kRecordBytes;
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const Resource& r = resources[i];
        at = (at + 7) & ~uint64_t(7);
        uint8_t* rec = p + kSectionHeaderBytes + i * kRecordBytes;
        std::memcpy(rec, r.type.data(), r.type.size());
        elf::put32(rec + 16, uint32_t(r.id));
        elf::put32(rec + 20, uint32_t(at));
        elf::put32(rec + 24, uint32_t(r.bytes.size()));
        if (!r.bytes.empty()) std::memcpy(p + at, r.bytes.data(), r.bytes.size());
        at += r.bytes.size();
    }
    return ResourceStatus::ok;
}

// ---- Reading --------------------------------------------------------------------------------------

ResourceStatus ResourceReader::openFile(const std::string& path)
{
    // Cleared before the file is opened, so a failed open does not leave the resources of the
    // library read before.
    section_.clear();
    entries_.clear();
    FileSource source(path);
    if (!source.isOpen()) return ResourceStatus::cannotOpen;
    return openSection(source, section_, entries_);
}

ResourceStatus ResourceReader::openImage(std::span<const uint8_t> image)
{
    // The section is copied into the reader, so the image need not outlive this call.
    elf::MemorySource source(image);
    return openSection(source, section_, entries_);
}

// The pointer is into the reader's own entries: the next open ends its validity. Null when there
// is no such resource.
const ResourceEntry* ResourceReader::find(std::string_view type, int32_t id) const
{
    for (const ResourceEntry& e : entries_)
        if (e.id == id && e.type == type) return &e;
    return nullptr;
}

std::vector<uint8_t> ResourceReader::bytesOf(const ResourceEntry& entry) const
{
    // Entries were checked against the section when it was parsed; check again for strangers.
    if (!elf::fits(entry.offset, entry.size, section_.size())) return {};
    return std::vector<uint8_t>(section_.begin() + entry.offset,
                                section_.begin() + entry.offset + entry.size);
}

// `bytes` is left as it was when the resource is not found.
ResourceStatus ResourceReader::load(std::string_view type, int32_t id, std::vector<uint8_t>& bytes) const
{
    const ResourceEntry* entry = find(type, id);
    if (!entry) return ResourceStatus::notFound;
    bytes = bytesOf(*entry);
    return ResourceStatus::ok;
}

// Opens and parses the library on every call; to load several resources, keep one ResourceReader
// open. `bytes` is empty after any failure.
ResourceStatus loadResource(const std::string& libraryPath, std::string_view type, int32_t id,
                            std::vector<uint8_t>& bytes)
{
    bytes.clear();
    ResourceReader reader;
    if (ResourceStatus status = reader.openFile(libraryPath); status != ResourceStatus::ok) return status;
    return reader.load(type, id, bytes);
}

std::string libraryPathOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The loader's name for the library may be relative or a symbolic link. realpath allocates the
    // result, which is freed here; if it cannot resolve the name, the loader's own is returned.
    if (char* resolved = realpath(info.dli_fname, nullptr))
    {
        std::string path(resolved);
        std::free(resolved);
        return path;
    }
    return info.dli_fname;
}

std::string thisLibraryPath()
{
    return libraryPathOf(reinterpret_cast<const void*>(&dummyAnchor));
}

// Compares device and inode rather than text, so another spelling or a link to the same file
// counts as this library. False when either file cannot be examined.
bool isThisLibrary(const std::string& path)
{
    const std::string own = thisLibraryPath();
    struct stat mine
    {
    };
    struct stat other
    {
    };
    return !own.empty() && !path.empty() && ::stat(own.c_str(), &mine) == 0 && ::stat(path.c_str(), &other) == 0 &&
           mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

// ---- The embedded design ----------------------------------------------------------------------------

void unscrambleDesign(std::span<uint8_t> bytes)
{
    uint32_t state = kScrambleSeed;
    uint8_t previous = kScrambleStart;
    for (uint8_t& b : bytes)
    {
        // Kept before the byte is overwritten in place: the next byte was mixed with the scrambled
        // value, not with the plain one.
        const uint8_t scrambled = b;
        b = uint8_t(rotateRight(scrambled, 3) ^ nextKey(state) ^ previous);
        previous = scrambled;
    }
}

// Must mirror unscrambleDesign step for step. The first key is 0x34, so a first byte 0x3C becomes
// 0x3C ^ 0x34 ^ 0xA5 = 0xAD, rotated to 0x6D; unscrambling rotates 0x6D back to 0xAD and mixes the
// same two values in again, giving 0x3C.
void scrambleDesign(std::span<uint8_t> bytes)
{
    uint32_t state = kScrambleSeed;
    uint8_t previous = kScrambleStart;
    for (uint8_t& b : bytes)
    {
        b = rotateLeft(uint8_t(b ^ nextKey(state) ^ previous), 3);
        previous = b;
    }
}

std::string designDataFilePath(const std::string& libraryPath)
{
    const size_t dot = libraryPath.rfind('.');
    // A dot followed by a separator belongs to a directory, not to an extension: "/a.b/synth"
    // gives "/a.b/synth.dat", while "/a/synth.so" gives "/a/synth.dat".
    if (dot == std::string::npos || libraryPath.find_first_of("/\\", dot) != std::string::npos)
        return libraryPath + ".dat";
    return libraryPath.substr(0, dot) + ".dat";
}

// Any failure to load the resource, not only its absence, leads on to the data file;
// resourceStatus keeps the reason either way. When neither works, `source` keeps its initial value
// and `bytes` is empty.
EmbeddedDesign findEmbeddedDesign(const std::string& libraryPath)
{
    EmbeddedDesign design;
    design.resourceStatus = loadResource(libraryPath, kDesignResourceType, kDesignResourceId, design.bytes);
    if (design.resourceStatus == ResourceStatus::ok)
    {
        unscrambleDesign(design.bytes);
        design.source = DesignSource::resource;
        return design;
    }
    design.bytes.clear();
    // Set whether or not the file exists, and always to the expected name, even if a file in
    // another letter case is then read.
    design.dataFilePath = designDataFilePath(libraryPath);
    std::string found = design.dataFilePath;
    if (!isReadableFile(found))
    {
        // Designs made on Windows travel with names in another letter case ("Synth.dat").
        const std::string other = findPathIgnoringCase(found);
        if (!other.empty())
            found = other;
    }
    FileSource file(found);
    if (!file.isOpen() || file.size() > SIZE_MAX) return design;
    // Read into a local buffer first, so that a read that fails halfway leaves no partial design
    // in the result.
    std::vector<uint8_t> bytes(size_t(file.size()));
    if (!bytes.empty() && !file.read(0, bytes.data(), bytes.size())) return design;
    // Handed on as read: only the resource is unscrambled. An empty file still counts as found,
    // with no bytes.
    design.bytes = std::move(bytes);
    design.source = DesignSource::dataFile;
    return design;
}
} // namespace ks
