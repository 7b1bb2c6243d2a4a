#pragma once
// Skins for tests, made by the project's own writers: skin folders on disk ("global.txt", image
// descriptions, PNG images through WritePngFile, BMP images and their "_mask.bmp" masks through
// BmpWriter), PNG streams of every colour type for the decoder, and the skin list a design carries
// (written through a DesignBuilder so that it shares the design's archive).
//
// Use:
//     TempFolder temp;
//     SkinFolders skins(temp.path());
//     skins.text("default", "global.txt", "FONT_CATEGORY Control_Label\nfont-size 14\n");
//     skins.png("default", "knob_med.png", colourImage(40, 400, [](int x, int y) { return 0x00FF0000u; }));
//     skins.text("default", "knob_med.txt", "type knob\nframe_size 40 40\n");
//     manager.SetSkinsFolder(skins.root());
//
//     DesignBuilder b;
//     SkinRecord blue{u"blue", {SkinImageRecord{u"knob", 0, colourImage(...)}}, {SkinStyleRecord{...}}};
//     header.skinList = skinListWriter(b, {blue});
//     b.writeDesign(root, infos, header);

#include "gui/CAnimBitmap.h"
#include "gui/SkinPng.h"
#include "platform/afx/CString.h"
#include "support/DesignBuilder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CArchive;

namespace ks::test
{
/// A colour image (words 0xTTRRGGBB: T 0 opaque .. 255 transparent) of `pixel (x, y)`.
ks::gui::SkinPixels colourImage(int width, int height, const std::function<uint32_t(int, int)>& pixel);
/// A coverage image of `value (x, y)`.
ks::gui::SkinPixels coverageImage(int width, int height, const std::function<uint8_t(int, int)>& value);

/// Skin folders under `root` (one folder per skin; the pseudo-skin "global" is `root` itself). Each
/// writer makes the folder and answers the file's path; a file that cannot be written fails the test.
class SkinFolders
{
public:
    explicit SkinFolders(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    std::string folder(const std::string& skin) const;

    /// A text file ("global.txt", a description) with exactly these bytes.
    std::string text(const std::string& skin, const std::string& file, const std::string& bytes) const;
    /// A PNG file of `image` (coverage images as grey, colour images with alpha).
    std::string png(const std::string& skin, const std::string& file, const ks::gui::SkinPixels& image) const;
    /// A BMP file of `rgb` (0x00RRGGBB, rows from the top) at `bits` per pixel; also a mask
    /// ("_mask.bmp": black opaque, white transparent).
    std::string bmp(const std::string& skin, const std::string& file, int width, int height,
                    const std::vector<uint32_t>& rgb, int bits = 24) const;

private:
    std::string root_;
};

/// A PNG stream written by libpng directly, for the decoder's colour types: `rows` are the file's own
/// samples (palette indices, grey, grey and alpha, RGB, RGBA) at `bitDepth`, rows from the top.
struct PngSpec
{
    int width = 1;
    int height = 1;
    int colourType = 0; // PNG_COLOR_TYPE_...
    int bitDepth = 8;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint32_t> palette{};     // 0x00RRGGBB
    std::vector<uint8_t> transparency{}; // tRNS: alphas of palette entries
    bool interlaced = false;
};
std::vector<uint8_t> pngStream(const PngSpec& shape);

// ---- A design's skin list ---------------------------------------------------------------------------

/// One image of a stored skin: a CAnimBitmap record.
struct SkinImageRecord
{
    CString name;
    int32_t kind = 0;
    ks::gui::SkinPixels image;
    ks::gui::AnimDescription description;
    /// Stored width and height (default: the image's).
    std::optional<int32_t> storedWidth, storedHeight;
    /// The count written: of raw pixels before 94961 (default: width x height), of PNG bytes after
    /// (default: the stream's size).
    std::optional<int32_t> storedCount;
    /// Designs from 94961: the stream written (default: WritePngStream of the image).
    std::optional<std::vector<uint8_t>> pngBytes;
};

/// One stored text style: a SkinFontInfo record.
struct SkinStyleRecord
{
    CString name;
    CString family{u"Arial"};
    int32_t size = 12;
    int32_t colour = 0;
    int32_t background = -1;
    int32_t flags = 1;
};

struct SkinRecord
{
    CString name;
    std::vector<SkinImageRecord> images;
    std::vector<SkinStyleRecord> styles;
    /// Objects written after the skin's own images and styles (made by skinImageNode and
    /// skinStyleNode): one node named by two skins is one object stored once and referred to again.
    std::vector<DesignBuilder::Node*> moreImages{};
    std::vector<DesignBuilder::Node*> moreStyles{};
};

/// The record of an image or a style as a node of `builder` (written at its version).
DesignBuilder::Node* skinImageNode(DesignBuilder& builder, const SkinImageRecord& image);
DesignBuilder::Node* skinStyleNode(DesignBuilder& builder, const SkinStyleRecord& style);

/// The skin list of a design header at `builder`'s version (DesignHeaderSpec::skinList): the count
/// (after version 58; before, exactly one skin), then each skin's name, images up to a null object, and
/// styles as a counted list. The writer uses nodes of `builder`, which must outlive it.
std::function<void(CArchive&)> skinListWriter(DesignBuilder& builder, const std::vector<SkinRecord>& skins);

/// A skin list alone behind its version (int32), as the skin_block fuzz target reads it.
std::vector<uint8_t> skinBlockBytes(int32_t version, const std::vector<SkinRecord>& skins);
} // namespace ks::test
