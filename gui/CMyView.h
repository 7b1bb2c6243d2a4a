#pragma once
// Panel views: the drawn containers that show a container module's panel.
//
// CMyView_base is the general panel behind every panel and nested panel group: it keeps a list of
// child visuals, listens to its container document object and keeps the children in step with the
// container's modules (7 re-create a module's visuals in place, 17 create them, 18 delete them,
// 20 re-open everything after a skin change), lays the children out when it opens, and answers the
// panel's grid (8 with the document's snap option, else 1) and focus rule (a focus request ends here).
//
// CMyView is the root panel of a container in the plug-in's editor: it draws the skin image
// "background" (tiled or copied once, as the image's description says) or, without one, the window
// colour and a notice; it measures its children without limit and offers "About..." when the
// design has an about text.
//
// Children are held by plain pointers: those flagged owned are deleted with the panel, the others by
// whoever made them. The container is not owned; a panel detaches from it when either goes away.
// GUI side only.

#include "gui/CPaintObject.h"
#include "gui/ReferenceCounted.h"
#include "platform/afx/Collections.h"

#include <cstdint>

class CAnimBitmap;
class CContainer;

namespace ks::gui
{
/// The notice a panel without background image shows.
inline constexpr char16_t kPanelNotice[] = u"Version 1.1 beta. Use with caution.";
/// Size a panel measures its children within and answers for itself.
inline constexpr int kUnlimited = 20000;
inline constexpr int kPanelSize = 6000;
} // namespace ks::gui

class CMyView_base : public CPaintObject
{
public:
    /// Container notifications the panel follows.
    static constexpr int32_t kChildChanged = 7;
    static constexpr int32_t kChildAdded = 17;
    static constexpr int32_t kChildRemoved = 18;
    static constexpr int32_t kSkinChanged = 20;

    /// Attaches to the container's notifier when there is a container.
    explicit CMyView_base(CContainer* container);
    /// Detaches from the container; deletes the owned children and lets go of the others.
    ~CMyView_base() override;

    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// 8 when the document's snap option is on, else 1.
    int GetGridSize() override;
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
    /// The child takes the focus when it can, else this panel; the request goes no further up.
    void RequestFocusFor(CVisualOb* child, bool on) override;
    void OnChildMouseUp(CVisualOb*) override {}
    /// LayoutChildren, then the drawn object's opening.
    void Open() override;

    /// Each child, last to first, measured: an empty rectangle takes the size measured without limit
    /// at its top-left corner; another keeps a larger width only with kKeepWidth (a larger height only
    /// with kKeepHeight) and never a smaller one.
    void LayoutChildren();

    CContainer* GetContainer() const { return container_; }

protected:
    /// Creates the visuals of a module of the container (code 17).
    void createVisualsOf(CUG* module);
    /// The first child showing the document object, or null.
    CVisualOb* findChildShowing(const void* docObject);

    CContainer* container_ = nullptr; // not owned
    CList<CVisualOb*, CVisualOb*> children_{10};
};

class CMyView : public CMyView_base
{
public:
    static constexpr uint32_t kViewFlags = 0x10990;

    /// No background yet; flags kViewFlags.
    explicit CMyView(CContainer* container);
    /// Lets go of the background image.
    ~CMyView() override;

    /// 13: the point is the container's new view origin for this view's mode; 20: the background is
    /// loaded again before the panel re-opens its children.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// The container's skin on a panel view (mode 128), else the parent's.
    SkinInfo* GetSkin() override;
    bool IsInteractive() override { return true; }
    /// LoadBackground, then the panel's opening.
    void Open() override;
    /// Measures every child within kUnlimited; answers kPanelSize both ways.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// The parent's entries, then "About..." (kAboutCommand, group 200, this view its target, so
    /// that it comes back here whichever node the menu was opened on) when the about text is not
    /// empty.
    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override;
    /// kAboutCommand shows the document's about box over the nearest window.
    void OnContextMenuCommand(int id, int x, int y) override;
    /// The background (tiled or once) or the window colour and the notice; nothing while closed.
    void OnPaint(CDC& dc) override;

    /// On a panel view: the skin's "background" image replaces the one in use when it is another; an
    /// image with an empty frame counts as none.
    void LoadBackground();
    CAnimBitmap* GetBackground() const { return background_.get(); }

private:
    CountedRef<CAnimBitmap> background_;
};
