#pragma once
// Owner-drawn hosts: the visuals of modules that draw themselves in code (envelope editor, spectrum,
// keyboards, console, sequencers, wave-shape editors, external module GUIs).
//
// Such a module mixes in hasOwnerDrawn, an interface of paint and input callbacks, and asks it to
// create the visual that stands for it on a panel: CMyOwnerDrawn, a real child window (what panel
// controls use), or CMyOwnerDrawn2, a windowless drawn object (external module GUIs). The host
// forwards painting, mouse and keys to its owner, with points in the host's own coordinates and the
// drawing origin at its top-left corner.
//
// An owner may have several hosts (one per view showing it); each is attached to the owner's
// notifier: code 28 redraws every host, code 8 (the owner goes away) has each host deleted by its
// parent. A host never calls an owner that has gone. GUI side only.

#include "gui/CPaintObject.h"
#include "gui/CWndOb.h"

#include <vector>

class IContextMenuBuilder;

class hasOwnerDrawn
{
public:
    /// Code of the owner's notifier that redraws every host.
    static constexpr int32_t kRedrawHosts = 28;

    /// `notifier` is the owning module's (hosts attach to it; may be null); `useWindow` asks for
    /// window hosts.
    explicit hasOwnerDrawn(Notifier* notifier = nullptr, bool useWindow = false)
        : notifier_(notifier), useWindow_(useWindow)
    {
    }
    /// The hosts that outlive the owner call it no more.
    virtual ~hasOwnerDrawn();
    hasOwnerDrawn(const hasOwnerDrawn&) = delete;
    hasOwnerDrawn& operator=(const hasOwnerDrawn&) = delete;

    /// Makes a host (a window when asked for) with the parent's kKeepWidth/kKeepHeight (either gives
    /// both), adds it to the parent as an owned child with kRepaintAfterMove, attaches it to the
    /// owner's notifier, then OnVisualCreated. Answers the host.
    virtual CVisualOb* CreateVisual(CVisualOb* parent, void* pinMap);
    virtual void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) {}
    virtual void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) {}
    virtual void OnMouseMove(CVisualOb* host, UINT flags, int x, int y) {}
    virtual void OnKeyDown(CVisualOb* host, UINT key, UINT repeat, UINT flags) {}
    virtual void OnKeyUp(CVisualOb* host, UINT key, UINT repeat, UINT flags) {}
    virtual void OnPaint(CVisualOb* host, CDC& dc) {}
    virtual void AddContextMenuItems(CVisualOb* host, IContextMenuBuilder& builder, int x, int y) {}
    virtual void OnOpen(CVisualOb* host) {}
    virtual void OnClose(CVisualOb* host) {}
    virtual void OnVisualCreated(CVisualOb* host) {}
    /// 100 x 100.
    virtual CSize GetPreferredSize() { return CSize(100, 100); }
    /// Kept for the order of the callbacks; answers a fixed tag.
    virtual const void* ReservedEntry();
    /// A menu command chosen from a menu a host opened (ShowEnumPopupMenu); true when the owner took
    /// it, false (the default) passes it on as every node's command.
    virtual bool OnMenuCommand(CVisualOb* host, int id) { return false; }

    Notifier* GetOwnerNotifier() const { return notifier_; }
    /// The hosts alive.
    std::vector<CVisualOb*> Hosts() const;
    void SetUseWindow(bool on) { useWindow_ = on; }
    bool UsesWindow() const { return useWindow_; }

private:
    friend class OwnerDrawnLink;
    Notifier* notifier_; // not owned
    bool useWindow_;
    /// The hosts alive (they remove themselves).
    std::vector<class OwnerDrawnLink*> hosts_;
};

/// What both hosts share: the link to the owner.
class OwnerDrawnLink
{
public:
    explicit OwnerDrawnLink(hasOwnerDrawn* owner);
    virtual ~OwnerDrawnLink();
    OwnerDrawnLink(const OwnerDrawnLink&) = delete;
    OwnerDrawnLink& operator=(const OwnerDrawnLink&) = delete;
    /// The owner, null once it has gone.
    hasOwnerDrawn* GetDrawingOwner() const { return owner_; }
    void ForgetOwner() { owner_ = nullptr; }
    /// Takes this host out of the owner's hosts and forgets the owner (a host going away).
    void LeaveOwner();

protected:
    /// In each dimension the smaller of the maximum and the owner's preferred size, at least 1.
    CSize ownerSize(int maxWidth, int maxHeight) const;
    /// The owner's notifier going away (8): the owner is forgotten and the parent deletes `host`;
    /// 28: `host` redraws through `redraw`. True when the code was one of these.
    bool handleOwnerNotify(CVisualOb& host, Notifier* notifier, int32_t code, void (*redraw)(CVisualOb&));

private:
    hasOwnerDrawn* owner_; // not owned
};

/// A host that is a child window of the nearest window-backed ancestor's window.
class CMyOwnerDrawn : public CWnd, public CWndOb, public OwnerDrawnLink
{
public:
    static constexpr UINT kControlId = 11;
    static constexpr uint32_t kHostFlags = 0x2810;

    explicit CMyOwnerDrawn(hasOwnerDrawn* owner);
    ~CMyOwnerDrawn() override;

    /// Creates the window (arrow cursor, black brush, child, visible, clipping siblings, id 11) at
    /// GetRectInHostWindow, opens the node, then the owner's OnOpen.
    void Open() override;
    /// The owner's OnClose, then the window goes.
    void Close() override;
    /// 28 repaints the window; 8 from the owner's notifier has the parent delete the host.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    bool IsInteractive() override { return true; }
    CSize Measure(int maxWidth, int maxHeight) override;
    /// The owner's key callback, then the keyboard grabber (both the window's and the tree's).
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    /// The owner's OnMenuCommand; what it does not take goes on as every node's command.
    void OnContextMenuCommand(int id, int x, int y) override;

protected:
    /// Mouse and keys to the owner; the mouse going from the window while it holds a drag (a release
    /// it never saw) ends the drag as a release where the pointer was last.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CPoint lastMouse_; // the window's client point of the last press or move
};

/// A windowless host drawn into its parent.
class CMyOwnerDrawn2 : public CPaintObject, public OwnerDrawnLink
{
public:
    explicit CMyOwnerDrawn2(hasOwnerDrawn* owner);

    /// Opens, then the owner's OnOpen.
    void Open() override;
    /// The owner's OnClose, then closes.
    void Close() override;
    /// 28 redraws; 8 from the owner's notifier has the parent delete the host.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    bool IsInteractive() override { return true; }
    CSize Measure(int maxWidth, int maxHeight) override;
    void OnPaint(CDC& dc) override;
    /// The owner, then the drawn object's press rule.
    void DoLButtonDown(UINT flags, int x, int y) override;
    /// The owner, then the release rule.
    void DoLButtonUp(UINT flags, int x, int y) override;
    /// The owner only.
    void DoMouseMove(UINT flags, int x, int y) override;
    /// The owner, then the keyboard grabber; each once.
    void DoKeyDown(UINT key, UINT repeat, UINT flags) override;
    void DoKeyUp(UINT key, UINT repeat, UINT flags) override;
    /// The owner's OnMenuCommand; what it does not take goes on as every node's command.
    void OnContextMenuCommand(int id, int x, int y) override;
};
