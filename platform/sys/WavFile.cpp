/*
 * Turns WAV bytes into interleaved floats and floats into WAV files of 32-bit float or 16-bit PCM,
 * whole or block by block. Reading runs from readWavFile through decodeWav to parseWavLayout,
 * which checks the chunks and locates the samples, and then to convertWavSamples. Both ways of
 * writing share checkWritable, writeWavHeader and encodeSamples, so they accept the same formats
 * and produce the same header. WavWriter needs open, write, close in that order: its header first
 * declares no data, and close puts the real sizes in. fitWavHeaderToFile can work those sizes out
 * from the file's length instead.
 */
#include "platform/sys/WavFile.h"

#include "platform/sys/ByteOrder.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ks
{
namespace
{
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kHeaderBytes = kWavHeaderBytes;
// The 16 basic bytes, 2 for cbSize and the 22 of the extension it announces.
constexpr size_t kExtensibleFormatBytes = 40;
// RIFF sizes are 32-bit: the data chunk must leave room for the header inside them.
constexpr uint64_t kMaxDataBytes = kMaxWavDataBytes;
// The RIFF size leaves out the 8 bytes of the "RIFF" id and of the size field itself, hence the 8
// taken off the header.
static_assert(kMaxDataBytes == 0xFFFFFFFFull - (kHeaderBytes - 8));

bool idIs(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

std::string wavNumber(uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

/// A chunk id for a message: printable bytes as they are, others as '?'.
std::string idText(const uint8_t* p)
{
    std::string out = "\"";
    for (int i = 0; i < 4; ++i)
        out += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
    return out + "\"";
}

// The result is false in every case, so a caller can set the message and fail in one return
// statement.
bool wavFail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

// Scales by 32768 and rounds, then clamps: 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give
// 32768, so it becomes 32767. The clamps come before the cast because converting an out-of-range
// double to int16_t is undefined; infinities end at the limits too. NaN would pass both
// comparisons, so it is turned into silence first.
int16_t pcm16FromFloat(float value)
{
    if (std::isnan(value)) return 0;
    const double scaled = std::nearbyint(double(value) * 32768.0);
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    return int16_t(scaled);
}

/// Encodes interleaved samples into `out` (samples × bytes per sample bytes).
void encodeSamples(WavEncoding encoding, const float* in, size_t samples, uint8_t* out)
{
    // Floats keep their bit pattern: values beyond ±1 and NaN go into the file unclamped, unlike
    // in the 16-bit branch.
    if (encoding == WavEncoding::float32)
    {
        for (size_t i = 0; i < samples; ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &in[i], 4);
            writeLe32(out + 4 * i, bits);
        }
        return;
    }
    for (size_t i = 0; i < samples; ++i)
        writeLe16(out + 2 * i, uint16_t(pcm16FromFloat(in[i])));
}

// The gate for both encodeWav and WavWriter::open. What follows it relies on a channel count that
// is not 0 and on sizes that fit the header's 16-bit fields.
bool checkWritable(uint32_t channels, uint32_t sampleRate, WavEncoding encoding, std::string& error)
{
    if (encoding != WavEncoding::float32 && encoding != WavEncoding::pcm16)
        return wavFail(error, std::string("cannot write ") + wavEncodingName(encoding) + " (only 32-bit float and 16-bit PCM)");
    if (channels == 0 || channels > 0xFFFF) return wavFail(error, "cannot write " + wavNumber(channels) + " channels");
    if (sampleRate == 0) return wavFail(error, "cannot write a sample rate of 0");
    // The bytes per frame go into a 16-bit field: 16383 float channels make 65532 bytes and pass,
    // 16384 make 65536 and are refused.
    if (uint64_t(channels) * wavBytesPerSample(encoding) > 0xFFFF)
        return wavFail(error, "cannot write " + wavNumber(channels) + " channels (frame too large)");
    return true;
}
} // namespace

const char* wavEncodingName(WavEncoding encoding)
{
    switch (encoding)
    {
    case WavEncoding::pcm8: return "8-bit PCM";
    case WavEncoding::pcm16: return "16-bit PCM";
    case WavEncoding::pcm24: return "24-bit PCM";
    case WavEncoding::pcm32: return "32-bit PCM";
    case WavEncoding::float32: return "32-bit float";
    }
    return "unknown";
}

uint32_t wavBytesPerSample(WavEncoding encoding)
{
    switch (encoding)
    {
    case WavEncoding::pcm8: return 1;
    case WavEncoding::pcm16: return 2;
    case WavEncoding::pcm24: return 3;
    case WavEncoding::pcm32:
    case WavEncoding::float32: return 4;
    }
    // A value outside the enum counts as one byte, so that no size derived from it becomes 0.
    return 1;
}

// Fields are reset first, so a chunk under 16 bytes leaves the defaults. The byte rate and frame
// size stored at offsets 8 to 13 are skipped; callers derive the frame size from channels and
// bits. An extensible chunk shorter than 40 bytes still returns true with subFormatTag at its
// default, so the caller has to check the length, as parseWavLayout does.
bool readWavFormatFields(std::span<const uint8_t> fmt, WavFormatFields& fields)
{
    fields = WavFormatFields();
    if (fmt.size() < 16) return false;
    const uint8_t* p = fmt.data();
    fields.tag = readLe16(p);
    fields.channels = readLe16(p + 2);
    fields.sampleRate = readLe32(p + 4);
    fields.bits = readLe16(p + 14);
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are the tag.
    if (fields.tag == kTagExtensible && fmt.size() >= kExtensibleFormatBytes) fields.subFormatTag = readLe16(p + 24);
    return true;
}

// The end frame is inclusive: with 100 frames, an end of 99 is accepted and 100 is not. A start
// equal to the end is a loop of one frame, and with 0 frames no loop passes. On false both outputs
// are 0.
bool readWavLoop(std::span<const uint8_t> smpl, uint32_t frames, uint32_t& first, uint32_t& last)
{
    first = last = 0;
    // The first loop record: start frame at 44, end frame at 48, present when the chunk holds 60 bytes.
    if (smpl.size() < 60) return false;
    const uint32_t start = readLe32(smpl.data() + 44);
    const uint32_t end = readLe32(smpl.data() + 48);
    if (start > end || end >= frames) return false;
    first = start;
    last = end;
    return true;
}

// Walks the chunks first and judges them afterwards, so "fmt ", "data" and "smpl" may come in any
// order. On failure the layout may be partly filled (the encoding is set before the data chunk is
// checked for) and must not be used.
bool parseWavLayout(std::span<const uint8_t> image, WavLayout& layout, std::string& error)
{
    layout = WavLayout();
    const uint8_t* base = image.data();
    if (image.size() < 12 || !idIs(base, "RIFF")) return wavFail(error, "not a RIFF file");
    if (!idIs(base + 8, "WAVE")) return wavFail(error, "not a WAVE file (RIFF form " + idText(base + 8) + ")");
    // The form's declared size bounds the walk; writers that left it short or too long are common,
    // so the smaller of it and the bytes present counts.
    const uint64_t declaredEnd = uint64_t(readLe32(base + 4)) + 8;
    // The declared end is summed in 64 bits: a size field of 0xFFFFFFFF gives 4294967303, where 32
    // bits would wrap to 7.
    const uint64_t end = declaredEnd < image.size() ? declaredEnd : image.size();

    const uint8_t* fmt = nullptr;
    uint32_t fmtBytes = 0;
    const uint8_t* smpl = nullptr;
    uint32_t smplBytes = 0;
    bool haveData = false;
    uint64_t dataOffset = 0;
    uint32_t dataBytes = 0;

    uint64_t at = 12;
    while (at + 8 <= end)
    {
        const uint8_t* head = base + at;
        const uint32_t size = readLe32(head + 4);
        const uint64_t body = at + 8;
        const bool wanted = idIs(head, "fmt ") || idIs(head, "data") || idIs(head, "smpl");
        // Offsets are 64-bit, so a huge declared size cannot wrap past this test. A truncated
        // chunk of a wanted kind fails the file even when an earlier one of that kind was found.
        // Any other truncated chunk only ends the walk, and the checks below report whatever is
        // still lacking.
        if (body + size > end)
        {
            if (wanted)
                return wavFail(error, "the chunk " + idText(head) + " runs past the end of the file (" + wavNumber(size) +
                                       " bytes declared, " + wavNumber(end - body) + " present)");
            break; // a damaged chunk after everything needed is of no concern
        }
        // The first chunk of each kind counts; later ones of the same id are stepped over.
        if (idIs(head, "fmt ") && !fmt)
        {
            fmt = base + body;
            fmtBytes = size;
        }
        else if (idIs(head, "data") && !haveData)
        {
            haveData = true;
            dataOffset = body;
            dataBytes = size;
        }
        else if (idIs(head, "smpl") && !smpl)
        {
            smpl = base + body;
            smplBytes = size;
        }
        // Chunks start on even offsets, so an odd body is followed by a pad byte its size does not
        // count: a body of 5 bytes at 20 puts the next head at 26. The step is at least 8 bytes,
        // so the walk ends even on chunks of size 0.
        at = body + size + (size & 1);
    }

    if (!fmt) return wavFail(error, "no \"fmt \" chunk");
    WavFormatFields format;
    if (!readWavFormatFields({fmt, fmtBytes}, format))
        return wavFail(error, "the \"fmt \" chunk is too short (" + wavNumber(fmtBytes) + " bytes)");
    uint16_t tag = format.tag;
    const uint32_t channels = format.channels;
    const uint32_t rate = format.sampleRate;
    const uint32_t bits = format.bits;
    if (tag == kTagExtensible)
    {
        if (fmtBytes < kExtensibleFormatBytes)
            return wavFail(error, "the extensible \"fmt \" chunk is too short (" + wavNumber(fmtBytes) + " bytes)");
        // From here the sub-format's tag stands in for the extensible one, so both kinds of header
        // share the checks below.
        tag = format.subFormatTag;
    }
    if (channels == 0) return wavFail(error, "the file has 0 channels");
    if (rate == 0) return wavFail(error, "the file has a sample rate of 0");
    if (tag == kTagPcm)
    {
        switch (bits)
        {
        case 8: layout.encoding = WavEncoding::pcm8; break;
        case 16: layout.encoding = WavEncoding::pcm16; break;
        case 24: layout.encoding = WavEncoding::pcm24; break;
        case 32: layout.encoding = WavEncoding::pcm32; break;
        default: return wavFail(error, "unsupported PCM sample size: " + wavNumber(bits) + " bits");
        }
    }
    else if (tag == kTagFloat)
    {
        if (bits != 32) return wavFail(error, "unsupported float sample size: " + wavNumber(bits) + " bits");
        layout.encoding = WavEncoding::float32;
    }
    else
        return wavFail(error, "unsupported format tag " + wavNumber(tag) + " (only PCM and float are read)");
    if (!haveData) return wavFail(error, "no \"data\" chunk");

    layout.channels = channels;
    layout.sampleRate = rate;
    layout.dataOffset = dataOffset;
    // The division drops an incomplete last frame: 10 data bytes at 4 bytes a frame give 2 frames.
    // Channels and encoding are set in the layout before the frame size is asked for.
    layout.frames = uint32_t(dataBytes / layout.frameBytes());
    // A loop that is missing or out of range does not fail the file; it only leaves hasLoop false.
    if (smpl)
        layout.hasLoop = readWavLoop({smpl, smplBytes}, layout.frames, layout.loopStart, layout.loopEnd);
    return true;
}

// `samples` counts across all channels, and both buffers must hold that many. The PCM scales are
// powers of two that map the lowest value to -1.0.
void convertWavSamples(WavEncoding encoding, const uint8_t* bytes, size_t samples, float* out)
{
    switch (encoding)
    {
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes
    // 0.9921875.
    case WavEncoding::pcm8:
        for (size_t i = 0; i < samples; ++i)
            out[i] = float(int32_t(bytes[i]) - 128) * (1.0f / 128.0f);
        break;
    case WavEncoding::pcm16:
        for (size_t i = 0; i < samples; ++i)
            out[i] = float(int16_t(readLe16(bytes + 2 * i))) * (1.0f / 32768.0f);
        break;
    case WavEncoding::pcm24:
        for (size_t i = 0; i < samples; ++i)
        {
            // The shift back down copies the sign bit: bytes 00 00 80 make 0x80000000, then
            // -8388608, then -1.0.
            const uint8_t* p = bytes + 3 * i;
            // Sign-extend by placing the 24 bits at the top of a 32-bit word.
            const int32_t v = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
            out[i] = float(v) * (1.0f / 8388608.0f);
        }
        break;
    // Scaled in double because 32 bits exceed a float's precision; rounding happens once, in the
    // final cast, where the highest value becomes exactly 1.0.
    case WavEncoding::pcm32:
        for (size_t i = 0; i < samples; ++i)
            out[i] = float(double(int32_t(readLe32(bytes + 4 * i))) * (1.0 / 2147483648.0));
        break;
    case WavEncoding::float32:
        for (size_t i = 0; i < samples; ++i)
        {
            const uint32_t bits = readLe32(bytes + 4 * i);
            std::memcpy(&out[i], &bits, 4);
        }
        break;
    }
}

bool decodeWav(std::span<const uint8_t> image, WavAudio& audio, std::string& error)
{
    audio = WavAudio();
    WavLayout layout;
    if (!parseWavLayout(image, layout, error)) return false;
    // parseWavLayout has checked that the data chunk lies inside the image and counted only whole
    // frames, so this many samples can be read without another bounds check.
    const size_t samples = size_t(layout.frames) * layout.channels;
    std::vector<float> decoded(samples);
    convertWavSamples(layout.encoding, image.data() + layout.dataOffset, samples, decoded.data());
    audio.channels = layout.channels;
    audio.sampleRate = layout.sampleRate;
    audio.encoding = layout.encoding;
    audio.samples = std::move(decoded);
    return true;
}

bool readWavFile(const std::string& path, WavAudio& audio, std::string& error)
{
    // Cleared here as well as in decodeWav, which is not reached when reading the file fails.
    audio = WavAudio();
    // A RIFF file cannot be larger than its 32-bit size field allows.
    std::vector<uint8_t> image;
    if (!readFileImage(path, 0xFFFFFFFFull + 8, "the file is too large for a WAV file", image, error))
        return false;
    return decodeWav(image, audio, error);
}

// `h` must have room for the whole header, and dataBytes must not exceed kMaxDataBytes, or the
// RIFF size wraps. For 2 channels of 16-bit PCM at 48000 Hz the byte rate is 192000, the frame
// size 4 and the bits 16.
void writeWavHeader(uint8_t* h, uint32_t channels, uint32_t sampleRate, WavEncoding encoding,
                    uint32_t dataBytes)
{
    const uint32_t bytes = wavBytesPerSample(encoding);
    std::memcpy(h, "RIFF", 4);
    writeLe32(h + 4, dataBytes + (kHeaderBytes - 8));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    writeLe32(h + 16, 16);
    writeLe16(h + 20, encoding == WavEncoding::float32 ? kTagFloat : kTagPcm);
    writeLe16(h + 22, channels);
    writeLe32(h + 24, sampleRate);
    writeLe32(h + 28, uint32_t(uint64_t(sampleRate) * channels * bytes));
    writeLe16(h + 32, channels * bytes);
    writeLe16(h + 34, bytes * 8);
    std::memcpy(h + 36, "data", 4);
    // No pad byte is ever due after the data: the encodings checkWritable lets through take 2 or 4
    // bytes a sample, so the size is even.
    writeLe32(h + 40, dataBytes);
}

// Sets both sizes in the header from the file's real length, as for a recording whose writer never
// reached close(). It takes only the layout writeWavHeader produces: a 16-byte "fmt " chunk with
// "data" right behind it.
bool fitWavHeaderToFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link. The descriptor
    // is closed on each return by its owner.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) < kHeaderBytes)
        return false;
    uint8_t header[kHeaderBytes];
    if (::pread(fd.get(), header, kHeaderBytes, 0) != ssize_t(kHeaderBytes)) return false;
    WavFormatFields format;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0 ||
        readLe32(header + 16) != 16 || std::memcmp(header + 36, "data", 4) != 0 ||
        !readWavFormatFields(std::span<const uint8_t>(header + 20, 16), format))
        return false;
    const uint64_t frameBytes = uint64_t(format.channels) * (format.bits / 8);
    // Must come before the remainders below, which divide by the frame size. 12 bits would pass as
    // 1 byte a sample but for the second test.
    if (frameBytes == 0 || format.bits % 8 != 0) return false;
    uint64_t data = uint64_t(st.st_size) - kHeaderBytes;
    // Both the data present and the format's limit are rounded down to whole frames. A file of
    // 1050 bytes with a 44-byte header and 4-byte frames holds 1006 bytes of data, of which 1004
    // are kept.
    data = std::min(data - data % frameBytes, kMaxWavDataBytes - kMaxWavDataBytes % frameBytes);
    // The file is only ever shortened, and before the header is written, so that the new sizes
    // match its end.
    if (kHeaderBytes + data < uint64_t(st.st_size) && ::ftruncate(fd.get(), off_t(kHeaderBytes + data)) != 0)
        return false;
    writeLe32(header + 4, uint32_t(data + (kHeaderBytes - 8)));
    writeLe32(header + 40, uint32_t(data));
    return ::pwrite(fd.get(), header, kHeaderBytes, 0) == ssize_t(kHeaderBytes);
}

bool encodeWav(uint32_t channels, uint32_t sampleRate, std::span<const float> interleaved, WavEncoding encoding,
               std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    if (!checkWritable(channels, sampleRate, encoding, error)) return false;
    // checkWritable has refused 0 channels, so the remainder is defined. No samples at all pass
    // and give an image of just the header.
    if (interleaved.size() % channels != 0)
        return wavFail(error, wavNumber(interleaved.size()) + " samples are not whole frames of " + wavNumber(channels) + " channels");
    const uint64_t dataBytes = uint64_t(interleaved.size()) * wavBytesPerSample(encoding);
    if (dataBytes > kMaxDataBytes) return wavFail(error, "the data is too large for a WAV file");
    image.resize(kHeaderBytes + size_t(dataBytes));
    writeWavHeader(image.data(), channels, sampleRate, encoding, uint32_t(dataBytes));
    encodeSamples(encoding, interleaved.data(), interleaved.size(), image.data() + kHeaderBytes);
    return true;
}

bool writeWavFile(const std::string& path, uint32_t channels, uint32_t sampleRate,
                  std::span<const float> interleaved, WavEncoding encoding, std::string& error)
{
    std::vector<uint8_t> image;
    // The image is complete before the path is touched, so refused arguments leave an existing
    // file as it was.
    if (!encodeWav(channels, sampleRate, interleaved, encoding, image, error)) return false;
    return writeFileImage(path, image, error);
}

// ---- WavWriter ------------------------------------------------------------------------------------

WavWriter::~WavWriter()
{
    // Closing here does not update the header: a writer destroyed without close() leaves a file
    // that declares 0 data bytes.
    if (file_) std::fclose(file_);
}

bool WavWriter::open(const std::string& path, uint32_t channels, uint32_t sampleRate, WavEncoding encoding,
                     std::string& error)
{
    if (file_) return wavFail(error, "the writer is already open");
    if (!checkWritable(channels, sampleRate, encoding, error)) return false;
    // Opening for "wb" empties an existing file, so the arguments are checked first.
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return wavFail(error, "cannot create the file");
    channels_ = channels;
    sampleRate_ = sampleRate;
    encoding_ = encoding;
    frames_ = 0;
    error_.clear();
    uint8_t header[kHeaderBytes];
    writeWavHeader(header, channels, sampleRate, encoding, 0);
    // A failed header write still returns true: the error is kept, makes write() refuse, and comes
    // out of close().
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) error_ = "cannot write the file";
    return true;
}

bool WavWriter::write(const float* interleaved, size_t frames)
{
    // The first error sticks: later blocks are refused, so nothing is appended after a gap.
    if (!file_ || !error_.empty()) return false;
    const uint64_t frameBytes = uint64_t(channels_) * wavBytesPerSample(encoding_);
    // Checked before anything is written, so the total stays within the limit that close() relies
    // on when it casts to 32 bits.
    if ((frames_ + frames) * frameBytes > kMaxDataBytes)
    {
        error_ = "the data is too large for a WAV file";
        return false;
    }
    const size_t samples = frames * channels_;
    buffer_.resize(samples * wavBytesPerSample(encoding_));
    encodeSamples(encoding_, interleaved, samples, buffer_.data());
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    {
        error_ = "cannot write the file";
        return false;
    }
    // Counted only once the whole block is accepted, so the header never declares a block that
    // failed.
    frames_ += frames;
    return true;
}

// Returns the first error of the whole recording, whichever call met it. After an earlier error
// the header is left declaring no data.
bool WavWriter::close(std::string& error)
{
    if (!file_) return wavFail(error, "the writer is not open");
    if (error_.empty())
    {
        uint8_t header[kHeaderBytes];
        writeWavHeader(header, channels_, sampleRate_, encoding_,
                       uint32_t(frames_ * channels_ * wavBytesPerSample(encoding_)));
        if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
            error_ = "cannot write the file header";
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here. The stream
    // is gone even when fclose fails, so the pointer is cleared either way; the destructor then
    // does not close it twice, and open() can be called again.
    if (std::fclose(file_) != 0 && error_.empty()) error_ = "cannot write the file";
    file_ = nullptr;
    if (!error_.empty()) return wavFail(error, error_);
    return true;
}
} // namespace ks
