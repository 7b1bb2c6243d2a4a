#pragma once
// WAV images for tests, built on RiffBuilder: the data of "fmt " and "smpl" chunks as writers lay
// them out, sample bytes, and whole files of a format, a data chunk and an optional loop. Damaged
// variants are made with RiffBuilder directly (lying sizes, missing chunks) or by cutting an image.

#include <cstdint>
#include <vector>

namespace ks::test
{
/// The 16 bytes of a plain "fmt " chunk: tag, channels, rate, byte rate and block align (from the
/// other fields), bits.
std::vector<uint8_t> wavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
/// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " chunk whose sub-format GUID carries `subTag`.
std::vector<uint8_t> wavExtensibleFormatChunk(uint16_t subTag, uint16_t channels, uint32_t rate,
                                              uint16_t bits);
/// A 60-byte "smpl" chunk holding one loop record from frame `first` to frame `last` (inclusive).
std::vector<uint8_t> wavLoopChunk(uint32_t first, uint32_t last);
/// 16-bit samples as their little-endian bytes.
std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples);
/// A RIFF "WAVE" image: "fmt " with `format`, "data" with `data`, then "smpl" with `loop` when it
/// is not empty.
std::vector<uint8_t> wavImage(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& loop = {});
} // namespace ks::test
