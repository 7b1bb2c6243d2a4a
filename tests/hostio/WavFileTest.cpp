// WAV files: the written header pinned byte for byte, round trips through both written encodings,
// every read encoding decoded from known bytes, and damaged files refused with their reason.
#include "platform/sys/WavFile.h"
#include "support/Hex.h"
#include "support/RiffBuilder.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using ks::test::bytesFromHex;
using ks::test::RiffBuilder;
using ks::test::wavExtensibleFormatChunk;
using ks::test::wavFormatChunk;
using ks::test::wavImage;

// An unset or empty TMPDIR falls back to /tmp. The process id keeps test runs going on side by
// side apart: process 812 gets /tmp/ks-hostio-812-stream.wav. Within one process the same name
// gives the same path, so a test removes its file once it has been read.
std::string tempPath(const std::string& name)
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/ks-hostio-" + std::to_string(::getpid()) + "-" + name;
}
} // namespace

TEST(WavWrite, HeaderOfSixteenBitStereoIsPinned)
{
    // 1000 frames at 44100 Hz, 16-bit stereo: data 4000 bytes, RIFF size 4036, byte rate 176400.
    std::vector<float> samples(2000, 0.0f);
    // These two values differ from the silence after them, so the first frame shows both channel
    // order and byte order: 0.5 is stored as 0x4000, bytes 00 40, and -1.0 as 0x8000, bytes 00 80.
    samples[0] = 0.5f;
    samples[1] = -1.0f;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ks::encodeWav(2, 44100, samples, ks::WavEncoding::pcm16, image, error)) << error;
    ASSERT_EQ(image.size(), 44u + 4000u);
    // The slice takes the 44 header bytes and the first frame of 4 bytes.
    const std::vector<uint8_t> header(image.begin(), image.begin() + 48);
    // Numbers are little-endian: c40f0000 is 4036, the 4000 data bytes plus the 36 header bytes
    // that follow the RIFF size field. 10b10200 is 176400, which is 44100 frames of 4 bytes.
    EXPECT_EQ(header, bytesFromHex("52494646 c40f0000 57415645 666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000"
                                   "64617461 a00f0000 | 0040 0080"));
}

TEST(WavWrite, FloatHeaderAndValuesStoredUnchanged)
{
    // Two values lie beyond full scale and the third is the smallest denormal, so clamping or
    // flushing to zero would show up in the comparison after decoding.
    const std::vector<float> samples = {1.5f, -2.0f, std::numeric_limits<float>::denorm_min()};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ks::encodeWav(1, 48000, samples, ks::WavEncoding::float32, image, error)) << error;
    // Bytes 20 to 23 hold the format tag, 3 for float, and the channel count. Bytes 34 and 35 hold
    // the bits per sample, 0x20 for 32.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.begin() + 24), bytesFromHex("0300 0100"));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 34, image.begin() + 36), bytesFromHex("2000"));
    ks::WavAudio audio;
    ASSERT_TRUE(ks::decodeWav(image, audio, error)) << error;
    EXPECT_EQ(audio.samples, samples);
    EXPECT_EQ(audio.encoding, ks::WavEncoding::float32);
    EXPECT_EQ(audio.sampleRate, 48000u);
}

TEST(WavWrite, SixteenBitRoundsAndClamps)
{
    // A sample is scaled by 32768, rounded and then limited to the 16-bit range. So 0.5 gives
    // 16384, while 1.0 gives 32768 and is held at 32767. NaN has no place in that range and is
    // stored as silence.
    struct Case
    {
        const char* name;
        float in;
        int16_t stored;
    } cases[] = {
        {"full scale up", 1.0f, 32767},
        {"full scale down", -1.0f, -32768},
        {"over range", 3.0f, 32767},
        {"under range", -3.0f, -32768},
        {"half", 0.5f, 16384},
        {"tie rounds to even", 1.5f / 32768.0f, 2},
        {"nan", std::nanf(""), 0},
        {"infinity", std::numeric_limits<float>::infinity(), 32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(ks::encodeWav(1, 8000, std::vector<float>{c.in}, ks::WavEncoding::pcm16, image, error));
        // One 16-bit sample after the 44 header bytes makes 46, which also guards the two reads
        // below.
        ASSERT_EQ(image.size(), 46u);
        // The low byte comes first. The joined value is an int, so 0x8000 is 32768 until the cast
        // makes it -32768.
        EXPECT_EQ(int16_t(image[44] | (image[45] << 8)), c.stored);
    }
}

TEST(WavWrite, RoundTripsThroughBothEncodings)
{
    // A ramp on the 1/32768 grid survives 16 bits exactly; any float survives float.
    for (uint32_t channels : {1u, 2u, 3u})
    {
        std::vector<float> samples;
        // The remainder runs from 0 to 65535, so the values stay between -1.0 and 32767/32768 and
        // need no clamping. With three channels the ramp wraps: i = 676 gives 65572, remainder 36,
        // and so -32732/32768.
        for (uint32_t i = 0; i < 300 * channels; ++i)
            samples.push_back(float(int32_t(i * 97 % 65536) - 32768) / 32768.0f);
        for (ks::WavEncoding encoding : {ks::WavEncoding::pcm16, ks::WavEncoding::float32})
        {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + ks::wavEncodingName(encoding));
            const std::string path = tempPath("roundtrip.wav");
            std::string error;
            ASSERT_TRUE(ks::writeWavFile(path, channels, 22050, samples, encoding, error)) << error;
            ks::WavAudio audio;
            ASSERT_TRUE(ks::readWavFile(path, audio, error)) << error;
            std::remove(path.c_str());
            EXPECT_EQ(audio.channels, channels);
            EXPECT_EQ(audio.sampleRate, 22050u);
            // Frames count samples per channel: the 900 samples of the three-channel pass are
            // still 300 frames.
            EXPECT_EQ(audio.frames(), 300u);
            EXPECT_EQ(audio.samples, samples);
        }
    }
}

TEST(WavWrite, StreamingWriterMakesTheSameFile)
{
    // Sine values mostly fall between the 16-bit steps, so both ways of writing must round alike
    // to give the same bytes.
    std::vector<float> samples;
    for (int i = 0; i < 2 * 1000; ++i)
        samples.push_back(std::sin(float(i) * 0.01f));
    for (ks::WavEncoding encoding : {ks::WavEncoding::pcm16, ks::WavEncoding::float32})
    {
        SCOPED_TRACE(ks::wavEncodingName(encoding));
        const std::string path = tempPath("stream.wav");
        std::string error;
        ks::WavWriter writer;
        ASSERT_TRUE(writer.open(path, 2, 44100, encoding, error)) << error;
        // Pieces of uneven size, as a host's blocks come.
        size_t done = 0;
        // The pieces add up to the 1000 frames of the signal. The single frame makes the next
        // piece start at frame 65, away from a round block boundary.
        for (size_t piece : {size_t(64), size_t(1), size_t(435), size_t(500)})
        {
            // The count is in frames but the pointer moves in samples, hence the factor 2 for
            // stereo: after 64 and 1 frames the third piece starts at sample 130.
            ASSERT_TRUE(writer.write(samples.data() + 2 * done, piece));
            done += piece;
        }
        EXPECT_EQ(writer.framesWritten(), 1000u);
        // open() was given no length, so the sizes in the header can't be known until the last
        // piece is written. The file is therefore compared after close() has succeeded.
        ASSERT_TRUE(writer.close(error)) << error;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(ks::encodeWav(2, 44100, samples, encoding, expected, error));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The buffer has room for one byte more than expected, so a file that is too long differs
        // in size and isn't cut to a match. A short file shrinks the vector to what was read and
        // differs too.
        std::vector<uint8_t> written(expected.size() + 1);
        written.resize(std::fread(written.data(), 1, written.size(), f));
        std::fclose(f);
        std::remove(path.c_str());
        EXPECT_EQ(written, expected);
    }
}

TEST(WavWrite, RefusesWhatItCannotWrite)
{
    // Each row breaks one rule. In "partial frame" 3 samples over 2 channels leave one over. The
    // 24-bit row shows that an encoding the reader accepts may still be refused for writing.
    struct Case
    {
        const char* name;
        uint32_t channels, rate;
        size_t samples;
        ks::WavEncoding encoding;
        const char* message;
    } cases[] = {
        {"24-bit", 1, 44100, 4, ks::WavEncoding::pcm24, "cannot write 24-bit PCM (only 32-bit float and 16-bit PCM)"},
        {"no channels", 0, 44100, 0, ks::WavEncoding::float32, "cannot write 0 channels"},
        {"rate 0", 1, 0, 4, ks::WavEncoding::float32, "cannot write a sample rate of 0"},
        {"partial frame", 2, 44100, 3, ks::WavEncoding::pcm16, "3 samples are not whole frames of 2 channels"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image;
        std::string error;
        // The samples are zeros, since their number is what matters here.
        EXPECT_FALSE(ks::encodeWav(c.channels, c.rate, std::vector<float>(c.samples), c.encoding, image, error));
        EXPECT_EQ(error, c.message);
    }
    std::string error;
    ks::WavWriter writer;
    // The parent folder doesn't exist, so creating the file fails and open() must report it at
    // once, before any samples are handed over.
    EXPECT_FALSE(writer.open("/nonexistent-folder/x.wav", 1, 44100, ks::WavEncoding::pcm16, error));
    EXPECT_EQ(error, "cannot create the file");
}

TEST(WavRead, DecodesEveryEncodingFromKnownBytes)
{
    // 8-bit samples are unsigned with 0x80 as zero: ff is (255 - 128) / 128 and c0 is 64 / 128.
    // The wider integers are signed and little-endian, so 000040 in 24 bits is 0x400000 / 0x800000
    // = 0.5. The divisors are powers of two and the values fit a float, which allows an exact
    // comparison. An extensible format must be reported as the encoding it wraps.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> fmt;
        const char* data;
        ks::WavEncoding encoding;
        std::vector<float> expected;
    } cases[] = {
        {"8-bit unsigned", wavFormatChunk(1, 1, 8000, 8), "00 80 ff c0", ks::WavEncoding::pcm8,
         {-1.0f, 0.0f, 127.0f / 128.0f, 0.5f}},
        {"16-bit", wavFormatChunk(1, 2, 8000, 16), "0080 ff7f 0040 ffff", ks::WavEncoding::pcm16,
         {-1.0f, 32767.0f / 32768.0f, 0.5f, -1.0f / 32768.0f}},
        {"24-bit", wavFormatChunk(1, 1, 8000, 24), "000080 ffff7f 000040 ffffff", ks::WavEncoding::pcm24,
         {-1.0f, 8388607.0f / 8388608.0f, 0.5f, -1.0f / 8388608.0f}},
        {"32-bit", wavFormatChunk(1, 1, 8000, 32), "00000080 00000040 00000000", ks::WavEncoding::pcm32, {-1.0f, 0.5f, 0.0f}},
        {"float", wavFormatChunk(3, 1, 8000, 32), "0000c03f 000080bf", ks::WavEncoding::float32, {1.5f, -1.0f}},
        {"extensible 24-bit", wavExtensibleFormatChunk(1, 1, 8000, 24), "000040", ks::WavEncoding::pcm24, {0.5f}},
        {"extensible float", wavExtensibleFormatChunk(3, 2, 8000, 32), "0000003f 000000bf", ks::WavEncoding::float32,
         {0.5f, -0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = wavImage(c.fmt, bytesFromHex(c.data));
        ks::WavAudio audio;
        std::string error;
        ASSERT_TRUE(ks::decodeWav(image, audio, error)) << error;
        EXPECT_EQ(audio.encoding, c.encoding);
        EXPECT_EQ(audio.samples, c.expected);
    }
}

TEST(WavRead, WalksOtherChunksPaddingAndLoops)
{
    // An odd-sized chunk before "fmt ", "data" before a "smpl" whose first loop is frames 1 to 2, and a
    // form size that claims more than the file holds.
    std::vector<uint8_t> image = RiffBuilder("WAVE")
                                     .chunk("LIST", bytesFromHex("01 02 03"))
                                     .chunk("fmt ", wavFormatChunk(1, 1, 8000, 16))
                                     .chunk("data", bytesFromHex("0100 0200 0300 0400 05"))
                                     .chunk("smpl", ks::test::wavLoopChunk(1, 2))
                                     .claimFormSize(0xFFFF)
                                     .bytes();
    // The 3 bytes of "LIST" and the 9 of "data" are odd, and RIFF pads such a chunk to an even
    // length without counting the pad in its size. A reader that missed the padding would look one
    // byte early for "fmt " and later for "smpl".
    ks::WavLayout layout;
    std::string error;
    ASSERT_TRUE(ks::parseWavLayout(image, layout, error)) << error;
    EXPECT_EQ(layout.frames, 4u); // the odd last byte is no whole frame
    EXPECT_TRUE(layout.hasLoop);
    // Both loop bounds are frame numbers, and the end is the last frame inside the loop, so 1 to 2
    // covers two frames.
    EXPECT_EQ(layout.loopStart, 1u);
    EXPECT_EQ(layout.loopEnd, 2u);
    // The sum is the 12-byte form header, "LIST" with its 8-byte header, 3 bytes and a pad, the
    // "fmt " header and its 16 bytes, and the "data" header: 56 in total.
    EXPECT_EQ(layout.dataOffset, 12u + 12u + 8u + 16u + 8u);

    // A loop ending past the data is no loop.
    image = wavImage(wavFormatChunk(1, 1, 8000, 16), bytesFromHex("0100 0200 0300 0400"), ks::test::wavLoopChunk(1, 4));
    // Four frames are numbered 0 to 3, so an inclusive loop end of 4 is one too far. The layout
    // still holds the loop found above, so the check also shows that a new parse clears it.
    ASSERT_TRUE(ks::parseWavLayout(image, layout, error)) << error;
    EXPECT_FALSE(layout.hasLoop);
}

TEST(WavRead, RefusesDamagedAndUnsupportedFiles)
{
    const auto fmt16 = wavFormatChunk(1, 1, 8000, 16);
    const auto data = bytesFromHex("0100 0200");
    // A form of the chunks given ("fmt " and "data" left out when empty).
    auto form = [&](const std::vector<uint8_t>& format, const std::vector<uint8_t>& samples, const char* type = "WAVE") {
        RiffBuilder riff(type);
        // An empty vector means the chunk is missing, so this helper can't build a chunk of length
        // zero.
        if (!format.empty()) riff.chunk("fmt ", format);
        if (!samples.empty()) riff.chunk("data", samples);
        return riff.bytes();
    };
    // Removing the last byte leaves the declared size at 4 with 3 bytes present.
    std::vector<uint8_t> dataPastEnd = wavImage(fmt16, data);
    dataPastEnd.resize(dataPastEnd.size() - 1);
    // At 14 bytes the chunk ends just before the bits per sample, the last field of a 16-byte PCM
    // format.
    std::vector<uint8_t> shortFmt = fmt16;
    shortFmt.resize(14);
    // Each row carries one fault, so the expected message has a single cause. With 0 channels or 0
    // bits a frame would have no size, and the number of frames could not be worked out from the
    // data length. Tag 0xFFFE promises an extension that names the real format, and a chunk of 16
    // bytes has no room for it.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a RIFF file"},
        {"text", bytesFromHex("68656c6c6f20776f726c6421"), "not a RIFF file"},
        {"other form", form(fmt16, data, "AVI "), "not a WAVE file (RIFF form \"AVI \")"},
        {"no format", form({}, data), "no \"fmt \" chunk"},
        {"short format", form(shortFmt, data), "the \"fmt \" chunk is too short (14 bytes)"},
        {"no channels", form(wavFormatChunk(1, 0, 8000, 16), data), "the file has 0 channels"},
        {"rate 0", form(wavFormatChunk(1, 1, 0, 16), data), "the file has a sample rate of 0"},
        {"ADPCM", form(wavFormatChunk(2, 1, 8000, 4), data),
         "unsupported format tag 2 (only PCM and float are read)"},
        {"12-bit", form(wavFormatChunk(1, 1, 8000, 12), data), "unsupported PCM sample size: 12 bits"},
        {"0-bit", form(wavFormatChunk(1, 1, 8000, 0), data), "unsupported PCM sample size: 0 bits"},
        {"64-bit float", form(wavFormatChunk(3, 1, 8000, 64), data), "unsupported float sample size: 64 bits"},
        {"short extensible", form(wavFormatChunk(0xFFFE, 1, 8000, 16), data),
         "the extensible \"fmt \" chunk is too short (16 bytes)"},
        {"no data", form(fmt16, {}), "no \"data\" chunk"},
        {"data past the end", dataPastEnd, "the chunk \"data\" runs past the end of the file (4 bytes declared, 3 present)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::WavAudio audio;
        std::string error;
        EXPECT_FALSE(ks::decodeWav(c.image, audio, error));
        EXPECT_EQ(error, c.message);
        // A refusal must leave no samples that a caller could take for audio.
        EXPECT_TRUE(audio.samples.empty());
    }
    ks::WavAudio audio;
    std::string error;
    EXPECT_FALSE(ks::readWavFile("/nonexistent-folder/x.wav", audio, error));
    EXPECT_EQ(error, "cannot open the file");
}

TEST(WavRead, EveryTruncationIsRefusedOrShorter)
{
    std::vector<float> samples;
    for (int i = 0; i < 40; ++i)
        samples.push_back(float(i) / 64.0f);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ks::encodeWav(2, 44100, samples, ks::WavEncoding::pcm16, image, error));
    // The image is 44 header bytes and 80 bytes of data, so n runs from 0 to 123 and the whole
    // file is not among the cuts. At n = 44 the header is complete, but 80 bytes are declared and
    // none present. Cuts that fall between two frames are refused as well.
    for (size_t n = 0; n < image.size(); ++n)
    {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut(image.begin(), image.begin() + ptrdiff_t(n));
        ks::WavAudio audio;
        // The data chunk's declared size no longer fits: every cut is refused with a reason.
        EXPECT_FALSE(ks::decodeWav(cut, audio, error));
        EXPECT_FALSE(error.empty());
    }
}
