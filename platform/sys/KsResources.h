#pragma once
// Resources of a library: typed, numbered byte blocks (the design "KS1"/165, a module library's
// "GMPXML"/1, ...) kept in the library file's non-loaded ELF section ".ksres".
//
// The section is a small directory followed by the bytes, all little-endian:
//     header  16 bytes: "KSRS", uint32 format version (1), uint32 record count, uint32 zero
//     record  32 bytes each: type text (UTF-8, 1..15 bytes, zero-padded to 16), int32 id,
//             uint32 offset from the section's start, uint32 size, uint32 zero
//     the resources' bytes, each starting on an 8-byte boundary
// Readers check every count, offset and size against the bytes actually present and refuse the
// section as a whole when anything is out of place. The section is not loaded: the reader reads the
// library file (its path found with dladdr from an address inside it). All functions are
// thread-safe (no shared state) and do blocking file I/O: never on the audio thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks
{
inline constexpr const char* kResourceSectionName = ".ksres";
inline constexpr size_t kResourceTypeBytes = 16;
inline constexpr const char* kDesignResourceType = "KS1";
inline constexpr int32_t kDesignResourceId = 165;

enum class ResourceStatus
{
    ok,
    cannotOpen,  ///< the file cannot be opened or read
    notElf,      ///< not a 64-bit little-endian ELF file, or its headers are out of bounds
    noSection,   ///< the file has no resource section
    malformed,   ///< the resource section is damaged
    notFound,    ///< no resource of that type and id
    invalid,     ///< a resource to write has an unusable type or is too big
    writeFailed, ///< the output file cannot be written
};

const char* resourceStatusText(ResourceStatus status);

/// A resource with its bytes.
struct Resource
{
    std::string type;
    int32_t id = 0;
    std::vector<uint8_t> bytes;
};

/// A resource's place in its section.
struct ResourceEntry
{
    std::string type;
    int32_t id = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// ---- The section's format ----------------------------------------------------------------------

/// Reads the directory of a section's bytes into `entries` (cleared first).
ResourceStatus parseResourceSection(std::span<const uint8_t> section, std::vector<ResourceEntry>& entries);
/// Lays resources out as a section; `invalid` for an empty or over-long type, a type with a zero
/// byte, a type and id given twice, or a total size past 4 GiB.
ResourceStatus buildResourceSection(const std::vector<Resource>& resources, std::vector<uint8_t>& section);

// ---- Reading --------------------------------------------------------------------------------------

/// The resources of one library file or memory image. Holds the section's bytes once opened.
class ResourceReader
{
public:
    ResourceStatus openFile(const std::string& path);
    /// A whole ELF file image in memory (tests, fuzzing).
    ResourceStatus openImage(std::span<const uint8_t> image);

    const std::vector<ResourceEntry>& entries() const { return entries_; }
    /// The entry of that type (compared exactly) and id, or null.
    const ResourceEntry* find(std::string_view type, int32_t id) const;
    /// The bytes of a resource found in this reader.
    std::vector<uint8_t> bytesOf(const ResourceEntry& entry) const;
    /// find + bytesOf; `notFound` when absent.
    ResourceStatus load(std::string_view type, int32_t id, std::vector<uint8_t>& bytes) const;

private:
    std::vector<uint8_t> section_;
    std::vector<ResourceEntry> entries_;
};

/// Loads one resource from a library file.
ResourceStatus loadResource(const std::string& libraryPath, std::string_view type, int32_t id,
                            std::vector<uint8_t>& bytes);

/// The path of the library (or program) whose code or data holds `address`; empty when unknown.
std::string libraryPathOf(const void* address);
/// The path of the library this run-time is linked into (the plug-in's own library).
std::string thisLibraryPath();
/// True when `path` is that library's file itself (the same device and inode: a hard link or a
/// symbolic link to it counts).
bool isThisLibrary(const std::string& path);

// ---- Writing --------------------------------------------------------------------------------------

/// Adds `resources` to an ELF image, replacing those of the same type and id and keeping the
/// others; the image stays a valid library. `error` receives a text on failure.
ResourceStatus addResourcesToImage(std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                   std::string& error);
/// Reads `inputPath`, adds the resources and writes `outputPath` (through a temporary file and a
/// rename, with the input's permissions). Input and output may be the same file.
ResourceStatus addResourcesToFile(const std::string& inputPath, const std::string& outputPath,
                                  const std::vector<Resource>& resources, std::string& error);

// ---- The embedded design ----------------------------------------------------------------------------

/// Undoes the scrambling of an embedded design, in place.
void unscrambleDesign(std::span<uint8_t> bytes);
/// The export step's inverse of unscrambleDesign, in place.
void scrambleDesign(std::span<uint8_t> bytes);

/// The data file beside a library: its path with the extension (the text from the last '.', when
/// no '/' or '\' follows it) replaced by ".dat"; ".dat" appended when there is none.
std::string designDataFilePath(const std::string& libraryPath);

enum class DesignSource
{
    none,
    resource,
    dataFile,
};

struct EmbeddedDesign
{
    DesignSource source = DesignSource::none;
    /// The plain archive: unscrambled when it came from the resource.
    std::vector<uint8_t> bytes;
    /// The data file looked for (set whenever the resource was not used).
    std::string dataFilePath;
    /// What the resource lookup found (ok when the resource was used).
    ResourceStatus resourceStatus = ResourceStatus::notFound;
};

/// The design a plug-in library carries: resource "KS1"/165 of the library, else the data file
/// beside it (looked up again ignoring letter case when not found as named), else none.
EmbeddedDesign findEmbeddedDesign(const std::string& libraryPath);
} // namespace ks
