#pragma once
// MultiLine: a drawn polyline on a panel (a connecting line), behind every other object (layer 0).
//
// It is drawn anti-aliased and slightly transparent (alpha 143) when anti-aliased paths are
// available, else with a plain pen; while selected it is twice as wide and opaque. It is hit only
// near its segments, within half of its width plus 2 (at least 1 pixel). Its points are kept in its
// own coordinates: FitToPoints (on Open) sizes the object to their bounding box with a margin of 3
// pixels left and right and 7 above and below. GUI side only.

#include "gui/CPaintObject.h"
#include "platform/afx/Collections.h"
#include "platform/win/Gdi.h"

namespace ks::gui
{
/// A vector of the plane.
struct Vec2
{
    double x = 0;
    double y = 0;
};
/// v projected onto w: the projection, the perpendicular rest and their lengths. A w of length 0
/// gives no projection and v as the rest.
struct Projection
{
    Vec2 along;
    Vec2 rest;
    double alongLength = 0;
    double restLength = 0;
};
Projection Project(Vec2 v, Vec2 w);

/// Whether polylines draw through the anti-aliased path (on by default; the plain pen otherwise).
bool antialiasedLinesAvailable();
void setAntialiasedLinesAvailable(bool on);
} // namespace ks::gui

class MultiLine : public CPaintObject
{
public:
    static constexpr int kMarginX = 3;
    static constexpr int kMarginY = 7;
    static constexpr int kAlpha = 143;

    /// No points, width 1, owned.
    MultiLine();
    /// Redraws the place where it was.
    ~MultiLine() override;

    /// Clears the points and sets the first one.
    void SetStartPoint(int x, int y);
    void AddPoint(int x, int y);
    /// With at least one point: the rectangle becomes the points' bounding box grown by the margins
    /// (moved by the old rectangle's corner), and the points become relative to it.
    void FitToPoints();
    /// FitToPoints, then the drawn object's opening.
    void Open() override;
    int GetLayer() override { return 0; }
    /// Inside the client rectangle and near a segment (tolerance width + 2).
    bool HitTest(CPoint point) override;
    /// Nothing below 2 points.
    void OnPaint(CDC& dc) override;

    /// (px, py) within t = tolerance / 2 (at least 1) of the segment's box and of its line.
    static bool PointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int tolerance);
    /// The distance from the point to the infinite line through p1 and p2 (to p1 when they are the
    /// same point).
    static double DistanceToLine(CPoint p1, CPoint p2, CPoint point);

    void SetColour(COLORREF colour) { colour_ = colour; }
    COLORREF GetColour() const { return colour_; }
    void SetWidth(int width) { width_ = width; }
    int GetWidth() const { return width_; }
    const CArray<CPoint, CPoint&>& GetPoints() const { return points_; }

private:
    CArray<CPoint, CPoint&> points_;
    COLORREF colour_ = RGB(0, 0, 0);
    int width_ = 1;
};
