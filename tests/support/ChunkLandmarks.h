#pragma once
// Where the parts of a chunk of the current layout begin, as the plug-in's writer lays them out
// (every text wide): each program name, and each entry with its handle, its values and its
// controller code; and chunks made from one a plug-in gave with other controller codes.

#include <cstddef>
#include <cstdint>
#include <string>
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
        /// Where its controller code is; kNoController for a host-control entry (none follows).
        size_t automation = 0;
    };
    static constexpr size_t kNoController = SIZE_MAX;
    std::vector<Entry> entries;
    size_t end = 0;
};

/// Throws std::runtime_error when `chunk` does not read as the current layout.
ChunkLandmarks chunkLandmarks(const std::vector<uint8_t>& chunk);

/// Any entry, in chunkWithControllers.
inline constexpr int32_t kEveryChunkEntry = -1;

/// `chunk` with the controller code of the entry of parameter `handle` (of every entry) made `code`.
/// Throws std::runtime_error as chunkLandmarks does.
std::vector<uint8_t> chunkWithControllers(std::vector<uint8_t> chunk, int32_t code,
                                          int32_t handle = kEveryChunkEntry);
/// Every entry's controller code in `chunk`, in entry order (host-control entries left out).
std::vector<int32_t> chunkControllers(const std::vector<uint8_t>& chunk);
/// The program names and every value of a text parameter in `chunk`, in the chunk's order. Throws as
/// chunkLandmarks does.
std::vector<std::u16string> chunkTexts(const std::vector<uint8_t>& chunk);
} // namespace ks::test
