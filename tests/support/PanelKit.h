#pragma once
// Visual trees for GUI tests: a window-backed editor view that turns window messages into calls on
// the tree as the plug-in's panel view does, and a drawn container node that logs what reaches it.
// Tests drive them with the in-memory screen's injected input (platform/win/MemoryScreen.h), under
// the GUI context.

#include "gui/CPaintObject.h"
#include "gui/ContextMenuBuilder.h"
#include "shell/CKestruneViewVST.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ks::test
{
using EventLog = std::vector<std::string>;

/// The plug-in's panel view as a test makes it: a child window of `host` at the view's rectangle.
class TestPanelView : public CKestruneViewVST
{
public:
    explicit TestPanelView(CWnd* host) { SetHostWindow(host); }

    /// A `width` x `height` view made, given `rootChild` (added as owned) and opened.
    static std::unique_ptr<TestPanelView> Make(CWnd* host, int width, int height, CVisualOb* rootChild);
};

/// A drawn container with a list of children, a layer, a fill colour (CLR_INVALID: draws nothing)
/// and a log ("name event a,b") of the input and menu calls it gets. Hooks let a test add menu
/// entries or react to a press.
class TestNode : public CPaintObject
{
public:
    explicit TestNode(std::string name = "node", EventLog* log = nullptr, COLORREF colour = CLR_INVALID,
                      int layer = kDefaultLayer, CUG* docObject = nullptr);
    ~TestNode() override { ReleaseChildren(); }

    /// Adds `child` at `rect` (owned) and answers it.
    template <class T> T* add(T* child, const CRect& rect)
    {
        child->SetRect(rect);
        AddOwnedChild(child);
        return child;
    }
    /// The children, front-most first.
    std::vector<CVisualOb*> children();

    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(list_); }
    int GetLayer() override { return layer; }
    CString GetHint() override { return hint.IsEmpty() ? CPaintObject::GetHint() : hint; }
    int GetGridSize() override { return grid; }
    CSize GetPreferredSize() override { return preferred; }
    void OnPaint(CDC& dc) override;
    void InvalidateRect(CRect r) override;
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    void DoMouseMove(UINT flags, int x, int y) override;
    void DoLButtonDblClk(UINT flags, int x, int y) override;
    void DoKeyDown(UINT key, UINT repeat, UINT flags) override;
    void DoKeyUp(UINT key, UINT repeat, UINT flags) override;
    void DoChar(UINT character, UINT repeat, UINT flags) override;
    void OnKillFocus() override;
    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;

    std::string name;
    EventLog* log;
    COLORREF colour;
    int layer;
    int grid = 1;
    CSize preferred{10, 10};
    CString hint;
    /// Every InvalidateRect this node received (its own coordinates).
    std::vector<CRect> invalidated;
    /// Called by AddContextMenuItems before the request goes on to the parent.
    std::function<void(IContextMenuBuilder&, int, int)> menuItems;
    /// Called on a press, after it is logged and before the default handling.
    std::function<void(int, int)> onPress;

private:
    void note(const std::string& event, int a, int b);

    CList<CVisualOb*, CVisualOb*> list_;
};
/// The first node of class T at or below `node`, depth first.
template <class T> T* findVisual(CVisualOb* node)
{
    if (auto* found = dynamic_cast<T*>(node)) return found;
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (T* found = findVisual<T>(it->CurrentItem())) return found;
    return nullptr;
}
} // namespace ks::test
