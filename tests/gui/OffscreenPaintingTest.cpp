// Painting through the shared tile: where the tiles fall and what each may touch, what a moved drawn
// node redraws, the tile's lifetime, repainting window nodes, and that any set of partial repaints
// gives the pixels of one full repaint.

#include "GuiKit.h"

#include <random>

using namespace ks::test;

namespace
{
// Filler for the view before the partial repaints, so a pixel nobody painted again shows up
// against the picture of the full repaint.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

/// Records where each paint call puts its origin and what it may touch, and fills itself.
class RecordingNode : public CPaintObject
{
public:
    // One paint call, compared by value so that a whole run of calls can be checked against an
    // expected list, order included.
    struct Call
    {
        // The viewport origin while painting into a tile: it is added to the node's coordinates to
        // give the position in the tile bitmap.
        CPoint origin;
        // In the node's own coordinates, since GetClipBox reports logical units; adding the origin
        // gives the part of the tile touched.
        CRect clip;
        bool operator==(const Call&) const = default;
    };
    void OnPaint(CDC& dc) override
    {
        CRect clip;
        dc.GetClipBox(&clip);
        calls.push_back({dc.GetViewportOrg(), clip});
        const CRect all = GetClientRect();
        const CBrush brush(RGB(0, 128, 255));
        dc.FillRect(&all, &brush);
    }
    std::vector<Call> calls;
};

/// Draws pixels that depend on where they land (a seeded pattern, a frame and a diagonal), or the
/// window colour, always within its own rectangle.
class PatternNode : public TestNode
{
public:
    // The seed sets the pattern and the pen colour. With windowColour the area is filled by
    // FillTileWithWindowColour instead, but the frame and diagonal are still drawn.
    PatternNode(uint32_t seed, bool windowColour)
        : TestNode("pattern"), seed_(seed), windowColour_(windowColour)
    {
    }
    void OnPaint(CDC& dc) override
    {
        const CRect own = GetClientRect();
        if (windowColour_)
        {
            FillTileWithWindowColour(dc);
        }
        else
        {
            const DCPixels view = dc.GetPixelView();
            // Writing straight into the pixels bypasses the DC's clipping, so the loop keeps to
            // the clip and the node's own rectangle by itself. The value uses the node coordinates
            // x and y, not the place in the tile, so a pixel comes out the same whichever tile it
            // is painted through. Only the index adds the origin.
            const CRect area = view.clip & own;
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x)
                    view.pixels[size_t(view.origin.y + y) * size_t(view.stride) + size_t(view.origin.x + x)] =
                        (seed_ * 2654435761u) ^ uint32_t(x * 7919 + y * 104729) ^
                        uint32_t((x / 4 + y / 3) * 0x10101);
            // Reports the direct writes before drawing goes back through the DC.
            dc.PixelsChanged();
        }
        const CPen pen(PS_SOLID, 1, RGB(seed_ & 0xFF, 40, 90));
        const CPen old = dc.SelectObject(pen);
        dc.MoveTo(0, 0);
        dc.LineTo(own.right, own.bottom);
        // Right and bottom are exclusive, so the frame runs at minus one. The first corner is
        // repeated because Polyline does not close the figure.
        const POINT frame[] = {
            {0, 0}, {own.right - 1, 0}, {own.right - 1, own.bottom - 1}, {0, own.bottom - 1}, {0, 0}};
        dc.Polyline(frame, 5);
        // The pen is a local and the DC is used again after this node, so the former pen goes back
        // before the method ends.
        dc.SelectObject(old);
    }

private:
    uint32_t seed_;
    bool windowColour_;
};

class OffscreenPainting : public PanelTest
{
protected:
    // Copies a snapshot of the root into rows of exactly kWidth pixels, without stride padding and
    // without the top byte. Two pictures can then be compared with ==, and pixel (x, y) is at y *
    // kWidth + x.
    std::vector<uint32_t> picture()
    {
        const CBitmap shot = root->Snapshot();
        const BitmapPixels p = shot.GetPixels();
        std::vector<uint32_t> out(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out[size_t(y) * kWidth + size_t(x)] =
                    p.data[size_t(y) * size_t(p.stride) + size_t(x)] & 0xFFFFFF;
        return out;
    }
};
} // namespace

TEST_F(OffscreenPainting, TilesFallOnAGridOfFourPixelsAndTouchOnlyTheUpdateArea)
{
    TestNode canvas("canvas");
    auto* recorder = canvas.add(new RecordingNode(), CRect(0, 0, 400, 300));
    recorder->Open();
    CBitmap target;
    ASSERT_TRUE(target.CreateBitmap(400, 300, 1, 32));
    CDC dc;
    dc.SelectObject(target);
    // The corner (5, 3) is off the grid on purpose, and the area is large enough to need three
    // columns and two rows of tiles.
    dc.IntersectClipRect(5, 3, 300, 140);
    canvas.PaintOffscreen(dc);

    using Call = RecordingNode::Call;
    // The grid starts at the clip's corner rounded down to multiples of four: 5 gives 4 and 3
    // gives 0. Steps of 128 then put tiles at x 4, 132 and 260 and at y 0 and 128, row by row.
    // Each origin is the negated tile corner, and each clip is the tile cut to the update area:
    // the last column would reach 388 but stops at 300, the second row would reach 256 but stops
    // at 140.
    const std::vector<Call> expected = {
        {{-4, 0}, {5, 3, 132, 128}},          {{-132, 0}, {132, 3, 260, 128}},
        {{-260, 0}, {260, 3, 300, 128}},      {{-4, -128}, {5, 128, 132, 140}},
        {{-132, -128}, {132, 128, 260, 140}}, {{-260, -128}, {260, 128, 300, 140}},
    };
    EXPECT_EQ(recorder->calls, expected);

    const BitmapPixels p = target.GetPixels();
    auto at = [&](int x, int y) { return p.data[size_t(y) * size_t(p.stride) + size_t(x)] & 0xFFFFFF; };
    // A COLORREF has red in its low byte and a 32-bit bitmap pixel has blue there, so the colour
    // is converted before comparing.
    const uint32_t blue = ks::win::colorRefToPixel(RGB(0, 128, 255));
    EXPECT_EQ(at(5, 3), blue);
    EXPECT_EQ(at(299, 139), blue);
    // (131, 127) is the last pixel of the first tile and (132, 128) the first pixel of the tile
    // diagonally after it.
    EXPECT_EQ(at(131, 127), blue) << "across the tiles' seams";
    EXPECT_EQ(at(132, 128), blue);
    // One point just beyond each edge of the clip: left, top, right, bottom. They must still hold
    // the zero of the new bitmap.
    for (CPoint outside : {CPoint(4, 3), CPoint(5, 2), CPoint(300, 139), CPoint(299, 140)})
        EXPECT_EQ(at(outside.x, outside.y), 0u) << outside.x << "," << outside.y;
}

TEST_F(OffscreenPainting, AMovedDrawnNodeRedrawsItsOldAndNewPlaceOnceAndMovesItsWindows)
{
    TestNode* mover = child("mover", CRect(0, 0, 10, 10));
    mover->colour = RGB(255, 0, 0);
    auto* window = mover->add(new TestWindowNode(), CRect(2, 2, 8, 8));
    ASSERT_TRUE(window->make());
    // Painting left over from the setup is finished here, and the record cleared below, so that
    // only the move is measured.
    screen.Pump();
    CRect before, after;
    window->GetWindowRect(&before);
    panel->invalidated.clear();

    mover->SetRect(CRect(20, 0, 30, 10));
    // One rectangle bounds both places, 0 to 10 and 20 to 30, including the gap between them; two
    // separate rectangles would fail.
    EXPECT_EQ(panel->invalidated, std::vector<CRect>{CRect(0, 0, 30, 10)});
    window->GetWindowRect(&after);
    EXPECT_EQ(after, before + CPoint(20, 0));
    // The probes lie one pixel inside the node because its window covers it from offset 2 to 8 and
    // would hide the node's colour.
    EXPECT_EQ(pixel(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(pixel(21, 1), RGB(255, 0, 0));
}

TEST_F(OffscreenPainting, TheLastWindowNodeFreesTheTileAndTheNextMakesItAgain)
{
    EXPECT_NE(ks::gui::tileBitmap(), nullptr);
    // Takes the fixture's window nodes away, so the tile has no user left.
    view.reset();
    EXPECT_EQ(ks::gui::tileBitmap(), nullptr);
    {
        // Neither node has a window made for it: the objects' existence alone keeps the tile. It
        // goes when the second of them is destroyed at the end of the block.
        CWndOb first, second;
        ASSERT_NE(ks::gui::tileBitmap(), nullptr);
        EXPECT_EQ(ks::gui::GetTilePixels().width, 128);
        EXPECT_EQ(ks::gui::GetTilePixels().height, 128);
    }
    EXPECT_EQ(ks::gui::tileBitmap(), nullptr);
    CWndOb again;
    EXPECT_NE(ks::gui::tileBitmap(), nullptr);
}

TEST_F(OffscreenPainting, AWindowNodeAskedToRepaintAfterMovesRepaintsWhole)
{
    struct Case
    {
        const char* name;
        bool flag;
        // What the window node must record after being placed again, in its own coordinates.
        std::vector<CRect> paints;
    };
    const Case cases[] = {
        {"with the flag, placing it again repaints it whole", true, {CRect(0, 0, 50, 40)}},
        {"without it nothing needs painting", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* window = panel->add(new TestWindowNode(), CRect(100, 100, 150, 140));
        ASSERT_TRUE(window->make());
        window->SetFlags(CVisualOb::kRepaintAfterMove, c.flag);
        // The qualified call runs the base class's Open and skips any override.
        window->CVisualOb::Open();
        screen.Pump();
        window->paints.clear();
        // The rectangle is the one it already has, so a repaint can come only from the flag.
        window->SetRect(CRect(100, 100, 150, 140));
        screen.Pump();
        EXPECT_EQ(window->paints, c.paints);
        // Removes the node so that the next case starts with its place free.
        panel->DeleteChild(window);
    }
}

TEST_F(OffscreenPainting, PartialRepaintsThroughTilesGiveThePixelsOfOneFullRepaint)
{
    // A fixed seed makes a failing layout come back on the next run of the same build.
    std::mt19937 random(20261214);
    auto in = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto* back = panel->add(new PatternNode(1, true), CRect(0, 0, kWidth, kHeight));
    // Every node made so far can become the parent of the next one, which gives nesting of varying
    // depth.
    std::vector<TestNode*> holders{back};
    for (uint32_t i = 0; i < 14; ++i)
    {
        // Some nodes inside others, so that origins add up; sizes across several tiles.
        TestNode* parent = holders[size_t(in(0, int(holders.size()) - 1))];
        const CRect space = parent->GetClientRect();
        // The lower limit of 12 keeps the range valid in a small parent: a space of 10 would give
        // 6, below the minimum of 10.
        const int w = in(10, std::max(12, space.Width() * 2 / 3)),
                  h = in(10, std::max(12, space.Height() * 2 / 3));
        // Nodes may stick out of their parent, so clipping is tested too. In a space of 300 with w
        // = 100, x runs from -8 to 250, where half the node hangs over the right edge.
        const int x = in(-8, std::max(-8, space.Width() - w / 2)),
                  y = in(-8, std::max(-8, space.Height() - h / 2));
        holders.push_back(parent->add(new PatternNode(i + 2, false), CRect(x, y, x + w, y + h)));
    }
    back->Open();
    view->CWndOb::Invalidate();
    screen.Pump();
    const std::vector<uint32_t> full = picture();

    {
        // Paint over everything the tree would draw, so that only what is painted again is right.
        CClientDC dc(view.get());
        const CRect all(0, 0, kWidth, kHeight);
        const CBrush magenta(kMagenta);
        // Drawn directly on the window without invalidating anything, so the next pump does not
        // repair it; the check below confirms that it stayed.
        dc.FillRect(&all, &magenta);
    }
    EXPECT_EQ(pixel(200, 150), kMagenta);
    // Marks the pixels covered by some update so far. The others still hold the filler and are not
    // compared.
    std::vector<bool> repainted(full.size(), false);
    for (int step = 0; step < 40; ++step)
    {
        // Starting up to 30 pixels outside gives updates cut by the left and top edges, and sizes
        // up to 160 by 140 exceed one tile.
        const int left = in(-30, kWidth - 1), top = in(-30, kHeight - 1);
        const CRect r(left, top, left + in(1, 160), top + in(1, 140));
        view->CWndOb::InvalidateRect(r);
        screen.Pump();
        // The update may reach outside the view, so it is cut to the picture before it is used as
        // an index.
        for (int y = std::max(0, int(r.top)); y < std::min(kHeight, int(r.bottom)); ++y)
            for (int x = std::max(0, int(r.left)); x < std::min(kWidth, int(r.right)); ++x)
                repainted[size_t(y) * kWidth + size_t(x)] = true;
        const std::vector<uint32_t> now = picture();
        size_t wrong = 0;
        // Checks all areas updated so far and not just the latest, so a step that spoils an
        // earlier one is caught as well.
        for (size_t i = 0; i < now.size(); ++i)
            if (repainted[i] && now[i] != full[i]) ++wrong;
        ASSERT_EQ(wrong, 0u) << "step " << step << ", update " << r.left << "," << r.top << "," << r.right
                             << "," << r.bottom;
    }
    view->CWndOb::InvalidateRect(CRect(0, 0, kWidth, kHeight));
    screen.Pump();
    EXPECT_EQ(picture(), full);
}
