#pragma once
// WAV files: a bounded reader of RIFF "WAVE" images and a writer.
//
// The reader accepts PCM of 8 (unsigned), 16, 24 and 32 bits and IEEE float of 32 bits, in the plain
// format tags (1 PCM, 3 float) and in WAVE_FORMAT_EXTENSIBLE (0xFFFE) with a PCM or float sub-format;
// any number of channels from 1, any sample rate from 1 Hz. It walks the chunks of the form by their
// declared sizes (odd sizes padded), never reads outside the bytes it was given, and refuses anything
// else with a one-line reason. Samples become floats: PCM value / 2^(bits-1) (8-bit: (byte - 128) /
// 128), float as stored. A trailing partial frame is dropped.
//
// The writer makes the 44-byte canonical header followed by interleaved samples, as 32-bit float or
// 16-bit PCM (value × 32768 rounded to nearest, ties to even, clamped to -32768..32767; NaN gives 0),
// so a 16-bit file read back gives exactly the values that were multiples of 1/32768.
//
// Everything here is thread-safe (no shared state). The functions that take a path do blocking
// file I/O and allocate: never on the audio thread. convertWavSamples and WavWriter::write with a
// buffer of its own size are the only pieces meant for streaming.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace ks
{
enum class WavEncoding
{
    pcm8,
    pcm16,
    pcm24,
    pcm32,
    float32,
};

/// "8-bit PCM", "16-bit PCM", ... "32-bit float".
const char* wavEncodingName(WavEncoding encoding);
/// 1, 2, 3, 4 or 4.
uint32_t wavBytesPerSample(WavEncoding encoding);

/// Where the samples of a WAV image lie, as the reader found them.
struct WavLayout
{
    WavEncoding encoding = WavEncoding::pcm16;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint64_t dataOffset = 0; ///< byte offset of the first sample in the image
    uint32_t frames = 0;     ///< whole frames in the data chunk
    bool hasLoop = false;    ///< a "smpl" chunk with a loop inside the data
    uint32_t loopStart = 0;  ///< first frame of the loop
    uint32_t loopEnd = 0;    ///< last frame of the loop (inclusive, as "smpl" stores it)

    uint32_t frameBytes() const { return channels * wavBytesPerSample(encoding); }
};

/// The fields of a "fmt " chunk that the readers use, as stored. `subFormatTag` is the format tag of
/// the sub-format of WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE) when the chunk holds it (40 bytes), else 0.
struct WavFormatFields
{
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bits = 0;
    uint16_t subFormatTag = 0;
};

/// Reads the data of a "fmt " chunk; false when it is shorter than 16 bytes. Checks nothing else:
/// each reader applies its own rules to the fields.
bool readWavFormatFields(std::span<const uint8_t> fmt, WavFormatFields& fields);
/// The first loop of the data of a "smpl" chunk, as its first and last frame (inclusive); false when
/// the chunk holds no loop record (under 60 bytes) or the loop does not lie inside `frames` frames
/// (last before first, or last at or past the end).
bool readWavLoop(std::span<const uint8_t> smpl, uint32_t frames, uint32_t& first, uint32_t& last);

/// Finds the format, the data and the first loop of a WAV image. False with `error` set when the
/// image is not a WAV file this reader takes.
bool parseWavLayout(std::span<const uint8_t> image, WavLayout& layout, std::string& error);

/// Converts `samples` stored samples of `encoding` at `bytes` to floats. No allocation, no I/O.
void convertWavSamples(WavEncoding encoding, const uint8_t* bytes, size_t samples, float* out);

/// A whole WAV file decoded into memory.
struct WavAudio
{
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    WavEncoding encoding = WavEncoding::float32; ///< how the samples were stored
    std::vector<float> samples;                  ///< interleaved, first channel first

    uint32_t frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

bool decodeWav(std::span<const uint8_t> image, WavAudio& audio, std::string& error);
/// Reads and decodes a file; the error names the file's problem, not the file.
bool readWavFile(const std::string& path, WavAudio& audio, std::string& error);

/// Bytes of the canonical header that the writers here put in front of the samples.
constexpr uint32_t kWavHeaderBytes = 44;
/// The most data bytes a WAV file can count: its RIFF size (data + 36) is 32-bit.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

/// The canonical header ("RIFF", "WAVE", a 16-byte "fmt " of tag 3 for float32 or 1 otherwise,
/// "data") for `dataBytes` bytes of samples, into `header` (kWavHeaderBytes bytes).
void writeWavHeader(uint8_t* header, uint32_t channels, uint32_t sampleRate, WavEncoding encoding,
                    uint32_t dataBytes);

/// A file that a streaming writer left (its host died while it wrote): the canonical header its
/// writer put first (writeWavHeader), the samples after it, but sizes in the header that may lag
/// behind them. Sets the header's sizes from the file's length, counting whole frames only (a
/// partial frame at the end is cut off, and never more than a header can count). False, the file
/// left as it is, when it is no such file or cannot be written.
bool fitWavHeaderToFile(const std::string& path);

/// A complete WAV image of interleaved samples, as 32-bit float or 16-bit PCM. False with `error`
/// for another encoding, no channels, a rate of 0, a sample count that is not whole frames, or data
/// past 4 GiB.
bool encodeWav(uint32_t channels, uint32_t sampleRate, std::span<const float> interleaved, WavEncoding encoding,
               std::vector<uint8_t>& image, std::string& error);
bool writeWavFile(const std::string& path, uint32_t channels, uint32_t sampleRate,
                  std::span<const float> interleaved, WavEncoding encoding, std::string& error);

/// Writes a WAV file piece by piece: a header with sizes of 0 first, the samples as they come, and
/// the real header on close. Not copyable; one thread at a time.
class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    /// Creates (replaces) the file; float32 or pcm16 only.
    bool open(const std::string& path, uint32_t channels, uint32_t sampleRate, WavEncoding encoding,
              std::string& error);
    /// Appends `frames` interleaved frames. False (and the error kept for close) when the file cannot
    /// take them or the data would pass 4 GiB.
    bool write(const float* interleaved, size_t frames);
    /// Writes the final header and closes; false with `error` when anything failed since open.
    bool close(std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    uint64_t framesWritten() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    uint32_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    WavEncoding encoding_ = WavEncoding::float32;
    uint64_t frames_ = 0;
    std::string error_;
    std::vector<uint8_t> buffer_;
};
} // namespace ks
