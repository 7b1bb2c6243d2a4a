/*
 * Converts the head, name field and opaque chunk of these files between bytes and structs. Both
 * chunk functions choose the layout from `program` and build on the head and name helpers, with
 * the chunk size in the four bytes just before the chunk. After reading, the name and chunk still
 * point into the caller's bytes, which must outlive them; writing returns a new vector.
 */
#include "platform/sys/FxFile.h"

#include "platform/sys/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace ks
{
void writeFxHead(uint8_t* p, const FxHead& head)
{
    const uint32_t words[] = {head.chunkMagic, head.byteSize,  head.fxMagic, head.version,
                              head.fxId,       head.fxVersion, head.count};
    for (uint32_t word : words)
    {
        writeBe32(p, word);
        p += 4;
    }
}

FxHead readFxHead(const uint8_t* p)
{
    FxHead head;
    head.chunkMagic = readBe32(p);
    head.byteSize = readBe32(p + 4);
    head.fxMagic = readBe32(p + 8);
    head.version = readBe32(p + 12);
    head.fxId = readBe32(p + 16);
    head.fxVersion = readBe32(p + 20);
    head.count = readBe32(p + 24);
    return head;
}

void writeFxName(uint8_t* field, std::string_view name)
{
    std::memset(field, 0, fx::kNameSize);
    // A 40-byte name is cut to 27 bytes; the memset above has already supplied the closing zero.
    std::memcpy(field, name.data(), std::min(name.size(), fx::kNameSize - 1));
}

std::string_view readFxName(const uint8_t* field)
{
    const auto* text = reinterpret_cast<const char*>(field);
    const void* zero = std::memchr(text, 0, fx::kNameSize);
    return std::string_view(text, zero ? size_t(static_cast<const char*>(zero) - text) : fx::kNameSize);
}

FxReadResult readFxChunkFile(const uint8_t* data, size_t size, bool program, FxChunkFile& out)
{
    out = FxChunkFile();
    const size_t chunkOffset = program ? fx::kProgramChunkOffset : fx::kBankChunkOffset;
    // This one test covers the fixed-position reads below: a program's 60 bytes are head, name and
    // size word (28 + 28 + 4).
    if (!data || size < chunkOffset) return FxReadResult::shortHead;
    out.head = readFxHead(data);
    if (program) out.name = readFxName(data + fx::kHeadSize);
    if (out.head.chunkMagic != fx::kChunkMagic ||
        out.head.fxMagic != (program ? fx::kProgramChunk : fx::kBankChunk))
        return FxReadResult::wrongMagic;
    // The size is a signed field: a negative one counts as larger than any file.
    const auto stated = int32_t(readBe32(data + chunkOffset - 4));
    // The subtraction cannot wrap, since size is at least chunkOffset here. A 100-byte program
    // file has room for 40 chunk bytes, so a stated 41 is refused, as is 0xFFFFFFFF, which reads
    // as -1.
    if (stated < 0 || uint64_t(stated) > size - chunkOffset) return FxReadResult::shortChunk;
    out.chunk = data + chunkOffset;
    out.chunkSize = uint32_t(stated);
    return FxReadResult::ok;
}

std::vector<uint8_t> writeFxChunkFile(const FxHead& head, std::string_view name, const uint8_t* chunk,
                                      uint32_t chunkSize, bool program)
{
    const size_t chunkOffset = program ? fx::kProgramChunkOffset : fx::kBankChunkOffset;
    // The zero fill provides a bank's reserved bytes, which no later step writes.
    std::vector<uint8_t> bytes(chunkOffset + chunkSize, 0);
    writeFxHead(bytes.data(), head);
    if (program) writeFxName(bytes.data() + fx::kHeadSize, name);
    writeBe32(bytes.data() + chunkOffset - 4, chunkSize);
    if (chunkSize > 0) std::memcpy(bytes.data() + chunkOffset, chunk, chunkSize);
    return bytes;
}
} // namespace ks
