#pragma once
// CAnimBitmap: a skin image with its animation description: the image type, the frame size (frames
// are stacked vertically: frame k covers rows k x frameHeight to (k + 1) x frameHeight - 1), the
// padding around a frame inside the control, a slider's handle rectangle and range, the mouse
// response, a bar graph's segment count and the transparent pixel used when the image is loaded.
//
// The description comes from a text file beside the image (the image path with ".txt") or from the
// design together with the image. Every image a skin caches is a CAnimBitmap; it is shared by counted
// references (the skin's cache holds one for the skin's life, each widget showing it its own) and
// deleted with the last. Filled once, then read-only. GUI side only.

#include "gui/CSkinBitmap.h"
#include "gui/ReferenceCounted.h"
#include "platform/afx/CRect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ks::gui
{
/// The description values, with the defaults of an image that has no description.
struct AnimDescription
{
    // type
    static constexpr int32_t kSlider = 0;
    static constexpr int32_t kKnob = 1; // also a plain animation
    static constexpr int32_t kButton = 2;
    static constexpr int32_t kBarGraph = 3;
    // mode: the keys "orientation", "tiled" and "mouse_response" share it
    static constexpr int32_t kNone = -1; // display only
    static constexpr int32_t kVertical = 0;
    static constexpr int32_t kHorizontal = 1;
    static constexpr int32_t kClick = 2;
    static constexpr int32_t kRotary = 3;
    static constexpr int32_t kStep = 4;

    int32_t segmentCount = 5;
    int32_t mode = kNone;
    int32_t rangeSecond = 50;
    int32_t rangeFirst = 0;
    CRect handleRect{0, 0, 10, 10};
    int32_t frameWidth = 10;
    int32_t frameHeight = 10;
    /// Index of the last frame; -1 until a file load or a design sets it.
    int32_t lastFrame = -1;
    int32_t type = kKnob;
    int32_t padLeft = 0;
    int32_t padRight = 0;
    int32_t padTop = 0;
    int32_t padBottom = 0;
};

/// What a description file says beyond the values: the transparent pixel and whether the frame size
/// was given.
struct DescriptionExtras
{
    CPoint transparentPixel{-1, -1};
    bool frameSizeSet = false;
};

/// Applies the lines of a description file (key, then values; see gui/SkinFiles.h for the tokens).
void applyDescriptionLines(const std::vector<CString>& lines, AnimDescription& description,
                           DescriptionExtras& extras);
} // namespace ks::gui

class CAnimBitmap : public CSkinBitmap, public ReferenceCounted
{
    DECLARE_SERIAL(CAnimBitmap)

public:
    CAnimBitmap() = default;
    CAnimBitmap(const CString& name, int32_t kind) : CSkinBitmap(name, kind) {}

    /// Reads the description file beside `path`, then loads the image (CSkinBitmap::Load with the
    /// transparent pixel). True on FAILURE (the description values read stay). Without a frame size
    /// the whole image is one frame; with one, lastFrame = image height / frameHeight - 1 (0 when
    /// frameHeight is below 1).
    bool LoadFromFile(const std::string& path);

    /// The CSkinBitmap form, then segmentCount, mode, rangeSecond, rangeFirst, the handle rectangle,
    /// the frame size, lastFrame and type, and from version 95061 the padding (left, right, top,
    /// bottom). Load only.
    void Serialize(CArchive& ar) override;

    const ks::gui::AnimDescription& GetDescription() const { return description_; }
    void SetDescription(const ks::gui::AnimDescription& description) { description_ = description; }

    /// (rangeFirst, rangeSecond).
    CPoint GetHandleRange() const { return CPoint(description_.rangeFirst, description_.rangeSecond); }
    /// The natural size of a control showing the image: the frame with its padding.
    CSize GetPaddedFrameSize() const;
    /// Where the frame's top-left corner lies inside the control.
    CPoint GetPaddingOffset() const { return CPoint(description_.padLeft, description_.padTop); }

private:
    ks::gui::AnimDescription description_;
};
