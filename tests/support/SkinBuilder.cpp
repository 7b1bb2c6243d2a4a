/*
 * Makes the skin data that tests feed to the loader: pixel images, PNG streams of a chosen layout,
 * and the skin list of a design. pngStream drives libpng directly and collects its output in a
 * vector. For the list, skinListWriter turns each skin's images and styles into builder nodes
 * first and returns a function that later writes references to them. The builder's version decides
 * which fields a record has, and optional values in a record replace the computed ones so that a
 * test can store inconsistent data. skinBlockBytes runs the writer on a memory archive to get the
 * list alone.
 */
#include "support/SkinBuilder.h"

#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <png.h>

#include <stdexcept>

namespace ks::test
{
ks::gui::SkinPixels colourImage(int width, int height, const std::function<uint32_t(int, int)>& pixel)
{
    ks::gui::SkinPixels image;
    image.width = width;
    image.height = height;
    // Pixels are stored row by row from y = 0, so pixel (x, y) lands at index y * width + x.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.colour.push_back(pixel(x, y));
    return image;
}

ks::gui::SkinPixels coverageImage(int width, int height, const std::function<uint8_t(int, int)>& value)
{
    ks::gui::SkinPixels image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.coverage.push_back(value(x, y));
    return image;
}

// ---- PNG streams of any colour type ----------------------------------------------------------------

namespace
{
// libpng's write callback; the io pointer is the output vector that writePng passed to
// png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

// Frees the libpng structures on every way out of pngStream, including the throw. The destroy call
// copes with a null `png`, as when creation failed.
struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by jumping back to the setjmp, which then returns false. The jump runs no
// destructors, so this function has no local objects that need one; vectors and the writer belong
// to the caller.
bool writePng(PngWriter& w, const PngSpec& shape, std::vector<png_color>& palette, png_bytepp rows,
              std::vector<uint8_t>& out)
{
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, &appendBytes, &flushNothing);
    png_set_IHDR(w.png, w.info, png_uint_32(shape.width), png_uint_32(shape.height), shape.bitDepth,
                 shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(w.png, w.info, palette.data(), int(palette.size()));
    if (!shape.transparency.empty())
        png_set_tRNS(w.png, w.info, shape.transparency.data(), int(shape.transparency.size()), nullptr);
    // libpng keeps this pointer rather than a copy of the rows, so they must live until
    // png_write_png returns.
    png_set_rows(w.png, w.info, rows);
    png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}
} // namespace

std::vector<uint8_t> pngStream(const PngSpec& shape)
{
    std::vector<png_color> palette;
    // Entries are 0xRRGGBB: 0x123456 gives red 0x12, green 0x34 and blue 0x56. Higher bits are
    // dropped.
    for (uint32_t c : shape.palette)
        palette.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    // libpng takes pointers to writable rows, and `shape` is const, so it gets a copy.
    std::vector<std::vector<uint8_t>> rows = shape.rows;
    std::vector<png_bytep> pointers;
    for (std::vector<uint8_t>& row : rows)
        pointers.push_back(row.data());
    std::vector<uint8_t> out;
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = w.png ? png_create_info_struct(w.png) : nullptr;
    // The checks run in order, so writePng is called only when both structures exist.
    if (!(w.png && w.info && writePng(w, shape, palette, pointers.data(), out)))
        throw std::runtime_error("cannot write the PNG stream");
    return out;
}

// ---- A design's skin list ---------------------------------------------------------------------------

namespace
{
void writeImageRecord(CArchive& ar, int32_t version, const SkinImageRecord& r)
{
    const ks::gui::SkinPixels& image = r.image;
    // Height goes before width. The stored numbers may be made to disagree with the image, whose
    // data is written unchanged.
    ar << r.storedHeight.value_or(image.height) << r.storedWidth.value_or(image.width) << r.name;
    if (version >= 95163) ar << r.kind;
    // From this version on the pixels are a PNG stream after its byte count; older versions hold
    // plain colour words after a word count and a zero. Version 95000, for example, has the stream
    // but no kind field.
    if (version >= 94961)
    {
        std::vector<uint8_t> stream;
        // Bytes given by the test go out as they are, without encoding the image, so a damaged
        // stream can be stored.
        if (r.pngBytes)
            stream = *r.pngBytes;
        else if (!WritePngStream(stream, image, r.kind == 1))
            throw std::runtime_error("cannot write the skin image");
        ar << r.storedCount.value_or(int32_t(stream.size()));
        if (!stream.empty()) ar.Write(stream.data(), uint32_t(stream.size()));
    }
    else
    {
        ar << r.storedCount.value_or(int32_t(image.colour.size())) << int32_t(0);
        for (uint32_t word : image.colour)
            ar << word;
    }
    const ks::gui::AnimDescription& d = r.description;
    // The order is that of the stored record: rangeSecond comes before rangeFirst.
    ar << d.segmentCount << d.mode << d.rangeSecond << d.rangeFirst << static_cast<const RECT&>(d.handleRect)
       << d.frameWidth << d.frameHeight << d.lastFrame << d.type;
    if (version >= 95061) ar << d.padLeft << d.padRight << d.padTop << d.padBottom;
}

void writeStyleRecord(CArchive& ar, int32_t version, const SkinStyleRecord& s)
{
    ar << s.name << s.family << s.size << s.colour;
    // Version 95129 itself still lacks these two fields; 95130 is the first to have them.
    if (version > 95129) ar << s.background << s.flags;
}
} // namespace

DesignBuilder::Node* skinImageNode(DesignBuilder& b, const SkinImageRecord& image)
{
    // The writer runs later, when the design is written, so it holds its own copies of the version
    // and the record.
    return b.custom("CAnimBitmap",
                    [version = b.version(), image](CArchive& ar) { writeImageRecord(ar, version, image); });
}

DesignBuilder::Node* skinStyleNode(DesignBuilder& b, const SkinStyleRecord& style)
{
    return b.custom("SkinFontInfo",
                    [version = b.version(), style](CArchive& ar) { writeStyleRecord(ar, version, style); });
}

std::function<void(CArchive&)> skinListWriter(DesignBuilder& b, const std::vector<SkinRecord>& skins)
{
    using Node = DesignBuilder::Node;
    const int32_t version = b.version();
    struct Skin
    {
        CString name;
        std::vector<Node*> images, styles;
    };
    std::vector<Skin> nodes;
    for (const SkinRecord& skin : skins)
    {
        Skin s{skin.name, {}, {}};
        for (const SkinImageRecord& image : skin.images)
            s.images.push_back(skinImageNode(b, image));
        // Ready-made nodes follow the ones built from records, so their position in the list is
        // after all of those.
        s.images.insert(s.images.end(), skin.moreImages.begin(), skin.moreImages.end());
        for (const SkinStyleRecord& style : skin.styles)
            s.styles.push_back(skinStyleNode(b, style));
        s.styles.insert(s.styles.end(), skin.moreStyles.begin(), skin.moreStyles.end());
        nodes.push_back(std::move(s));
    }
    // Captures the node lists by value, but the nodes only as pointers, so they must still exist
    // when the function is called.
    return [version, nodes](CArchive& ar)
    {
        // Versions up to 58 have no skin count in front.
        if (version > 58) ar << int32_t(nodes.size());
        for (const Skin& skin : nodes)
        {
            ar << skin.name;
            for (const Node* image : skin.images)
                DesignBuilder::writeReference(ar, image);
            // The images carry no count; a null reference ends them, and it is written even for a
            // skin without images. The styles are counted instead and have no end mark.
            DesignBuilder::writeReference(ar, nullptr);
            ar.WriteCount(uint32_t(skin.styles.size()));
            for (const Node* style : skin.styles)
                DesignBuilder::writeReference(ar, style);
        }
    };
}

std::vector<uint8_t> skinBlockBytes(int32_t version, const std::vector<SkinRecord>& skins)
{
    DesignBuilder b(version);
    const std::function<void(CArchive&)> list = skinListWriter(b, skins);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << version;
        list(ar);
        // Closing flushes what the archive has buffered, so the file is complete before Detach
        // takes its bytes.
        ar.Close();
    }
    return file.Detach();
}
} // namespace ks::test
