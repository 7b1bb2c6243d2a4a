#pragma once
// ScrollDecorator: a window node that shows one child larger than itself and scrolls it with the
// window's own scroll bars, the mouse wheel (120 a notch; over a knob or slider the control turns
// instead, but a run of notches that began scrolling scrolls on whatever passes under the pointer) and
// the bars' keys. It makes its own child
// window in the nearest enclosing window, paints its child through the tiles with the scroll offset
// applied and passes presses, releases, moves and keys on to the tree with points corrected by the
// offset. The space bar stops the engine of the decorator's document when it runs and restarts it
// otherwise.
//
// How large the content is depends on the size mode (2 after construction): negative, the child's
// measured size; 1, the decorator's own size (nothing to scroll); any other, the extent of the
// child's children. In size mode 3 the decorator measures as its child, up to 1000 x 1000 plus the
// bars that then show; in the others as the bars alone.
//
// Automatic scrolling while dragging (a timer that scrolls by a line while the mouse is within 10
// pixels of an edge) is here but never started. GUI side only.

#include "gui/CWndOb.h"

class ScrollDecorator : public CWnd, public CWndOb
{
public:
    static constexpr int kLineStep = 10;
    static constexpr int kAutoScrollTimer = 1;
    /// The largest size mode 3 measures to.
    static constexpr int kDefaultViewSize = 1000;

    /// Size mode 2, offset (0, 0), both bars shown, no automatic scrolling.
    ScrollDecorator();
    /// Closes, deletes the owned child, then destroys the window.
    ~ScrollDecorator() override;

    CPoint GetScrollOffset() override { return offset_; }
    it_visual_ob* CreateChildIterator() override;
    /// Creates the window in the nearest enclosing window, opens the child, sets the bars, shows.
    void Open() override;
    /// The child takes its measured size at (0, 0), the window moves, the bars follow.
    void SetRect(const CRect& r) override;
    CSize Measure(int maxWidth, int maxHeight) override;
    /// ApplyAutoScroll.
    CPoint GetScrollPosition() override { return ApplyAutoScroll(); }

    void SetSizeMode(int mode) { sizeMode_ = mode; }
    int GetSizeMode() const { return sizeMode_; }
    CVisualOb* GetChild() const { return child_; }
    /// The decorator's area less the bars shown.
    CRect GetVisibleArea() const { return visible_; }
    /// SB_HORZ or SB_VERT.
    bool IsBarShown(int bar) const { return bar == SB_HORZ ? horzShown_ : vertShown_; }

    /// Decides which bars show, the visible area and each bar's range (overflow o: 0 to o + o/4,
    /// page o/4), then keeps the offset.
    void UpdateScrollBars();
    /// Moves the content to the offset: the bars' positions, the window's contents scrolled, the
    /// child told (code 13).
    void SetScrollOffset(int x, int y);
    /// A bar's scroll code (SB_HORZ or SB_VERT): a line is 10 pixels, a page what the bar's page
    /// leaves; nothing for a bar that is not shown. Positions stay within 0 and the bar's limit.
    void Scroll(int bar, UINT code, int thumbPosition);
    /// A wheel turn: one notch (120) scrolls 120 pixels, the sign reversed, never to the last
    /// position the vertical bar allows.
    void Wheel(int delta);
    /// While automatic scrolling is pending: a line in each direction set, the flag cleared; the
    /// movement (old offset less new), else (0, 0).
    CPoint ApplyAutoScroll();
    /// The timer's step: the directions from the last mouse position; when one is set the drag in
    /// progress is moved again.
    void AutoScrollStep();

    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    /// The first node from the one under the point up that takes mouse input.
    CVisualOb* interactiveAt(int x, int y);

    CVisualOb* child_ = nullptr;
    int sizeMode_ = 2;
    CRect visible_;
    bool autoScrollPending_ = false;
    CPoint lastMouse_;
    CPoint offset_;
    bool horzShown_ = true;
    bool vertShown_ = true;
    CPoint autoDirection_{-1, -1};
};
