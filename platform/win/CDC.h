#pragma once
// CDC: the device context every back end draws through, over a 32-bit bitmap (cairo RGB24 words
// 0x00RRGGBB).
//
// A context draws either into a target that a window back end gives it (with the window's place on
// that target and the part of it the window may touch), or, as a memory context, into the bitmap
// selected into it. Logical point (x, y) lands on target pixel (x, y) + device origin + viewport
// origin. Clipping is one rectangle: the device area intersected with what IntersectClipRect asks;
// SelectClipRgn(nullptr) gives the device area back.
//
// One-pixel pens, line ends, rectangle frames and fills are the layer's own integer code and follow
// GDI's rules (a line does not draw its last point; a rectangle's right and bottom edges lie outside
// it), so frames and grid lines land on exact pixels. Cairo draws text, wide pens, polygon interiors,
// icons and the anti-aliased path. Text is UTF-16; the text extent's height is ascent + descent of the
// selected font.
//
// GUI side only; a context belongs to the code that made it. Selected objects are held by the
// context, so a pen, brush, font or bitmap stays valid while selected.

#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiObjects.h"

#include <cstddef>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

/// A context's pixels for code that writes them directly: logical pixel (x, y) is
/// pixels[(origin.y + y) * stride + origin.x + x]; only pixels inside `clip` (logical) may be written.
struct DCPixels
{
    uint32_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    CPoint origin;
    CRect clip;
};

class CDC
{
public:
    /// A memory context with no bitmap selected (draws nothing until one is).
    CDC();
    /// A context over `target` for a window back end: logical (0, 0) at `deviceOrigin` of the target,
    /// never drawing outside `deviceArea` (target coordinates).
    CDC(const CBitmap& target, POINT deviceOrigin, const RECT& deviceArea);
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    /// Makes this a fresh memory context (the argument is only the class library's shape).
    bool CreateCompatibleDC(const CDC* dc);

    // Selected objects: each returns the one it replaces, to be selected back.
    CPen SelectObject(const CPen& pen);
    CBrush SelectObject(const CBrush& brush);
    CFont SelectObject(const CFont& font);
    /// Memory contexts only: the bitmap becomes the target, with the whole bitmap as device area.
    CBitmap SelectObject(const CBitmap& bitmap);
    const CPen& GetCurrentPen() const { return state_.pen; }
    const CBrush& GetCurrentBrush() const { return state_.brush; }
    /// The selected font, or the default font (12-pixel sans-serif) of a fresh context.
    CFont GetCurrentFont() const;
    const CBitmap& GetTarget() const { return target_; }

    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return state_.textColour; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return state_.bkColour; }
    int SetBkMode(int mode);
    int GetBkMode() const { return state_.bkMode; }
    UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const { return state_.textAlign; }

    CPoint SetViewportOrg(int x, int y);
    CPoint OffsetViewportOrg(int dx, int dy);
    CPoint GetViewportOrg() const { return state_.viewport; }

    /// The clip operations answer NULLREGION when nothing is left visible, else SIMPLEREGION.
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(const RECT& r) { return IntersectClipRect(r.left, r.top, r.right, r.bottom); }
    int SelectClipRgn(std::nullptr_t);
    /// The visible area in logical coordinates (empty when nothing is visible).
    int GetClipBox(RECT* box) const;
    bool RectVisible(const RECT* r) const;

    /// Saves pens, brush, font, colours, modes, alignment, origin, clip and current position; answers
    /// the new save level (from 1).
    int SaveDC();
    /// Back to save level `level`, or `-n` for the n-th latest; false when there is no such level.
    bool RestoreDC(int level);

    /// BITSPIXEL 32, PLANES 1, LOGPIXELSX/Y 96, HORZRES/VERTRES the screen metrics.
    int GetDeviceCaps(int index) const;

    CPoint MoveTo(int x, int y);
    CPoint GetCurrentPosition() const { return state_.position; }
    /// A line from the current position to (x, y), its last point not drawn; (x, y) becomes current.
    bool LineTo(int x, int y);
    /// Lines through the points; the last point is not drawn.
    bool Polyline(const POINT* points, int count);
    /// The closed outline in the pen and its inside (alternate rule) in the brush.
    bool Polygon(const POINT* points, int count);
    /// Frame in the pen, inside in the brush; covers left..right-1 x top..bottom-1 (with the null pen
    /// one pixel less each way, as GDI does).
    bool Rectangle(int left, int top, int right, int bottom);
    bool Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    /// Fills left..right-1 x top..bottom-1 with the brush.
    void FillRect(const RECT* r, const CBrush* brush);
    /// SRCCOPY or SRCAND of w x h pixels from `source` at (sx, sy); false for another operation or
    /// when either context has no target. A monochrome source gives black as this context's text
    /// colour and white as its background colour.
    bool BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy, DWORD rop);
    /// CLR_INVALID outside the clip box.
    COLORREF GetPixel(int x, int y) const;

    /// Text at (x, y) placed by the text alignment (left/right/centre; top/bottom/baseline), its box
    /// filled with the background colour in OPAQUE mode. ETO_OPAQUE fills `rect` with the background
    /// colour first; ETO_CLIPPED keeps the text inside `rect`. TA_UPDATECP is not used.
    bool ExtTextOut(int x, int y, UINT options, const RECT* rect, const CString& text);
    bool TextOut(int x, int y, const CString& text) { return ExtTextOut(x, y, 0, nullptr, text); }
    /// Text in a rectangle: DT_SINGLELINE (with DT_VCENTER or DT_BOTTOM), else lines broken at line
    /// feeds and, with DT_WORDBREAK, between words so that each line fits the width (a word wider than
    /// the rectangle stands alone on its line); DT_CENTER, DT_RIGHT; clipped to the rectangle unless
    /// DT_NOCLIP; DT_CALCRECT only sets the rectangle's right and bottom to what the text needs.
    /// Answers the height of the text. The text alignment is not used.
    int DrawText(const CString& text, RECT* rect, UINT format);
    /// Width of the text and height ascent + descent, in the selected font.
    CSize GetTextExtentPoint32(const CString& text) const;
    bool GetTextMetrics(TEXTMETRIC* metrics) const;
    /// The text greyed (the system's grey text colour) with its top-left at (x, y), clipped to width x
    /// height when both are above 0. The brush is not used.
    bool GrayString(const CBrush* brush, const CString& text, int x, int y, int width, int height);
    /// The icon with its transparency, scaled to cx x cy (0 takes its own size). DI_NORMAL only.
    bool DrawIconEx(int x, int y, const HICON& icon, int cx, int cy, UINT step, const CBrush* brush,
                    UINT flags);
    /// An anti-aliased stroke through the points in an ARGB colour, `width` pixels wide with round
    /// joins and flat ends (what GDI+ draws for a path with anti-aliased smoothing). A point (x, y)
    /// means the centre of pixel (x, y).
    void DrawPathAntialiased(const POINT* points, int count, ARGB colour, float width);

    /// The target's pixels with this context's origin and clip box; call PixelsChanged after writing.
    DCPixels GetPixelView() const;
    void PixelsChanged() const { target_.PixelsChanged(); }
    /// A cairo context on the target with the logical origin and the clip box set, for module
    /// libraries that draw with cairo; give it back with ReleaseCairoContext. Null without target.
    cairo_t* AcquireCairoContext() const;
    void ReleaseCairoContext(cairo_t* cr) const;

private:
    struct State
    {
        CPen pen{PS_SOLID, 1, RGB(0, 0, 0)};
        CBrush brush{RGB(255, 255, 255)};
        CFont font;
        COLORREF textColour = RGB(0, 0, 0);
        COLORREF bkColour = RGB(255, 255, 255);
        int bkMode = OPAQUE;
        UINT textAlign = TA_LEFT | TA_TOP;
        CPoint viewport;
        CPoint position;
        std::optional<CRect> clip; // target coordinates
    };

    CPoint offset() const { return deviceOrigin_ + state_.viewport; }
    CRect visibleArea() const;
    int regionKind() const { return visibleArea().IsRectEmpty() ? NULLREGION : SIMPLEREGION; }
    void fillTargetRect(CRect r, uint32_t pixel);
    void drawLine(CPoint from, CPoint to, uint32_t pixel, const CRect& clip);
    void strokeWide(const POINT* points, int count, bool closed);
    void drawTextAt(int left, int top, const CString& text, const CRect* clipRect);

    CBitmap target_;
    CPoint deviceOrigin_;
    CRect deviceArea_;
    bool memory_ = true;
    State state_;
    std::vector<State> saved_;
};
