#pragma once
// CPanelBoxWnd: the panel module "Panel Group2": a frame with a caption drawn on the panel to group
// controls visually, built from the pieces of the skin image "lines" and drawn in the text style
// "panel_group".
//
// The "lines" image: W x H (its frame size) holds the four corners, each W/2 x H/2 (top-left at
// (0, 0), top-right at (W/2 + 1, 0), bottom-left at (0, H/2 + 1), bottom-right at (W/2 + 1, H/2 + 1));
// below them (rows H..H + E - 1, E = image width - W the line thickness) the horizontal strip: the
// repeated piece from x = C, W - 2C wide, the line end before the caption from x = W - C and the one
// after it from x = 0, each C wide (C = the segment count, "line_end_length"); right of them
// (columns W..W + E - 1) the vertical strip: the repeated piece from y = C, H - 2C high.
//
// The box lies behind ordinary controls (layer 1) and takes clicks only on its frame band; the
// inside lets them through to the controls in it. Without a "lines" image it stays closed and
// invisible. GUI side only.

#include "gui/CAnimBitmap.h"
#include "gui/CPaintObject.h"
#include "gui/ReferenceCounted.h"
#include "gui/GuiPin.h"

class Module_Info;

class CPanelBoxWnd : public CPaintObject, public HasGuiPins
{
public:
    static constexpr uint32_t kInitialFlags = 0xD32;
    static constexpr int kLayer = 1;
    enum : int
    {
        kText = 0,
    };

    CPanelBoxWnd();
    ~CPanelBoxWnd() override;

    /// Code 10 redraws; others as a drawn node.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// Opens when the skin has the image "lines".
    void Open() override;
    int GetLayer() override { return kLayer; }
    /// Inside the client rectangle and outside the frame band's inner edge.
    bool HitTest(CPoint point) override;
    /// The offered size, kept between 16 x 16 and 100 x 60.
    CSize Measure(int maxWidth, int maxHeight) override;
    void OnPaint(CDC& dc) override;

    CAnimBitmap* GetImage() const { return image_.get(); }

private:
    void OnTextChanged();
    /// The average character height of the style "panel_group".
    int captionHeight();

    GuiPinIn<CString> text_;
    CountedRef<CAnimBitmap> image_;
};

namespace ks::gui
{
/// The GUI factory of "Panel Group2".
CVisualOb* makePanelGroup(Module_Info* info);
} // namespace ks::gui
