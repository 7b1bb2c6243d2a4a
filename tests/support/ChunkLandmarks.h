#pragma once
// Where the parts of a chunk of the current layout begin, as the plug-in's writer lays them out
// (every text wide; entries of float, integer, enumeration and text parameters): each program name,
// and each entry with its handle, its values and its controller code; and chunks with other controller codes made from one a plug-in gave.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::test
{
struct ChunkLandmarks
{
    std::vector<size_t> names;
    struct Entry
    {
        int32_t handle = 0;
        size_t start = 0;
        std::vector<size_t> values;
        size_t automation = 0;
    };
    std::vector<Entry> entries;
    size_t end = 0;
};

/// Throws std::runtime_error when `chunk` does not read as the current layout.
ChunkLandmarks chunkLandmarks(const std::vector<uint8_t>& chunk);

/// Any entry, in chunkWithControllers.
inline constexpr int32_t kEveryChunkEntry = -1;

/// `chunk` with the controller code of the entry of parameter `handle` (of every entry) made `code`.
std::vector<uint8_t> chunkWithControllers(std::vector<uint8_t> chunk, int32_t code,
                                          int32_t handle = kEveryChunkEntry);
/// Every entry's controller code in `chunk`, in entry order.
std::vector<int32_t> chunkControllers(const std::vector<uint8_t>& chunk);
} // namespace ks::test
