/*
 * Walks a saved chunk from front to back and records the byte positions of its names, values and
 * controller codes. chunkLandmarks does the parsing; the other functions use its positions to
 * patch or read single fields without parsing again. The layout is sequential, with no table of
 * offsets, so each field must be consumed at its exact size or everything after it is misread.
 */
#include "support/ChunkLandmarks.h"

#include <stdexcept>

namespace ks::test
{
ChunkLandmarks chunkLandmarks(const std::vector<uint8_t>& chunk)
{
    size_t at = 0;
    // Every read goes through here: it checks the bounds, moves `at` past the n bytes and returns
    // where they began.
    auto take = [&](size_t n)
    {
        if (at + n > chunk.size()) throw std::runtime_error("the chunk is shorter than its layout");
        const uint8_t* p = chunk.data() + at;
        at += n;
        return p;
    };
    auto i32 = [&]
    {
        const uint8_t* p = take(4);
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    auto text = [&]
    {
        const uint8_t* tag = take(4);
        if (tag[0] != 0xFF || tag[1] != 0xFE || tag[2] != 0xFF) throw std::runtime_error("not a wide text");
        // The length counts 16-bit units, and a length byte of FF means the real length follows in
        // two bytes. A text of 300 units has FF 2C 01 there and takes 4 + 2 + 600 bytes in all.
        size_t n = tag[3];
        if (n == 0xFF)
        {
            const uint8_t* p = take(2);
            n = size_t(p[0]) | size_t(p[1]) << 8;
        }
        take(n * 2);
    };
    ChunkLandmarks marks;
    if (i32() != 852174) throw std::runtime_error("not the current chunk layout");
    const int32_t count = i32();
    std::vector<int32_t> handles;
    // All the handles come first, in one table; the entries follow after the names in the same
    // order, so entry k belongs to handle k.
    for (int32_t k = 0; k < count; ++k)
        handles.push_back(i32());
    const int32_t names = i32();
    for (int32_t i = 0; i < names; ++i)
    {
        // The position is noted before text() moves on, so it points at the tag and not at the
        // first character.
        marks.names.push_back(at);
        text();
    }
    for (int32_t k = 0; k < count; ++k)
    {
        ChunkLandmarks::Entry entry;
        entry.handle = handles[size_t(k)];
        entry.start = at;
        const int32_t datatype = i32();
        if (datatype == -1)
        {
            // A host-control parameter: nothing follows its datatype.
            entry.automation = ChunkLandmarks::kNoController;
            marks.entries.push_back(entry);
            continue;
        }
        const int32_t values = i32();
        for (int32_t i = 0; i < values; ++i)
        {
            entry.values.push_back(at);
            // The datatype decides how far to step: 1 is a text, 4 a single byte, 10 a block with
            // its length in front, and the others take four bytes.
            switch (datatype)
            {
            case 1:
                text();
                break;
            case 4:
                take(1);
                break;
            case 10:
                // Read as unsigned, a negative length asks for billions of bytes and, with a
                // 64-bit size_t, fails the bounds check.
                take(size_t(uint32_t(i32())));
                break;
            default:
                take(4);
                break;
            }
        }
        // Points at the four-byte controller code; the text behind it is stepped over without
        // being recorded.
        entry.automation = at;
        i32();
        text();
        marks.entries.push_back(entry);
    }
    marks.end = at;
    return marks;
}

std::vector<uint8_t> chunkWithControllers(std::vector<uint8_t> chunk, int32_t code, int32_t handle)
{
    // The positions are found once, before the first write. They stay valid because each code is
    // replaced by one of the same four bytes' length, low byte first. A handle that matches no
    // entry leaves the chunk unchanged.
    for (const ChunkLandmarks::Entry& entry : chunkLandmarks(chunk).entries)
        if (entry.automation != ChunkLandmarks::kNoController &&
            (handle == kEveryChunkEntry || entry.handle == handle))
            for (size_t i = 0; i < 4; ++i)
                chunk[entry.automation + i] = uint8_t(uint32_t(code) >> (8 * i));
    return chunk;
}

std::vector<int32_t> chunkControllers(const std::vector<uint8_t>& chunk)
{
    std::vector<int32_t> codes;
    for (const ChunkLandmarks::Entry& entry : chunkLandmarks(chunk).entries)
    {
        // Entries without a controller add nothing, so an index into the result is not always an
        // index into the entries.
        if (entry.automation == ChunkLandmarks::kNoController) continue;
        uint32_t code = 0;
        for (size_t i = 0; i < 4; ++i)
            code |= uint32_t(chunk[entry.automation + i]) << (8 * i);
        codes.push_back(int32_t(code));
    }
    return codes;
}

std::vector<std::u16string> chunkTexts(const std::vector<uint8_t>& chunk)
{
    const ChunkLandmarks marks = chunkLandmarks(chunk);
    // A wide text where the layout put one: FF FE FF, the length (a byte, or FF and 16 bits), the units.
    auto textAt = [&](size_t at)
    {
        // No bounds checks are needed here, as chunkLandmarks has already stepped over each of
        // these texts within the chunk.
        size_t n = chunk[at + 3], units = at + 4;
        if (n == 0xFF)
        {
            n = size_t(chunk[at + 4]) | size_t(chunk[at + 5]) << 8;
            units = at + 6;
        }
        std::u16string text;
        for (size_t i = 0; i < n; ++i)
            text.push_back(char16_t(chunk[units + 2 * i] | chunk[units + 2 * i + 1] << 8));
        return text;
    };
    std::vector<std::u16string> texts;
    // Names come first, then the text values in entry order.
    for (size_t at : marks.names)
        texts.push_back(textAt(at));
    for (const ChunkLandmarks::Entry& entry : marks.entries)
    {
        if (entry.automation == ChunkLandmarks::kNoController) continue;
        // entry.start is the position of the datatype, which is read again here to pick out the
        // entries whose values are texts.
        const uint32_t datatype = uint32_t(chunk[entry.start]) | uint32_t(chunk[entry.start + 1]) << 8 |
                                  uint32_t(chunk[entry.start + 2]) << 16 |
                                  uint32_t(chunk[entry.start + 3]) << 24;
        if (datatype != 1) continue;
        for (size_t at : entry.values)
            texts.push_back(textAt(at));
    }
    return texts;
}
} // namespace ks::test
