/*
 * Decodes PNG streams into skin pixels and encodes them back through libpng. The file functions
 * wrap the memory ones: a read loads the whole file and then decodes its bytes, a write encodes
 * into a vector and then stores it. Decoding checks the chunk lengths, lets libpng read the header
 * and set up its transforms, checks the resulting layout, and only then allocates and fills the
 * rows. The libpng structures belong to a state object in the calling function, so each early
 * return frees them.
 */
#include "gui/SkinPng.h"

#include "platform/sys/FileImage.h"
#include "platform/win/GdiObjects.h"

#include <png.h>

#include <cstring>
#include <new>

namespace
{
using ks::gui::SkinPixels;

// libpng reports errors by a long jump back to the setjmp of the calling step. The steps below keep
// every C++ object with a destructor outside the jumping region: the state lives in the caller, and
// each step function holds nothing but plain values.
[[noreturn]] void quietError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler never returns. The 1 makes the setjmp of the running
    // step answer non-zero, so that step returns false; the message itself is dropped.
    png_longjmp(png, 1);
}
// Without a handler of its own libpng prints warnings to standard error. A warning does not stop
// the decoding or encoding.
void quietWarning(png_structp, png_const_charp) {}

// A read cursor over bytes it does not own: they must outlive the decoding. The position never
// passes the size.
struct MemoryReader
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the position, so a huge length cannot wrap.
    // With size 100 and position 90, a request for 20 exceeds the 10 left and fails.
    if (length > reader->size - reader->position) png_error(png, "read past the end of the stream");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

struct ReadState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader;
    ~ReadState()
    {
        // Either creation call may have failed, so both pointers can be null here; the info
        // structure is freed together with the read structure.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The header, the transforms, and the row layout they give.
bool readHeader(ReadState& s)
{
    // The jump target is valid only while the function that set it is running, so each step that
    // calls into libpng sets its own.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s.reader, &readFromMemory);
    png_set_user_limits(s.png, png_uint_32(CBitmap::kMaxSide), png_uint_32(CBitmap::kMaxSide));
    png_read_info(s.png, s.info);
    // From here to the update call the order matters: transforms have to be requested after the
    // header is read and before the update. Together they leave 8 bits per sample and one to four
    // channels, which is what convertPngRow indexes by.
    png_set_strip_16(s.png);
    png_set_packing(s.png);
    png_set_expand(s.png);
    png_set_bgr(s.png);
    png_set_invert_alpha(s.png);
    // Lets libpng merge the passes of an interlaced image, so the caller sees complete rows.
    png_set_interlace_handling(s.png);
    // Recomputes the stored header for the transformed rows. The colour type, channels and row
    // size that decode asks for afterwards describe the output, not the file: a palette image
    // reports as RGB.
    png_read_update_info(s.png, s.info);
    return true;
}

bool readRows(ReadState& s, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, rows);
    // Reads on to the end marker, so a stream cut off after its pixels fails too.
    png_read_end(s.png, nullptr);
    return true;
}

// One decoded row (after the transforms) into the output form.
void convertPngRow(const uint8_t* row, int colourType, int width, uint32_t* colour, uint8_t* coverage)
{
    for (int x = 0; x < width; ++x)
    {
        uint32_t word = 0;
        uint8_t byte = 0;
        switch (colourType)
        {
        case PNG_COLOR_TYPE_GRAY:
            byte = row[x];
            // Repeats the grey in all three colour bytes: 0x80 becomes 0x00808080, with the top
            // byte 0 for opaque.
            word = uint32_t(byte) * 0x010101u;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            byte = row[2 * x];
            // The second byte was already inverted by the transform, so a file alpha of 255
            // arrives as 0.
            word = uint32_t(row[2 * x + 1]) << 24 | uint32_t(byte) * 0x010101u;
            break;
        case PNG_COLOR_TYPE_RGB: // blue, green, red
            byte = row[3 * x];
            word = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
            break;
        default: // RGB with alpha: blue, green, red, inverted alpha
            byte = row[4 * x + 1];
            // The bytes 10 20 30 00 (hexadecimal) give 0x00302010.
            word = uint32_t(row[4 * x + 3]) << 24 | uint32_t(row[4 * x + 2]) << 16 |
                   uint32_t(row[4 * x + 1]) << 8 | row[4 * x];
            break;
        }
        if (colour) colour[x] = word;
        if (coverage) coverage[x] = byte;
    }
}

// Every chunk up to the end marker fits in the stream. libpng makes (and clears) a buffer of the size a
// chunk claims as soon as it has read the chunk's length and type, so a few bytes claiming a gigabyte
// would cost a gigabyte; such a stream can never decode, and is refused before libpng sees it.
bool chunksFitInStream(std::span<const uint8_t> bytes)
{
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum: 8 bytes before
    // the data, 12 around it.
    constexpr size_t kSignatureBytes = 8, kChunkHeadBytes = 8, kChunkFrameBytes = 12;
    size_t at = kSignatureBytes;
    while (at + kChunkHeadBytes <= bytes.size())
    {
        const uint8_t* chunk = bytes.data() + at;
        const uint64_t length =
            uint64_t(chunk[0]) << 24 | uint64_t(chunk[1]) << 16 | uint64_t(chunk[2]) << 8 | chunk[3];
        // The loop condition and this test keep the offset within the stream, so the subtraction
        // cannot wrap, and the 64-bit sum cannot overflow. A 13-byte header chunk needs 25 bytes.
        if (length + kChunkFrameBytes > bytes.size() - at) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return true;
        at += kChunkFrameBytes + size_t(length);
    }
    return true; // too short for another chunk: libpng tells what is missing
}

bool decode(std::span<const uint8_t> bytes, SkinPixels& out, bool coverage)
{
    if (!chunksFitInStream(bytes)) return false;
    ReadState s;
    s.reader = MemoryReader{bytes.data(), bytes.size(), 0};
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &quietError, &quietWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    // The order counts: readHeader uses the jump buffer inside the read structure, so both
    // structures must exist first.
    if (!s.png || !s.info || !readHeader(s)) return false;

    // Held in 64 bits so that the products below cannot overflow before they are compared with the
    // limits.
    const uint64_t width = png_get_image_width(s.png, s.info);
    const uint64_t height = png_get_image_height(s.png, s.info);
    const int colourType = png_get_color_type(s.png, s.info);
    const uint64_t channels = png_get_channels(s.png, s.info);
    const uint64_t rowBytes = png_get_rowbytes(s.png, s.info);
    const uint64_t expectedChannels = colourType == PNG_COLOR_TYPE_GRAY         ? 1
                                      : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                      : colourType == PNG_COLOR_TYPE_RGB        ? 3
                                      : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                                : 0;
    // The byte limit uses four bytes per pixel even for coverage, so whether an image is accepted
    // does not depend on the form asked for. The channel test guards the fixed steps of
    // convertPngRow, which would otherwise read beyond a row.
    if (width < 1 || height < 1 || width > uint64_t(CBitmap::kMaxSide) ||
        height > uint64_t(CBitmap::kMaxSide) || width * height * 4 > CBitmap::kMaxBytes ||
        expectedChannels == 0 || channels != expectedChannels || rowBytes < width * channels)
        return false;

    // Allocated here rather than in readRows, so no destructor is skipped by a jump out of libpng.
    std::vector<uint8_t> raw(size_t(rowBytes * height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = raw.data() + y * size_t(rowBytes);
    if (!readRows(s, rows.data())) return false;

    // Built aside and moved out at the end, so a failure on the way never leaves a half-filled
    // output.
    SkinPixels image;
    image.width = int(width);
    image.height = int(height);
    if (coverage)
        image.coverage.resize(size_t(width * height));
    else
        image.colour.resize(size_t(width * height));
    for (size_t y = 0; y < rows.size(); ++y)
    {
        const size_t first = y * size_t(width);
        convertPngRow(rows[y], colourType, int(width), coverage ? nullptr : image.colour.data() + first,
                      coverage ? image.coverage.data() + first : nullptr);
    }
    out = std::move(image);
    return true;
}

// ---- Encoding --------------------------------------------------------------------------------------

void appendToStream(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // An exception must not unwind through libpng's C frames, so running out of memory is reported
    // as a libpng error, which ends in writeImage's setjmp.
    try
    {
        stream->insert(stream->end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        png_error(png, "out of memory");
    }
}
// Memory needs no flushing, but passing null would select libpng's default, which takes the stream
// pointer for a C file.
void flushNothing(png_structp) {}

struct WriteState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteState()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

bool writeImage(WriteState& s, std::vector<uint8_t>* stream, png_uint_32 width, png_uint_32 height,
                bool coverage, png_bytepp rows)
{
    // On failure the bytes appended so far stay in the stream, so a caller must check the result
    // before using it.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, stream, &appendToStream, &flushNothing);
    png_set_IHDR(s.png, s.info, width, height, 8, coverage ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng keeps only the pointers; the rows stay owned by WritePngStream until the write is
    // over.
    png_set_rows(s.png, s.info, rows);
    // Undoes the decoder's transforms: a transparency of 0 is written as alpha 255.
    png_write_png(s.png, s.info,
                  coverage ? PNG_TRANSFORM_IDENTITY : PNG_TRANSFORM_BGR | PNG_TRANSFORM_INVERT_ALPHA,
                  nullptr);
    return true;
}
} // namespace

bool ReadPngMemory(std::span<const uint8_t> bytes, SkinPixels& out, bool coverage)
{
    // Cleared before anything can fail, so a refused image does not leave the previous pixels
    // behind.
    out.Clear();
    try
    {
        return decode(bytes, out, coverage);
    }
    catch (const std::bad_alloc&)
    {
        out.Clear();
        return false;
    }
}

bool ReadPngFile(const std::string& path, SkinPixels& out, bool coverage)
{
    out.Clear();
    std::vector<uint8_t> bytes;
    std::string error;
    // The reason for a failed read is dropped; the caller learns only that it failed.
    if (!ks::readFileImage(path, ks::gui::kMaxPngFileBytes, "too large", bytes, error)) return false;
    return ReadPngMemory(bytes, out, coverage);
}

bool WritePngStream(std::vector<uint8_t>& stream, const SkinPixels& image, bool coverage)
{
    // A negative side counts as 0, so it is refused below instead of turning into a huge unsigned
    // number.
    const uint64_t count =
        uint64_t(image.width > 0 ? image.width : 0) * uint64_t(image.height > 0 ? image.height : 0);
    // Only the buffer of the chosen form is checked: an image decoded as coverage has no colour
    // words and cannot be written as colour.
    if (count == 0 || (coverage ? image.coverage.size() : image.colour.size()) != count) return false;
    // Colour words are stored little-endian: blue, green, red, transparency, the order the BGR and
    // invert-alpha transforms turn into red, green, blue, alpha.
    std::vector<uint8_t> bytes(size_t(count) * (coverage ? 1 : 4));
    if (coverage)
        std::memcpy(bytes.data(), image.coverage.data(), bytes.size());
    else
        for (size_t i = 0; i < image.colour.size(); ++i)
        {
            const uint32_t w = image.colour[i];
            // The word 0x40FF8000 is stored as 00 80 FF 40, whatever the byte order of the
            // machine.
            bytes[4 * i] = uint8_t(w), bytes[4 * i + 1] = uint8_t(w >> 8),
                      bytes[4 * i + 2] = uint8_t(w >> 16), bytes[4 * i + 3] = uint8_t(w >> 24);
        }
    const size_t stride = size_t(image.width) * (coverage ? 1 : 4);
    std::vector<png_bytep> rows(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes.data() + y * stride;

    WriteState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &quietError, &quietWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) return false;
    return writeImage(s, &stream, png_uint_32(image.width), png_uint_32(image.height), coverage, rows.data());
}

bool WritePngFile(const std::string& path, const SkinPixels& image, bool coverage)
{
    std::vector<uint8_t> stream;
    // The file is touched only after the encoding succeeded, so a failed encoding leaves an
    // existing file as it was.
    return WritePngStream(stream, image, coverage) && ks::writeWholeFile(path, stream);
}
