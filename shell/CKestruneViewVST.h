#pragma once
// CKestruneViewVST: the plug-in's panel view, the window the editor places in the host's window.
// It is the root of the editor's tree: the main container builds its panel into it, and its message
// map turns the window's messages into calls on the tree: painting through the tiles (always true
// colour), left button down, up and mouse moves, the wheel over a control that takes it (elsewhere
// it goes on to the windows around), key down, key up and characters (a keyboard grabber
// other than the view first, else the view's key handler, which gives them to the focus object),
// context menus (none while a node holds the capture) and the commands that come back from them,
// and tool tips (the hint of the node under the cursor, wrapped at 128 pixels). Every message passes
// the tool-tip relay first. GUI side only.

#include "gui/CKestruneViewBase.h"

class CKestruneViewVST : public CWnd, public CKestruneViewBase
{
public:
    /// View mode 128, no host window yet, built without a scrolling window.
    CKestruneViewVST();
    /// Closes the view, deletes the owned root child, then destroys the window.
    ~CKestruneViewVST() override;

    /// The window the view's window is made in (the editor's root in the host's window).
    void SetHostWindow(CWnd* host) { host_ = host; }
    CWnd* GetHostWindow() const { return host_; }

    int GetViewMode() override { return kPanelViewMode; }
    /// CreatePanelWindow.
    void Open() override { CreatePanelWindow(); }
    /// The root child takes the rectangle, then the window moves.
    void SetRect(const CRect& r) override;
    /// The root child's preferred size (the view's own default without one).
    CSize GetPreferredSize() override;

    /// Creates the window in the host window (child, visible, clipping its children; no class style,
    /// the arrow cursor, no brush) at the view's size, measures the root child within it and gives it
    /// the view's rectangle, opens the tree and shows the window. False when the window cannot be made.
    bool CreatePanelWindow();

    /// Closes the view (its window goes, the GUI-pin map empties) and deletes the panel it showed.
    void ClosePanel();

    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* host_ = nullptr;
};
