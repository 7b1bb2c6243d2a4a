#pragma once
// RiffBuilder: RIFF images for tests (SoundFont and WAV files, and damaged variants of them).
//
// Chunks and LIST chunks are added in file order, LISTs nested to any depth; each size is filled in
// from what the chunk holds and an odd chunk is followed by its pad byte, unless the test makes a
// chunk claim a size of its own (a lying size). Raw bytes may stand anywhere (garbage between chunks,
// a header cut short). Truncated files are made by cutting the finished image. Write the image to a
// temporary file with `writeBytes` (ToolRun.h) to read the same bytes from disk.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test
{
class RiffBuilder
{
public:
    /// A "RIFF" chunk of the form type (`id` "RIFX" or anything else makes a file that is no RIFF).
    explicit RiffBuilder(std::string_view formType, std::string_view id = "RIFF");
    ~RiffBuilder();
    RiffBuilder(const RiffBuilder&) = delete;
    RiffBuilder& operator=(const RiffBuilder&) = delete;

    /// A chunk holding these bytes, inside the innermost open LIST (else directly in the form).
    RiffBuilder& chunk(std::string_view id, std::span<const uint8_t> data);
    RiffBuilder& chunk(std::string_view id, std::initializer_list<uint8_t> data);
    /// Opens a LIST of the type; what follows goes inside it until `endList`.
    RiffBuilder& beginList(std::string_view listType);
    RiffBuilder& endList();
    /// Bytes written as they stand, counted in the size of the LIST (or form) that holds them.
    RiffBuilder& raw(std::span<const uint8_t> bytes);
    /// The size field of the chunk or LIST added (or closed) last says `size`; its bytes stay as
    /// they are.
    RiffBuilder& claimSize(uint32_t size);
    /// The size field of the RIFF chunk says `size`.
    RiffBuilder& claimFormSize(uint32_t size);

    /// The image; LISTs still open are closed.
    std::vector<uint8_t> bytes() const;
    /// Where the data of each chunk added with `chunk` begins in the image, in the order added.
    std::vector<uint64_t> dataOffsets() const;

private:
    struct Node;
    Node& current();
    static void write(const Node& node, std::vector<uint8_t>& out, std::vector<uint64_t>& offsets);

    std::unique_ptr<Node> root_;
    std::vector<Node*> open_;
    Node* last_ = nullptr;
};

/// `id` as the four bytes of a chunk id (zero bytes for missing characters).
std::vector<uint8_t> riffId(std::string_view id);
} // namespace ks::test
