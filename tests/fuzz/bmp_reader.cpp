// Fuzz target of the BMP reader: the bytes are taken as a .bmp file. What the reader accepts must be
// a whole image within the bitmap limits, and must become a bitmap.

#include "FuzzTarget.h"
#include "platform/win/BmpFile.h"
#include "support/BmpWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ks::win::BmpImage image;
    std::string error;
    if (!ks::win::decodeBmp(std::span<const uint8_t>(data, size), image, error))
    {
        // Refusing the bytes is a normal result, but it must come with a message: a refusal that
        // leaves `error` empty traps, which the fuzzer sees as a crash.
        if (error.empty()) __builtin_trap();
        return 0;
    }
    // The sides are tested before the product, so a negative one never reaches the cast to size_t.
    // An accepted image of 5 by 3 must hold exactly 15 pixels.
    if (image.width < 1 || image.height < 1 || image.width > CBitmap::kMaxSide ||
        image.height > CBitmap::kMaxSide || image.pixels.size() != size_t(image.width) * size_t(image.height))
        __builtin_trap();
    // A pixel uses only its low 24 bits; 0x01000000 would trap.
    for (uint32_t p : image.pixels)
        if (p > 0xFFFFFF) __builtin_trap();
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    using ks::test::BmpCompression;
    struct Form
    {
        const char* name;
        int bits;
        BmpCompression compression;
        bool topDown;
        uint32_t header;
        int colours, run;
    };
    // The rows vary depth, compression, row order and header size together. The colours must fit
    // the depth: one bit allows 2, four bits up to 16.
    const Form forms[] = {
        {"1bit_core", 1, BmpCompression::none, false, 12, 2, 3},
        {"4bit_topdown", 4, BmpCompression::none, true, 40, 8, 3},
        {"8bit", 8, BmpCompression::none, false, 40, 8, 3},
        {"rle8", 8, BmpCompression::rle8, false, 40, 8, 1},
        {"rle4", 4, BmpCompression::rle4, false, 40, 8, 3},
        {"16bit_fields_v3", 16, BmpCompression::bitFields, false, 56, 8, 3},
        {"24bit_v5", 24, BmpCompression::none, true, 124, 8, 3},
        {"32bit_fields", 32, BmpCompression::bitFields, false, 40, 8, 3},
    };
    std::vector<ks::fuzz::Seed> seeds;
    for (const Form& f : forms)
    {
        ks::test::BmpSpec shape;
        // Five pixels make rows that need padding to BMP's four-byte boundary: uncompressed, 5
        // bytes become 8 at 8 bits, and 15 become 16 at 24 bits.
        shape.width = 5;
        shape.height = 3;
        shape.pixels = ks::test::bandedPicture(5, 3, f.colours, f.run);
        shape.bits = f.bits;
        shape.compression = f.compression;
        shape.topDown = f.topDown;
        shape.headerSize = f.header;
        seeds.push_back({f.name, ks::test::writeBmp(shape)});
    }
    return seeds;
}
