/*
 * Builds WAV files in memory. The chunk functions return chunk contents without id or size, and
 * wavImage adds them to a RiffBuilder under their ids. Values are not checked against each other,
 * so a test can pair a format with data that does not fit it.
 */
#include "support/WavBuilder.h"

#include "platform/sys/ByteOrder.h"
#include "support/RiffBuilder.h"

namespace ks::test
{
std::vector<uint8_t> wavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> b(16);
    writeLe16(b.data(), tag);
    writeLe16(b.data() + 2, channels);
    writeLe32(b.data() + 4, rate);
    // 44100 Hz, 2 channels and 16 bits give 176400 bytes a second and a block align of 4.
    writeLe32(b.data() + 8, rate * channels * bits / 8);
    writeLe16(b.data() + 12, uint16_t(channels * bits / 8));
    writeLe16(b.data() + 14, bits);
    return b;
}

std::vector<uint8_t> wavExtensibleFormatChunk(uint16_t subTag, uint16_t channels, uint32_t rate,
                                              uint16_t bits)
{
    std::vector<uint8_t> b = wavFormatChunk(0xFFFE, channels, rate, bits);
    // Keeps the 16 plain bytes and zeroes the rest: 16, the 2 of cbSize and the 22 it counts make
    // 40.
    b.resize(40);
    writeLe16(b.data() + 16, 22);   // cbSize
    writeLe16(b.data() + 18, bits); // valid bits
    writeLe32(b.data() + 20, 3);    // channel mask
    writeLe16(b.data() + 24, subTag);
    // The rest of the standard sub-format GUID.
    const uint8_t rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    // The tag is the GUID's first two bytes; these 14 fill bytes 26 to 39, up to the end.
    std::copy(rest, rest + sizeof rest, b.begin() + 26);
    return b;
}

std::vector<uint8_t> wavLoopChunk(uint32_t first, uint32_t last)
{
    // A 36-byte header and one 24-byte record, whose start and end lie 8 and 12 bytes in, at 44
    // and 48.
    std::vector<uint8_t> b(60, 0);
    writeLe32(b.data() + 28, 1); // one loop record
    writeLe32(b.data() + 44, first);
    writeLe32(b.data() + 48, last);
    return b;
}

std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    // The cast keeps the bit pattern: -2 is stored as FE FF.
    for (size_t i = 0; i < samples.size(); ++i)
        writeLe16(b.data() + 2 * i, uint16_t(samples[i]));
    return b;
}

std::vector<uint8_t> wavImage(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& loop)
{
    RiffBuilder riff("WAVE");
    riff.chunk("fmt ", format).chunk("data", data);
    if (!loop.empty()) riff.chunk("smpl", loop);
    return riff.bytes();
}
} // namespace ks::test
