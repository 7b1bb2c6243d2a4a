// Adding resources to a built library: a small ELF64 section editor.
//
// The file keeps every byte that a segment, a section or the program headers describe; the
// resource section's old bytes and the old section-header table are dropped when they form the
// file's tail (so replacing resources again does not grow the file) and left as unused bytes
// otherwise. The new resource section and section-header table are appended at the end; a new
// section name extends the name table in place when it is the last thing kept, else the name table
// is copied to the end with the name added. Nothing that is loaded moves.

#include "platform/sys/KsResources.h"
#include "platform/sys/FileImage.h"

#include "platform/sys/KsResourcesElf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace ks
{
namespace
{
void align8(std::vector<uint8_t>& out)
{
    while (out.size() % 8)
        out.push_back(0);
}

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

ResourceStatus addResourcesToImage(std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                   std::string& error)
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

    std::vector<uint8_t> out(image.begin(), image.begin() + ptrdiff_t(keepEnd));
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
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
            names.size += name.size() + 1;
        }
        else
        {
            align8(out);
            const uint64_t at = out.size();
            out.insert(out.end(), layout.names.begin(), layout.names.end());
            resourceHeader.name = uint32_t(layout.names.size()) + nameSkip;
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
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
    resourceHeader.offset = out.size();
    resourceHeader.size = section.size();
    resourceHeader.addralign = 8;
    out.insert(out.end(), section.begin(), section.end());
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
    const uint64_t shoff = out.size();
    out.resize(out.size() + size_t(count) * elf::kSectionHeaderBytes, 0);
    for (uint64_t i = 0; i < count; ++i)
        encodeSectionHeader(out.data() + shoff + i * elf::kSectionHeaderBytes, sections[size_t(i)]);
    elf::put64(out.data() + 0x28, shoff);
    elf::put16(out.data() + 0x3A, uint16_t(elf::kSectionHeaderBytes));
    elf::put16(out.data() + 0x3C, layout.extendedCount ? 0 : uint16_t(count));

    // Headers this writer did not make may still confuse a reader: check that the result reads back.
    ResourceReader check;
    if (check.openImage(out) != ResourceStatus::ok || check.entries().size() != merged.size())
    {
        error = "the library's headers do not allow adding resources";
        return ResourceStatus::notElf;
    }
    image = std::move(out);
    return ResourceStatus::ok;
}

ResourceStatus addResourcesToFile(const std::string& inputPath, const std::string& outputPath,
                                  const std::vector<Resource>& resources, std::string& error)
{
    std::vector<uint8_t> image;
    struct stat st;
    if (::stat(inputPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !readWholeFile(inputPath, image))
    {
        error = "cannot read " + inputPath;
        return ResourceStatus::cannotOpen;
    }
    if (ResourceStatus status = addResourcesToImage(image, resources, error); status != ResourceStatus::ok)
    {
        error = inputPath + ": " + error;
        return status;
    }
    // A host may have the output mapped: write a new file and rename it over the old one.
    const std::string temporary = outputPath + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        out.close();
        if (!out)
        {
            std::remove(temporary.c_str());
            error = "cannot write " + outputPath;
            return ResourceStatus::writeFailed;
        }
    }
    if (::chmod(temporary.c_str(), st.st_mode & 07777) != 0 ||
        std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        error = "cannot write " + outputPath + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return ResourceStatus::writeFailed;
    }
    return ResourceStatus::ok;
}
} // namespace ks
