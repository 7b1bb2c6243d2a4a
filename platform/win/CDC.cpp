/*
 * Draws lines, shapes, bitmap copies and icons into one 32-bit bitmap. Logical points get offset()
 * added and the result is cut to visibleArea(); then either integer loops write the words or cairo
 * draws between openCairo and closeCairo. The loops have no other bounds check, so the device area
 * must stay inside the target. Direct writes end with PixelsChanged and cairo work with a flush,
 * so both kinds can alternate on the same pixels. Pen, brush, colours, origin and clip sit in
 * state_, which SaveDC and RestoreDC copy whole; the target bitmap is outside it.
 */
#include "platform/win/CDC.h"

#include "platform/win/Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

using ks::win::colorRefToPixel;
using ks::win::pixelToColorRef;

namespace
{
CRect targetBounds(const CBitmap& target)
{
    return CRect(0, 0, target.Width(), target.Height());
}

void setSource(cairo_t* cr, COLORREF colour)
{
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

/// A cairo context on the target, clipped to `clip` (target coordinates) and translated by `offset`.
cairo_t* openCairo(const CBitmap& target, const CRect& clip, CPoint offset, bool antialias)
{
    // Null means there is nothing to draw on, so callers test for it; a context that is returned
    // must go to closeCairo.
    if (target.IsNull() || clip.IsRectEmpty()) return nullptr;
    cairo_t* cr = cairo_create(target.data()->surface);
    // Clipping comes before the translation because clip is in target coordinates, while paths
    // added later are logical.
    cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
    cairo_clip(cr);
    cairo_translate(cr, offset.x, offset.y);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    return cr;
}

void closeCairo(const CBitmap& target, cairo_t* cr)
{
    // The flush puts cairo's pending drawing into memory before the integer code reads or writes
    // the same words.
    cairo_destroy(cr);
    cairo_surface_flush(target.data()->surface);
}

const CFont& defaultFont()
{
    // Built once, at first use. The negative height asks for a character height of 12 pixels
    // rather than a cell height.
    static const CFont font = []
    {
        CFont f;
        LOGFONT lf;
        lf.lfHeight = -12;
        lf.lfPitchAndFamily = FF_SWISS;
        f.CreateFontIndirect(&lf);
        return f;
    }();
    return font;
}
} // namespace

CDC::CDC() = default;

// Cutting the area to the bitmap keeps the pixel loops inside its memory. With memory_ false,
// selecting another bitmap is refused.
CDC::CDC(const CBitmap& target, POINT deviceOrigin, const RECT& deviceArea)
    : target_(target), deviceOrigin_(deviceOrigin), deviceArea_(CRect(deviceArea) & targetBounds(target)),
      memory_(false)
{
}

CDC::~CDC() = default;

bool CDC::CreateCompatibleDC(const CDC*)
{
    target_.DeleteObject();
    deviceOrigin_ = CPoint();
    deviceArea_ = CRect();
    memory_ = true;
    state_ = State();
    saved_.clear();
    return true;
}

CPen CDC::SelectObject(const CPen& pen)
{
    return std::exchange(state_.pen, pen);
}

CBrush CDC::SelectObject(const CBrush& brush)
{
    return std::exchange(state_.brush, brush);
}

CFont CDC::SelectObject(const CFont& font)
{
    return std::exchange(state_.font, font);
}

CBitmap CDC::SelectObject(const CBitmap& bitmap)
{
    if (!memory_) return CBitmap();
    CBitmap previous = std::exchange(target_, bitmap);
    // The device area follows the new bitmap while a clip set earlier stays in force;
    // visibleArea() intersects the two, so a smaller bitmap is still respected.
    deviceArea_ = targetBounds(target_);
    return previous;
}

CFont CDC::GetCurrentFont() const
{
    return state_.font.IsNull() ? defaultFont() : state_.font;
}

COLORREF CDC::SetTextColor(COLORREF colour)
{
    return std::exchange(state_.textColour, colour & 0xFFFFFF);
}

COLORREF CDC::SetBkColor(COLORREF colour)
{
    return std::exchange(state_.bkColour, colour & 0xFFFFFF);
}

int CDC::SetBkMode(int mode)
{
    return std::exchange(state_.bkMode, mode == TRANSPARENT ? TRANSPARENT : OPAQUE);
}

UINT CDC::SetTextAlign(UINT align)
{
    return std::exchange(state_.textAlign, align);
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    // The clip is kept in target coordinates, so moving the origin does not move it.
    return std::exchange(state_.viewport, CPoint(x, y));
}

CPoint CDC::OffsetViewportOrg(int dx, int dy)
{
    return SetViewportOrg(state_.viewport.x + dx, state_.viewport.y + dy);
}

CRect CDC::visibleArea() const
{
    return state_.clip ? (*state_.clip & deviceArea_) : deviceArea_;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    const CRect wanted = CRect(left, top, right, bottom) + offset();
    // Starting from what is visible now, the clip can shrink but not grow. With an x offset of 10,
    // asking for 0 to 50 means target 10 to 60; if 0 to 40 was visible, 10 to 40 is left and
    // GetClipBox reports 0 to 30.
    state_.clip = visibleArea() & wanted;
    return regionKind();
}

int CDC::SelectClipRgn(std::nullptr_t)
{
    state_.clip.reset();
    return regionKind();
}

int CDC::GetClipBox(RECT* box) const
{
    const CRect visible = visibleArea();
    if (box) *box = visible.IsRectEmpty() ? CRect() : visible - offset();
    return regionKind();
}

bool CDC::RectVisible(const RECT* r) const
{
    return r && !((CRect(*r) + offset()) & visibleArea()).IsRectEmpty();
}

int CDC::SaveDC()
{
    saved_.push_back(state_);
    return int(saved_.size());
}

bool CDC::RestoreDC(int level)
{
    const int count = int(saved_.size());
    // Negative levels count back from the latest: with three saved, -1 gives 3 and -3 gives 1.
    // Level 0 falls below 1 and is refused.
    const int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count) return false;
    state_ = saved_[size_t(target - 1)];
    // The restored level is dropped along with those above it, so after going back to 2 the next
    // SaveDC answers 2 again.
    saved_.resize(size_t(target - 1));
    return true;
}

int CDC::GetDeviceCaps(int index) const
{
    switch (index)
    {
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    default:
        return 0;
    }
}

void CDC::fillTargetRect(CRect r, uint32_t pixel)
{
    r &= visibleArea();
    if (r.IsRectEmpty()) return;
    const BitmapPixels p = target_.GetPixels();
    for (int y = r.top; y < r.bottom; ++y)
        std::fill_n(p.data + size_t(y) * size_t(p.stride) + size_t(r.left), size_t(r.Width()), pixel);
    target_.PixelsChanged();
}

void CDC::drawLine(CPoint from, CPoint to, uint32_t pixel, const CRect& clip)
{
    // Bresenham from `from` towards `to`, stopping before `to`, in target coordinates. Coordinates
    // are kept within GDI's 28-bit range, and a line whose box misses the clip is not walked.
    auto limit = [](int32_t v) { return std::clamp<int64_t>(v, -(int64_t(1) << 27), int64_t(1) << 27); };
    const int64_t ax = limit(from.x), ay = limit(from.y), bx = limit(to.x), by = limit(to.y);
    if (clip.IsRectEmpty() || std::max(ax, bx) < clip.left || std::min(ax, bx) >= clip.right ||
        std::max(ay, by) < clip.top || std::min(ay, by) >= clip.bottom)
        return;
    const BitmapPixels p = target_.GetPixels();
    // dy is held negative, so err balances both axes. From (0, 0) to (4, 2), dx is 4, dy is -2 and
    // err starts at 2; the walk draws (0, 0), (1, 1), (2, 1) and (3, 2), then stops on (4, 2)
    // without drawing it.
    const int64_t dx = std::abs(bx - ax), dy = -std::abs(by - ay);
    const int64_t sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    int64_t err = dx + dy, x = ax, y = ay;
    while (x != bx || y != by)
    {
        // Testing each step instead of cutting the line beforehand keeps the same staircase of
        // pixels whatever the clip is.
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            p.data[size_t(y) * size_t(p.stride) + size_t(x)] = pixel;
        // Both tests use the error from before this step, so x and y can advance together in a
        // diagonal move.
        const int64_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    target_.PixelsChanged();
}

void CDC::strokeWide(const POINT* points, int count, bool closed)
{
    cairo_t* cr = openCairo(target_, visibleArea(), offset(), false);
    if (!cr) return;
    // The half pixel puts the path on pixel centres. The first point is read unchecked, so callers
    // must pass at least one.
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    if (closed) cairo_close_path(cr);
    cairo_set_line_width(cr, state_.pen.Width());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSource(cr, state_.pen.Colour());
    cairo_stroke(cr);
    closeCairo(target_, cr);
}

CPoint CDC::MoveTo(int x, int y)
{
    return std::exchange(state_.position, CPoint(x, y));
}

bool CDC::LineTo(int x, int y)
{
    // The start is taken before the position moves; the position changes even when a null pen
    // draws nothing.
    const POINT line[2] = {state_.position, {x, y}};
    state_.position = CPoint(x, y);
    return Polyline(line, 2);
}

bool CDC::Polyline(const POINT* points, int count)
{
    if (!points || count < 2) return false;
    if (target_.IsNull() || state_.pen.IsNull()) return true;
    if (state_.pen.Width() > 1)
    {
        strokeWide(points, count, false);
        return true;
    }
    const CPoint o = offset();
    const CRect clip = visibleArea();
    const uint32_t pixel = colorRefToPixel(state_.pen.Colour());
    // Each segment leaves out its end, which the next one draws as its start, so joints are drawn
    // once and just the last point is missing.
    for (int i = 1; i < count; ++i)
        drawLine(CPoint(points[i - 1]) + o, CPoint(points[i]) + o, pixel, clip);
    return true;
}

bool CDC::Polygon(const POINT* points, int count)
{
    if (!points || count < 2) return false;
    if (target_.IsNull()) return true;
    if (!state_.brush.IsNull())
    {
        if (cairo_t* cr = openCairo(target_, visibleArea(), offset(), false))
        {
            // The interior uses corners without the half pixel: a square from (0, 0) to (10, 10)
            // fills pixels 0 to 9, and a one-pixel outline drawn afterwards covers 0 to 10.
            cairo_move_to(cr, points[0].x, points[0].y);
            for (int i = 1; i < count; ++i)
                cairo_line_to(cr, points[i].x, points[i].y);
            cairo_close_path(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            setSource(cr, state_.brush.Colour());
            cairo_fill(cr);
            closeCairo(target_, cr);
        }
    }
    if (state_.pen.IsNull()) return true;
    if (state_.pen.Width() > 1)
    {
        strokeWide(points, count, true);
        return true;
    }
    std::vector<POINT> closed(points, points + count);
    // Repeating the first point closes the outline, and the end that Polyline leaves out is then a
    // pixel already drawn as the start.
    closed.push_back(points[0]);
    return Polyline(closed.data(), int(closed.size()));
}

bool CDC::Rectangle(int left, int top, int right, int bottom)
{
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    if (target_.IsNull()) return true;
    if (state_.pen.IsNull())
    {
        r.right -= 1, r.bottom -= 1;
        if (!state_.brush.IsNull()) fillTargetRect(r + offset(), colorRefToPixel(state_.brush.Colour()));
        return true;
    }
    const int w = state_.pen.Width();
    if (!state_.brush.IsNull())
    {
        CRect inside = r;
        // A wide pen is centred on the frame and drawn after the fill, so it hides the fill's
        // edge: width 5 insets the fill by 2 while the stroke reaches 3 pixels in, leaving no gap.
        inside.DeflateRect(w > 1 ? w / 2 : 1, w > 1 ? w / 2 : 1);
        fillTargetRect(inside + offset(), colorRefToPixel(state_.brush.Colour()));
    }
    if (r.IsRectEmpty()) return true;
    const POINT frame[5] = {{r.left, r.top},
                            {r.right - 1, r.top},
                            {r.right - 1, r.bottom - 1},
                            {r.left, r.bottom - 1},
                            {r.left, r.top}};
    if (w > 1)
    {
        strokeWide(frame, 4, true);
        return true;
    }
    // The closing segment ends where the frame started, so every frame pixel is drawn once.
    if (r.Width() == 1 || r.Height() == 1)
        fillTargetRect(r + offset(), colorRefToPixel(state_.pen.Colour()));
    else
        Polyline(frame, 5);
    return true;
}

void CDC::FillRect(const RECT* r, const CBrush* brush)
{
    if (!r || !brush || brush->IsNull() || target_.IsNull()) return;
    fillTargetRect(CRect(*r) + offset(), colorRefToPixel(brush->Colour()));
}

bool CDC::BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy, DWORD rop)
{
    if ((rop != SRCCOPY && rop != SRCAND) || !source || target_.IsNull() || source->target_.IsNull())
        return false;
    const CPoint dst = CPoint(x, y) + offset();
    const CPoint src = CPoint(sx, sy) + source->offset();
    CRect area = CRect(dst, CSize(width, height)) & visibleArea();
    // Only what the source bitmap holds is copied.
    area &= targetBounds(source->target_) + (dst - src);
    if (area.IsRectEmpty()) return true;
    // Added to a target pixel, this gives the source pixel. Copying source (0, 0) to target (10,
    // 10) makes it (-10, -10), and a 16-pixel source ends the area at 26 even if 32 were asked
    // for.
    const CSize shift = src - dst;

    const BitmapPixels in = source->target_.GetPixels();
    std::vector<uint32_t> copy;
    const uint32_t* from = in.data;
    int fromStride = in.stride;
    CSize fromShift = shift;
    if (source->target_.data() == target_.data())
    {
        // Overlapping parts of one bitmap: read the source before anything is written.
        copy.resize(size_t(area.Width()) * size_t(area.Height()));
        // Scrolling down by one row would otherwise copy row 0 over row 1, then the changed row 1
        // over row 2, and so on.
        for (int row = 0; row < area.Height(); ++row)
            std::copy_n(in.data + size_t(area.top + row + shift.cy) * size_t(in.stride) +
                            size_t(area.left + shift.cx),
                        size_t(area.Width()), copy.data() + size_t(row) * size_t(area.Width()));
        from = copy.data();
        fromStride = area.Width();
        // The copy begins at the area's own corner, so target row area.top must map to row 0 of
        // it.
        fromShift = CSize(-area.left, -area.top);
    }
    const bool mono = source->target_.IsMonochrome() && !target_.IsMonochrome();
    const uint32_t black = colorRefToPixel(state_.textColour), white = colorRefToPixel(state_.bkColour);
    const BitmapPixels out = target_.GetPixels();
    for (int yy = area.top; yy < area.bottom; ++yy)
    {
        const uint32_t* s =
            from + size_t(yy + fromShift.cy) * size_t(fromStride) + size_t(area.left + fromShift.cx);
        uint32_t* d = out.data + size_t(yy) * size_t(out.stride) + size_t(area.left);
        for (int xx = 0; xx < area.Width(); ++xx)
        {
            uint32_t value = s[xx] & 0xFFFFFF;
            // Zero words take the text colour, others the background colour. With the default
            // black and white, SRCAND then blackens the zero places and keeps the destination
            // elsewhere.
            if (mono) value = value ? white : black;
            d[xx] = rop == SRCCOPY ? value : (d[xx] & value);
        }
    }
    target_.PixelsChanged();
    return true;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    const CPoint p = CPoint(x, y) + offset();
    if (target_.IsNull() || !visibleArea().PtInRect(p)) return CLR_INVALID;
    const BitmapPixels pixels = target_.GetPixels();
    return pixelToColorRef(pixels.data[size_t(p.y) * size_t(pixels.stride) + size_t(p.x)]);
}

bool CDC::DrawIconEx(int x, int y, const HICON& icon, int cx, int cy, UINT, const CBrush*, UINT flags)
{
    if (!icon || !icon->surface || (flags & DI_NORMAL) != DI_NORMAL) return false;
    const int width = cairo_image_surface_get_width(icon->surface);
    const int height = cairo_image_surface_get_height(icon->surface);
    if (cx <= 0) cx = width;
    if (cy <= 0) cy = height;
    cairo_t* cr = openCairo(target_, visibleArea(), offset(), true);
    if (!cr) return true;
    // cairo_paint fills the whole clip, so the clip is first narrowed to the icon's box.
    cairo_rectangle(cr, x, y, cx, cy);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // Scaling comes before the source is set, so the surface is scaled too: a 32-pixel icon drawn
    // 16 wide gets 0.5.
    cairo_scale(cr, double(cx) / width, double(cy) / height);
    cairo_set_source_surface(cr, icon->surface, 0, 0);
    cairo_paint(cr);
    closeCairo(target_, cr);
    return true;
}

void CDC::DrawPathAntialiased(const POINT* points, int count, ARGB colour, float width)
{
    if (!points || count < 2) return;
    cairo_t* cr = openCairo(target_, visibleArea(), offset(), true);
    if (!cr) return;
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Alpha is the top byte and the colour is not premultiplied: 0x80FF0000 gives red 1.0 with
    // alpha 128 / 255, about 0.5.
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                          (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
    cairo_stroke(cr);
    closeCairo(target_, cr);
}

DCPixels CDC::GetPixelView() const
{
    if (target_.IsNull()) return {};
    const BitmapPixels p = target_.GetPixels();
    CRect clip;
    // The clip box is logical while the pointer addresses the whole target, so writers must add
    // the origin to clipped coordinates.
    GetClipBox(&clip);
    return {p.data, p.stride, p.width, p.height, offset(), clip};
}

cairo_t* CDC::AcquireCairoContext() const
{
    // Also null when the clip leaves nothing visible, so callers must check even with a target
    // selected.
    return openCairo(target_, visibleArea(), offset(), true);
}

void CDC::ReleaseCairoContext(cairo_t* cr) const
{
    if (cr) closeCairo(target_, cr);
}
