#pragma once
// CKestruneViewBase: the editor's view as a node, the root of one editor's tree. It shows one root
// child (the panel its container builds), answers the view mode (256 in the base, 128 in the
// plug-in's panel view), and holds the handlers its window class calls for each window message:
// painting through the tiles, the commands that come back from context menus, keys and characters
// (keyboard grabber first, else the focus object). Context menus and tool-tip texts are CWndOb's.
//
// A window class derives from CWnd and from this class and maps its messages: left button down, up
// and mouse move to RouteLButtonDown, RouteLButtonUp and RouteMouseMove, the rest to the View...
// handlers below. The owned root child is deleted with the view. GUI side only.

#include "gui/CWndOb.h"

#include <cstdint>
#include <map>

class HasGuiPins;

namespace ks::gui
{
/// The GUI pins of the modules shown on a view, by module handle (not owned).
using GuiPinMap = std::map<int32_t, HasGuiPins*>;
} // namespace ks::gui

class CKestruneViewBase : public CWndOb
{
public:
    static constexpr int kPanelViewMode = 128;
    static constexpr int kStructureViewMode = 256;

    CKestruneViewBase() = default;
    /// Deletes the owned root child and lets go of another; the container shown (the document
    /// object) no longer counts this view as open.
    ~CKestruneViewBase() override;

    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(rootChild_); }
    int GetViewMode() override { return viewMode_; }
    /// The view's own window.
    CWnd* GetHostWnd() override { return GetWnd(); }
    /// The skin "default" of the process's skin manager.
    SkinInfo* GetSkin() override;
    /// Closes the windows and the tree (CWndOb::Close), then empties the GUI-pin map.
    void Close() override;

    void SetViewMode(int mode) { viewMode_ = mode; }
    CVisualOb* GetRootChild() const { return rootChild_; }
    /// The GUI pins of every module the view's panels show.
    ks::gui::GuiPinMap& GetGuiPinMap() { return guiPins_; }

    /// Whether a window command is one the view hands to the tree (the ids of its message map).
    static bool IsViewCommand(UINT id);

    // The handlers of the view's window messages.
    /// The tree painted into the paint context's clip through the shared tile.
    void ViewPaint(CDC& dc);
    /// To the keyboard grabber when there is one and it is not the view; else to the focus object
    /// when there is one and it is not the view; else to the view.
    void ViewKeyDown(UINT key, UINT repeat, UINT flags);
    void ViewKeyUp(UINT key, UINT repeat, UINT flags);
    void ViewChar(UINT character, UINT repeat, UINT flags);
    /// A chosen menu command, given back to the node that added its entry (numbered entries by their
    /// place, others by id, else the menu target) with the point of the request in the menu target's
    /// coordinates; then the menu target is cleared. A command whose node has gone away since the
    /// menu opened (menu target or entry target deleted) is dropped.
    void ViewCommand(UINT id);

private:
    /// The keyboard grabber when there is one and it is not the view, else the focus object, else the
    /// view.
    CVisualOb* keyTarget();

    CVisualOb* rootChild_ = nullptr;
    ks::gui::GuiPinMap guiPins_;
    int viewMode_ = kStructureViewMode;
};
