#pragma once
// Rectangles, points and sizes of the class library, in 32-bit device units.
//
// RECT, POINT and SIZE are the plain records stored in designs and passed across interfaces; CRect,
// CPoint and CSize add the class library's arithmetic. A rectangle is half-open: it holds the points
// with left <= x < right and top <= y < bottom, and is empty when it has no width or no height.
// Plain values, any thread, no allocation.

#include <algorithm>
#include <cstdint>

struct POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

struct SIZE
{
    int32_t cx = 0;
    int32_t cy = 0;
};

struct RECT
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CSize : public SIZE
{
public:
    constexpr CSize() = default;
    constexpr CSize(int32_t x, int32_t y) : SIZE{x, y} {}
    constexpr CSize(SIZE s) : SIZE(s) {}

    constexpr CSize operator+(SIZE s) const { return {cx + s.cx, cy + s.cy}; }
    constexpr CSize operator-(SIZE s) const { return {cx - s.cx, cy - s.cy}; }
    constexpr CSize operator-() const { return {-cx, -cy}; }
    constexpr CSize& operator+=(SIZE s)
    {
        cx += s.cx, cy += s.cy;
        return *this;
    }
    constexpr CSize& operator-=(SIZE s)
    {
        cx -= s.cx, cy -= s.cy;
        return *this;
    }
};

class CPoint : public POINT
{
public:
    constexpr CPoint() = default;
    constexpr CPoint(int32_t px, int32_t py) : POINT{px, py} {}
    constexpr CPoint(POINT p) : POINT(p) {}
    constexpr explicit CPoint(SIZE s) : POINT{s.cx, s.cy} {}

    constexpr void Offset(int32_t dx, int32_t dy) { x += dx, y += dy; }
    constexpr void Offset(POINT p) { Offset(p.x, p.y); }
    constexpr void Offset(SIZE s) { Offset(s.cx, s.cy); }
    constexpr void SetPoint(int32_t px, int32_t py) { x = px, y = py; }

    constexpr CPoint operator+(SIZE s) const { return {x + s.cx, y + s.cy}; }
    constexpr CPoint operator+(POINT p) const { return {x + p.x, y + p.y}; }
    constexpr CPoint operator-(SIZE s) const { return {x - s.cx, y - s.cy}; }
    /// The difference of two points is a size.
    constexpr CSize operator-(POINT p) const { return {x - p.x, y - p.y}; }
    constexpr CPoint operator-() const { return {-x, -y}; }
    constexpr CPoint& operator+=(SIZE s)
    {
        Offset(s);
        return *this;
    }
    constexpr CPoint& operator+=(POINT p)
    {
        Offset(p);
        return *this;
    }
    constexpr CPoint& operator-=(SIZE s)
    {
        Offset(-s.cx, -s.cy);
        return *this;
    }
    constexpr CPoint& operator-=(POINT p)
    {
        Offset(-p.x, -p.y);
        return *this;
    }
};

class CRect : public RECT
{
public:
    constexpr CRect() = default;
    constexpr CRect(int32_t l, int32_t t, int32_t r, int32_t b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    constexpr CRect(POINT topLeft, SIZE size)
        : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy}
    {
    }
    constexpr CRect(POINT topLeft, POINT bottomRight)
        : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}
    {
    }

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr CSize Size() const { return {Width(), Height()}; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }
    /// Rounds towards zero, as the class library does.
    constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    /// No width or no height (a rectangle with right < left is empty too).
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    /// All four coordinates are zero.
    constexpr bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    constexpr bool PtInRect(POINT p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }

    constexpr void SetRect(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        left = l, top = t, right = r, bottom = b;
    }
    constexpr void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    constexpr void CopyRect(const RECT& r) { *static_cast<RECT*>(this) = r; }
    constexpr void OffsetRect(int32_t dx, int32_t dy) { left += dx, right += dx, top += dy, bottom += dy; }
    constexpr void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    constexpr void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    constexpr void MoveToXY(int32_t x, int32_t y) { OffsetRect(x - left, y - top); }
    constexpr void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }
    constexpr void InflateRect(int32_t dx, int32_t dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    constexpr void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    constexpr void InflateRect(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        left -= l, top -= t, right += r, bottom += b;
    }
    constexpr void DeflateRect(int32_t dx, int32_t dy) { InflateRect(-dx, -dy); }
    constexpr void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
    constexpr void DeflateRect(int32_t l, int32_t t, int32_t r, int32_t b) { InflateRect(-l, -t, -r, -b); }
    /// Swaps the sides so that left <= right and top <= bottom.
    constexpr void NormalizeRect()
    {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }

    /// The common part of a and b; an empty result is stored as the null rectangle and gives false.
    constexpr bool IntersectRect(const RECT& a, const RECT& b)
    {
        const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty())
        {
            SetRectEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    /// The smallest rectangle holding a and b; empty inputs take no part. False when both are empty
    /// (the result is then the null rectangle).
    constexpr bool UnionRect(const RECT& a, const RECT& b)
    {
        const bool aEmpty = CRect(a).IsRectEmpty(), bEmpty = CRect(b).IsRectEmpty();
        if (aEmpty && bEmpty)
        {
            SetRectEmpty();
            return false;
        }
        if (aEmpty)
            *this = b;
        else if (bEmpty)
            *this = a;
        else
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        return true;
    }

    constexpr CRect operator+(POINT p) const
    {
        CRect r(*this);
        r.OffsetRect(p);
        return r;
    }
    constexpr CRect operator+(SIZE s) const
    {
        CRect r(*this);
        r.OffsetRect(s);
        return r;
    }
    constexpr CRect operator-(POINT p) const
    {
        CRect r(*this);
        r.OffsetRect(-p.x, -p.y);
        return r;
    }
    constexpr CRect operator-(SIZE s) const
    {
        CRect r(*this);
        r.OffsetRect(-s.cx, -s.cy);
        return r;
    }
    constexpr CRect& operator+=(POINT p)
    {
        OffsetRect(p);
        return *this;
    }
    constexpr CRect& operator+=(SIZE s)
    {
        OffsetRect(s);
        return *this;
    }
    constexpr CRect& operator-=(POINT p)
    {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    constexpr CRect& operator-=(SIZE s)
    {
        OffsetRect(-s.cx, -s.cy);
        return *this;
    }
    constexpr CRect operator&(const RECT& r) const
    {
        CRect out;
        out.IntersectRect(*this, r);
        return out;
    }
    constexpr CRect operator|(const RECT& r) const
    {
        CRect out;
        out.UnionRect(*this, r);
        return out;
    }
    constexpr CRect& operator&=(const RECT& r)
    {
        IntersectRect(CRect(*this), r);
        return *this;
    }
    constexpr CRect& operator|=(const RECT& r)
    {
        UnionRect(CRect(*this), r);
        return *this;
    }
};

inline constexpr bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline constexpr bool operator==(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}
inline constexpr bool operator==(const SIZE& a, const SIZE& b)
{
    return a.cx == b.cx && a.cy == b.cy;
}
