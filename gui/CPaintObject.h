#pragma once
// CPaintObject: a windowless node, drawn by its parent into the parent's device context: groups,
// frames, labels, skinned bitmaps, lines and the panel views themselves are such nodes.
//
// It keeps a copy of its rectangle as drawn (taken by SetRect and Open), so that closing and moving
// redraw the place it really covered: a move redraws the old and the new place in one request, and
// window-backed descendants follow it. Input reaches it through the Do... operations, which widgets
// override; by default a press asks for the focus (or is a double click), a release ends the
// capture, a move drags the selection, keys go to the keyboard grabber and Tab or Enter move the
// focus. GUI side only.

#include "gui/CVisualOb.h"

class CPaintObject : public CVisualOb
{
public:
    explicit CPaintObject(CUG* docObject = nullptr) : CVisualOb(docObject) {}

    /// Codes 9 and 36 with kRedrawOnSelection: redraws when the selection the data announces differs
    /// from the state before the notification.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override { DoKeyDown(key, repeat, flags); }
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override { DoKeyUp(key, repeat, flags); }
    void OnChar(UINT character, UINT repeat, UINT flags) override { DoChar(character, repeat, flags); }
    void OnLButtonDown(UINT flags, int x, int y) override { DoLButtonDown(flags, x, y); }
    void OnLButtonUp(UINT flags, int x, int y) override { DoLButtonUp(flags, x, y); }
    void OnMouseMove(UINT flags, int x, int y) override { DoMouseMove(flags, x, y); }
    void OnLButtonDblClk(UINT flags, int x, int y) override { DoLButtonDblClk(flags, x, y); }
    /// The parent redraws the drawn rectangle.
    void Invalidate(bool erase = true) override;
    /// OnPaint, then the children over it.
    void Paint(CDC& dc) override;
    void BringToFront() override;
    void SendToBack() override;
    /// When a window-backed node had the focus, the window focus comes back to this node's window
    /// first, so that keys reach the tree again.
    void SetFocus() override;
    void SetSelected(bool on) override;
    void Close() override;
    void Open() override;
    /// Stores the rectangle, moves window-backed descendants by the move, and has the parent redraw
    /// the old and the new place at once.
    void SetRect(const CRect& r) override;
    /// (0, 0, width, height).
    CRect GetClientRect() override;
    /// Moved into the parent's coordinates and passed up, while open.
    void InvalidateRect(CRect r) override;

    virtual void DoKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void DoKeyUp(UINT key, UINT repeat, UINT flags);
    /// Tab order (HandleTabKeys).
    virtual void DoChar(UINT character, UINT repeat, UINT flags);
    /// Draws the node itself; nothing by default.
    virtual void OnPaint(CDC& dc);
    virtual void DoLButtonDown(UINT flags, int x, int y);
    virtual void DoLButtonUp(UINT flags, int x, int y);
    virtual void DoMouseMove(UINT flags, int x, int y);
    virtual void DoLButtonDblClk(UINT flags, int x, int y);

    const CRect& GetDrawnRect() const { return drawn_; }

private:
    CRect drawn_;
};
