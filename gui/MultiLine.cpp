/*
 * Lays out, hit-tests and paints a line through a list of points. Points are gathered in the
 * caller's coordinates; opening the object fits its rectangle around them and makes them relative
 * to its corner, the form in which hit testing and painting read them. Nearness to a segment comes
 * from splitting a vector into a part along the segment and a perpendicular rest. One flag, shared
 * by all lines, picks the way of drawing.
 */
#include "gui/MultiLine.h"

#include "platform/win/CDC.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
bool gAntialiased = true;
} // namespace

ks::gui::Projection ks::gui::Project(Vec2 v, Vec2 w)
{
    Projection p;
    const double ww = w.x * w.x + w.y * w.y;
    // A w of length 0 would mean dividing by zero, so k stays 0. For v = (3, 4) and w = (10, 0), k
    // is 0.3: along (3, 0), rest (0, 4).
    const double k = ww > 0 ? (v.x * w.x + v.y * w.y) / ww : 0.0;
    p.along = {k * w.x, k * w.y};
    p.rest = {v.x - p.along.x, v.y - p.along.y};
    p.alongLength = std::hypot(p.along.x, p.along.y);
    p.restLength = std::hypot(p.rest.x, p.rest.y);
    return p;
}

bool ks::gui::antialiasedLinesAvailable()
{
    return gAntialiased;
}

void ks::gui::setAntialiasedLinesAvailable(bool on)
{
    gAntialiased = on;
}

MultiLine::MultiLine()
{
    SetFlags(kOwned, true);
}

MultiLine::~MultiLine()
{
    Invalidate();
}

void MultiLine::SetStartPoint(int x, int y)
{
    points_.RemoveAll();
    AddPoint(x, y);
}

void MultiLine::AddPoint(int x, int y)
{
    CPoint p(x, y);
    points_.Add(p);
}

void MultiLine::FitToPoints()
{
    if (points_.IsEmpty()) return;
    CRect box(points_[0], points_[0]);
    for (const CPoint& p : points_)
    {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    box.InflateRect(kMarginX, kMarginY);
    // Runs after the inflation, so the points keep the margins: (10, 20) and (50, 20) give the box
    // (7, 13)-(53, 27) and become (3, 7) and (43, 7). A further fit then finds a box at (0, 0) and
    // shifts nothing.
    for (CPoint& p : points_)
        p -= box.TopLeft();
    SetRect(box + rect_.TopLeft());
}

void MultiLine::Open()
{
    FitToPoints();
    CPaintObject::Open();
}

double MultiLine::DistanceToLine(CPoint p1, CPoint p2, CPoint point)
{
    const ks::gui::Vec2 v{double(point.x - p1.x), double(point.y - p1.y)};
    const ks::gui::Vec2 w{double(p2.x - p1.x), double(p2.y - p1.y)};
    return ks::gui::Project(v, w).restLength;
}

bool MultiLine::PointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int tolerance)
{
    const int t = std::max(1, tolerance / 2);
    // The distance below is to the infinite line, so these box checks are what rejects points
    // beyond the segment's ends.
    if (px < std::min(x1, x2) - t || px > std::max(x1, x2) + t) return false;
    if (py < std::min(y1, y2) - t || py > std::max(y1, y2) + t) return false;
    const double d = DistanceToLine(CPoint(x1, y1), CPoint(x2, y2), CPoint(px, py));
    return -t <= d && d <= t;
}

bool MultiLine::HitTest(CPoint point)
{
    if (!GetClientRect().PtInRect(point)) return false;
    for (int i = 0; i + 1 < points_.GetSize(); ++i)
    {
        const CPoint a = points_[i], b = points_[i + 1];
        if (PointNearSegment(a.x, a.y, b.x, b.y, point.x, point.y, width_ + 2)) return true;
    }
    return false;
}

void MultiLine::OnPaint(CDC& dc)
{
    const int n = points_.GetSize();
    if (n < 2) return;
    const bool selected = IsSelected();
    const int w = selected ? 2 * width_ : width_;
    if (ks::gui::antialiasedLinesAvailable())
    {
        // The path runs from the last point back to the first.
        std::vector<POINT> path;
        for (int i = n - 1; i >= 0; --i)
            path.push_back(points_[i]);
        const int alpha = selected ? 255 : kAlpha;
        dc.DrawPathAntialiased(path.data(), int(path.size()),
                               MakeARGB(alpha, GetRValue(colour_), GetGValue(colour_), GetBValue(colour_)),
                               float(w));
        return;
    }
    const CPen pen(PS_SOLID, w, colour_);
    const CPen old = dc.SelectObject(pen);
    dc.MoveTo(points_[n - 1].x, points_[n - 1].y);
    for (int i = n - 2; i >= 0; --i)
        dc.LineTo(points_[i].x, points_[i].y);
    dc.SelectObject(old);
}
