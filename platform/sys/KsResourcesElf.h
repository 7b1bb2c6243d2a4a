#pragma once
// The few ELF64 facts the resource reader and writer need: the file header, the section headers
// with their names and the program headers' file extents. Internal to KsResources; every read is
// bounds-checked against the bytes present.

#include "platform/sys/KsResources.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ks::elf
{
/// Random access to the bytes of a file or image.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    /// Reads exactly `count` bytes at `offset`; false when they are not all there.
    virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
};

class MemorySource : public ByteSource
{
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t count) const override;

private:
    std::span<const uint8_t> bytes_;
};

constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtNobits = 8;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kSectionHeaderBytes = 64;
constexpr size_t kProgramHeaderBytes = 56;

struct SectionHeader
{
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t addralign = 0;
    uint64_t entsize = 0;
};

struct Extent
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Layout
{
    uint64_t fileSize = 0;
    uint64_t shoff = 0;
    uint16_t shentsize = 0;
    bool extendedCount = false;  ///< the count lives in section 0's size
    bool extendedStrndx = false; ///< the names' index lives in section 0's link
    uint32_t shstrndx = 0;
    std::vector<SectionHeader> sections;
    std::vector<uint8_t> names;   ///< the section-name string table
    std::vector<Extent> segments; ///< file extents of the program headers' segments
    Extent programHeaders;
};

/// Reads the headers; `notElf` when anything lies outside the file.
ResourceStatus readLayout(const ByteSource& source, Layout& layout);
/// The name of a section; empty when its name offset is out of the table.
std::string_view sectionName(const Layout& layout, const SectionHeader& section);
/// Index of the first section called `name` that has bytes in the file, or -1.
int findSection(const Layout& layout, std::string_view name);

// Little-endian fields.
inline uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p)
{
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}
inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

/// True when [offset, offset + size) lies within `total` bytes.
inline bool fits(uint64_t offset, uint64_t size, uint64_t total)
{
    return offset <= total && size <= total - offset;
}
} // namespace ks::elf
