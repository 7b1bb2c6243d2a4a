#pragma once
// Pieces for the tests of panels, groups and hosts: a drawn node of a fixed measured size, a module
// fake whose panel part is one such node (memory canvases to paint into: PixelCanvas of the skins' kit).

#include "GuiKit.h"
#include "skins/SkinKit.h"

#include "document/CUG.h"
#include "gui/CKestruneViewBase.h"

#include <string>

namespace ks::test
{
/// A drawn container that measures `size` (clamped to the maxima it is offered) and logs its
/// measuring ("name measure w,h").
class SizedNode : public TestNode
{
public:
    SizedNode(std::string name, CSize size, EventLog* log = nullptr, COLORREF colour = CLR_INVALID,
              int layer = kDefaultLayer, CUG* docObject = nullptr)
        : TestNode(std::move(name), log, colour, layer, docObject), size(size)
    {
    }
    CSize Measure(int maxWidth, int maxHeight) override
    {
        measures.push_back(CSize(maxWidth, maxHeight));
        return StoreMeasuredSize(size.cx, size.cy, maxWidth, maxHeight, 0, 0);
    }
    CSize GetPreferredSize() override { return size; }
    CSize size;
    /// The maxima of every Measure call.
    std::vector<CSize> measures;
};

/// A module whose panel part is a SizedNode named after it, attached to the module.
class PanelPartModule : public CUG
{
public:
    explicit PanelPartModule(std::string name, CSize size = CSize(30, 20), CRect panelRect = CRect())
        : name(std::move(name)), size(size), panelRect(panelRect)
    {
    }
    void CreateVisual(void* view, void*) override
    {
        ++made;
        auto* node = new SizedNode(name, size, nullptr, CLR_INVALID, CVisualOb::kDefaultLayer, this);
        node->SetRect(panelRect);
        Attach(node);
        static_cast<CVisualOb*>(view)->AddOwnedChild(node);
    }
    CRect GetRect(int32_t kind) override { return kind == ks::kViewPanel ? panelRect : CRect(); }
    void SetRect(int32_t kind, const RECT& r) override
    {
        if (kind == ks::kViewPanel) panelRect = r;
    }
    std::string name;
    CSize size;
    CRect panelRect;
    int made = 0;
};

/// The names of a container node's children, front-most first ("a b c").
inline std::string names(CVisualOb& parent)
{
    std::string out;
    std::unique_ptr<it_visual_ob> it(parent.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (auto* node = dynamic_cast<TestNode*>(it->CurrentItem()))
            out += (out.empty() ? "" : " ") + node->name;
    return out;
}

/// A bare editor view in panel mode (no window), to hang a panel under.
class PanelModeRoot : public CKestruneViewBase
{
public:
    PanelModeRoot() { SetViewMode(kPanelViewMode); }
    ~PanelModeRoot() override { ReleaseChildren(); }
};
} // namespace ks::test
