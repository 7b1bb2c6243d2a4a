#pragma once
// CWndOb: a node that is at the same time a real child window. A class derives from a window class
// (CWnd or a control) and from CWndOb; GetWnd answers the window part of the same object. The node
// keeps the window's place, z-order, focus, capture and invalidation in step with the tree, and the
// window that received a message hands it to the tree through the Route... operations (points in the
// window's client coordinates). Every window operation is skipped while the window does not exist;
// the node then answers its client rectangle from its own rectangle.
//
// Names shared with CWnd: OnKeyDown, OnKeyUp and OnChar have CWnd's arguments too, so an override in a
// class derived from both replaces both (CWnd's message handler and the tree's); such a class
// overrides WindowProc instead. SetFocus, SetCapture, Invalidate, InvalidateRect, GetClientRect and
// GetParent exist on both sides: call them qualified (CWndOb::SetFocus) on such a class.
//
// The shared tile: one 128 x 128 32-bit bitmap serves the off-screen painting of every window of the
// process (CVisualOb::PaintOffscreen). It is made with the first CWndOb and freed with the last; it is
// written only inside a paint, one tile at a time. Its rows are stored top-down; drawing code reaches
// its pixels through the device context's pixel view (or GetTilePixels).
//
// GUI side only.

#include "gui/CVisualOb.h"
#include "platform/win/CWnd.h"

class CWndOb : public CVisualOb
{
public:
    /// No document object; takes a reference to the shared tile (making it for the first node).
    CWndOb();
    /// Lets go of the tile (the last node frees it).
    ~CWndOb() override;

    /// The window part of this object, or null when the object has none.
    CWnd* GetWnd();

    /// (0, 0): a scrolling window answers its offset.
    CPoint GetScrollOffset() override;
    /// From the window's client corner on the screen, less the scroll offset; never asks the parent.
    CPoint LocalToScreen(int x, int y) override;
    /// The window capture, and this node becomes the capture object.
    void SetCapture() override;
    void Invalidate(bool erase = true) override;
    /// The window paints itself.
    void Paint(CDC&) override {}
    void OnBroughtToFront() override;
    void OnSentToBack() override;
    /// The tree's focus, then the window focus.
    void SetFocus() override;
    /// Moves the window by the delta, keeping its size and z-order.
    void OnParentMoved(CPoint delta) override;
    /// Closes the subtree, then destroys the window (the object lives on).
    void Close() override;
    /// `r` is the client area in the parent's content coordinates; the window is placed there (its
    /// frame outside), and with kRepaintAfterMove repainted whole.
    void SetRect(const CRect& r) override;
    CRect GetClientRect() override;
    /// While open: that part of the window (moved by the scroll offset) is painted again, not erased.
    void InvalidateRect(CRect r) override;
    /// How far the content just scrolled (asked by drags); (0, 0).
    virtual CPoint GetScrollPosition();

    // Routing of the window's messages.
    /// The deepest node under the point gets the press, in its own coordinates.
    void RouteLButtonDown(UINT flags, int x, int y);
    /// The capture object, else the node under the point, gets the move (the point taken as client
    /// point plus the scroll offset).
    void RouteMouseMove(UINT flags, int x, int y);
    /// The capture object, else the node under the point, gets the release.
    void RouteLButtonUp(UINT flags, int x, int y);
    /// The capture object gets a release at (0, 0).
    void RouteCaptureLost();
    /// A wheel turn at the client point: the node under it, else its nearest ancestor within this
    /// window, that takes it (OnWheel); else, while a run of the wheel turns a control of this window
    /// (platform/sys/UserGesture.h), that control, wherever the pointer is. False when none did, or when
    /// the node lies in a window of its own below this one (which has the wheel over it first) and no run
    /// keeps to a control here.
    bool RouteWheel(UINT flags, int delta, int x, int y);
    /// The focus object's key handler, or this node's own when there is no focus object.
    void RouteKeyDown(UINT key, UINT repeat, UINT flags);
    void RouteKeyUp(UINT key, UINT repeat, UINT flags);
    /// The node under the client point asks for the focus and becomes the menu target (or its first
    /// ancestor that handles its own menu); it and its ancestors add entries; the menu opens at the
    /// screen point over GetHostWnd.
    void RouteContextMenu(CWnd* window, int screenX, int screenY, int clientX, int clientY);
    /// A window's context-menu request at a screen point: ignored while a node holds the capture;
    /// else the client point becomes the mouse point and RouteContextMenu runs.
    void RouteContextMenuRequest(CPoint screenPoint);
    /// The window's tool hit test: the node under the point when it has a tool tip (its own tool,
    /// id -2, text asked for later), else -1.
    INT_PTR HitTestToolTip(int x, int y, TOOLINFO* info);
    /// Hands a mouse message of a wrapped control to the window's tool-tip filter.
    void RelayToolTipMessage(UINT message, WPARAM wParam, LPARAM lParam);
    /// TTN_NEEDTEXT to this node's window: the hint of the node under the cursor when it has a tool
    /// tip (the tool-tip control then wraps at 128 pixels), an empty text otherwise; false when the
    /// cursor is outside the client area. The text lives in one process-wide string until the next
    /// answer.
    bool AnswerToolTipText(NMTTDISPINFO* info);

protected:
    /// The window, when it exists.
    CWnd* window();

private:
    /// The capture object, else the node under the client point.
    CVisualOb* captureOrHit(int x, int y);
};

/// Fills the part of the tile a tile paint may touch (the context's clip box) with the system window
/// colour: the background of containers that draw none of their own.
void FillTileWithWindowColour(CDC& dc);

namespace ks::gui
{
constexpr int kTileSize = 128;
/// The shared tile, or null while no window-backed node lives.
const CBitmap* tileBitmap();
/// Its pixels (top-down rows); empty while there is no tile.
BitmapPixels GetTilePixels();
} // namespace ks::gui
