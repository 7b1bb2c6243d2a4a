// Fuzz target of the RIFF chunk reader. The first byte gives a number of queries (up to 8), four
// bytes each: list type, chunk id (both from small sets that repeat ids and include "LIST"), element
// size and which outputs the query wants; the rest is the file, read from memory. Whatever a query
// receives must lie inside the file and hold the file's bytes.

#include "FuzzTarget.h"
#include "modules/audio/CRiffFile.h"
#include "support/RiffBuilder.h"
#include "support/SoundFontBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char* const kListTypes[] = {"TEST", "sfbk", "WAVE", "sdta", "pdta", "INFO", "LIST", "L1"};
const char* const kChunkIds[] = {"fmt ", "data", "smpl", "phdr", "LIST", "abcd", "ifil", "d1"};
constexpr uint32_t kUntouched = 0xFFFFFFFF;

struct Out
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t count = kUntouched;
    int64_t offset = -1;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t queries = std::min<size_t>(data[0] % 9, (size - 1) / 4);
    const uint8_t* queryBytes = data + 1;
    const uint8_t* image = queryBytes + queries * 4;
    const size_t imageSize = size - 1 - queries * 4;

    CMemFile file(image, uint32_t(imageSize));
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.Open(file, form))
    {
        if (form != 0) __builtin_trap();
        return 0;
    }
    std::vector<Out> outs(queries);
    std::vector<uint32_t> elementSizes(queries);
    for (size_t q = 0; q < queries; ++q)
    {
        const uint8_t* s = queryBytes + q * 4;
        elementSizes[q] = s[2] % 64;
        riff.AddMatch(CRiffFile::riff_match(
            "fuzz", kListTypes[s[0] % 8], kChunkIds[s[1] % 8], (s[3] & 1) ? &outs[q].data : nullptr,
            (s[3] & 2) ? nullptr : &outs[q].count, elementSizes[q], &outs[q].offset));
    }
    riff.ReadMatches();
    for (size_t q = 0; q < queries; ++q)
    {
        const Out& o = outs[q];
        if (o.offset == -1)
        {
            if (o.data || o.count != kUntouched) __builtin_trap();
            continue;
        }
        if (o.offset < 8 || uint64_t(o.offset) > imageSize) __builtin_trap();
        if (o.count != kUntouched)
        {
            const uint64_t covered = uint64_t(o.count) * std::max<uint32_t>(elementSizes[q], 1);
            if (uint64_t(o.offset) + covered > imageSize) __builtin_trap();
            if (o.data && std::memcmp(o.data.get(), image + o.offset, size_t(covered)) != 0) __builtin_trap();
        }
        if ((queryBytes[q * 4 + 3] & 1) && !o.data) __builtin_trap();
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    // Queries: every output, repeated ids, a LIST query and an odd element size.
    const std::vector<uint8_t> queries = {8, 0, 0, 1, 1, 0, 1, 2, 1, 3, 2, 2, 1, 4, 3, 38, 1,
                                          6, 4, 1, 1, 0, 5, 1, 0, 0, 5, 3, 3, 7, 7, 1, 1};
    const auto seed = [&](const char* name, const std::vector<uint8_t>& image)
    {
        std::vector<uint8_t> bytes = queries;
        bytes.insert(bytes.end(), image.begin(), image.end());
        return Seed{name, bytes};
    };
    ks::test::RiffBuilder plain("TEST");
    plain.chunk("fmt ", {1, 2, 3})
        .chunk("abcd", {})
        .chunk("abcd", {4, 5})
        .beginList("L1")
        .chunk("d1", {6})
        .endList();
    plain.chunk("data", {7, 8, 9, 10});
    ks::test::RiffBuilder nested("TEST");
    for (int d = 0; d < 31; ++d)
        nested.beginList("L1").chunk("d1", {uint8_t(d)});

    ks::test::SoundFontBuilder font;
    font.addSample({"S", {1, 2, 3, 4}});
    font.addInstrument("I", {{ks::test::sampleId(0)}});
    font.addPreset("P", 0, 0, {{ks::test::instrumentId(0)}});
    return {seed("plain", plain.bytes()), seed("nested", nested.bytes()), seed("soundfont", font.bytes())};
}
