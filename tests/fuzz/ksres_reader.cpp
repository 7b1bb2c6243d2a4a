// Fuzz target of the library-resource reader: the bytes are taken as a whole library file (ELF
// headers, section table, the resource section) and, separately, as a resource section alone.
// Whatever the reader accepts must be readable within bounds; whatever the writer accepts must
// read back with the resource it added.

#include "platform/sys/KsResources.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);

    std::vector<ks::ResourceEntry> entries;
    if (ks::parseResourceSection(input, entries) == ks::ResourceStatus::ok)
    {
        for (const ks::ResourceEntry& e : entries)
            if (uint64_t(e.offset) + e.size > size) __builtin_trap();
    }

    ks::ResourceReader reader;
    if (reader.openImage(input) == ks::ResourceStatus::ok)
    {
        for (const ks::ResourceEntry& e : reader.entries())
            if (reader.bytesOf(e).size() != e.size) __builtin_trap();
        std::vector<uint8_t> design;
        if (reader.load(ks::kDesignResourceType, ks::kDesignResourceId, design) == ks::ResourceStatus::ok)
            ks::unscrambleDesign(design);
    }

    std::vector<uint8_t> image(data, data + size);
    std::string error;
    const std::vector<uint8_t> added = {1, 2, 3};
    if (ks::addResourcesToImage(image, {{"FUZZ", 7, added}}, error) == ks::ResourceStatus::ok)
    {
        ks::ResourceReader again;
        std::vector<uint8_t> bytes;
        if (again.openImage(image) != ks::ResourceStatus::ok ||
            again.load("FUZZ", 7, bytes) != ks::ResourceStatus::ok || bytes != added)
            __builtin_trap();
    }
    return 0;
}
