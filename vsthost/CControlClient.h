#pragma once
// The hosted plug-in's area on its module's panel: CControlClient_vst2, a child window in which a
// plug-in with an editor of its own opens it, and CControlClient_vst1, the Name / Value / Units table
// of the parameters of a module whose plug-in has none. CControlClient is the window base of the
// first: a node that is a real child window whose inside belongs to the plug-in (the layer never
// paints it).
//
// The plug-in hears editor calls (rectangle, open, idle, close, top, sleep) only while the panel is
// in a real window: measuring outside one answers 20 x 20 without asking, and the editor opens only
// in a child window that was made. Several plug-ins crash on editor calls without a display.
//
// GUI side only.

#include "gui/CWndOb.h"
#include "gui/Groups.h"

class CUG;
class VST_Wrapper;

/// A window node that draws nothing, takes no characters and never scrolls its content.
class CControlClient : public CNativeWnd, public CWndOb
{
public:
    void OnChar(UINT, UINT, UINT) override {}
    void Paint(CDC&) override {}
    CPoint GetScrollOffset() override { return CPoint(); }
};

/// The plug-in's editor in a child window (control id 88) of the nearest window-backed ancestor. The
/// wrapper is not owned; it outlives the panel.
class CControlClient_vst2 : public CControlClient
{
public:
    static constexpr UINT kWindowId = 88;
    /// The size measured without an editor rectangle.
    static constexpr int kDefaultSize = 20;

    /// Owned by its parent (flag 0x100).
    explicit CControlClient_vst2(VST_Wrapper* wrapper);
    /// The editor closes, then the window goes.
    ~CControlClient_vst2() override;

    void OnNotify(Notifier*, int32_t, intptr_t) override {}
    bool IsInteractive() override { return true; }
    /// The editor's rectangle (20 x 20 when the plug-in gives none, or outside a real window), stored
    /// as the measured size.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// Makes the visible child window at the node's place in the nearest window-backed ancestor, opens
    /// the node, then the editor in the window. Without that window, or while the plug-in's editor is
    /// open in another panel, nothing opens.
    void Open() override;
    /// The editor closes before the window is destroyed.
    void Close() override;

    bool IsEditorOpen() const { return editorOpen_; }

protected:
    /// The window going (with its parent too) closes the editor while the window still exists.
    void OnDestroy() override;

private:
    void closeEditor();
    /// True when the tree hangs in a window that exists.
    bool inRealWindow();

    VST_Wrapper* const wrapper_;
    bool editorOpen_ = false;
};

/// The grid of the module's listed parameters: a header row "Name", "Value", "Units", then one row per
/// parameter with its name, its list-entry widget and its units. Built once, at construction.
class CControlClient_vst1 : public CGroup
{
public:
    explicit CControlClient_vst1(CUG* module);

    bool IsInteractive() override { return true; }
    /// The window colour, then the grid's lines.
    void OnPaint(CDC& dc) override;
};
