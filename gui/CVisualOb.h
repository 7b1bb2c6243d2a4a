#pragma once
// CVisualOb: a node of an editor's retained tree of visual objects, the base of everything shown on
// the panel.
//
// A node has a rectangle in its parent's content coordinates, a flag word, a parent, a tab index and
// the document object (module) it shows. Children are held by container subclasses (a list, one
// slot, or none) and reached only through CreateChildIterator; the first child is the front-most and
// the order stays sorted by layer (GetLayer, higher in front). The base implements what every node
// shares: child order, hit testing, coordinate conversion, mouse and key routing, focus, capture,
// keyboard grabbing, tab order, selection and dragging, context-menu routing and tool-tip hits.
//
// Each tree keeps its own input state at its root (normally the editor's view): the focus object,
// the capture object, the keyboard grabber, the menu target, the mouse point and the time of the last
// single press. Two editors open at once therefore never share focus, capture or keys. The pointers
// never dangle: a node that is deleted, or whose subtree leaves the tree, is cleared from them. A node
// deleted while still in its parent's list is unlinked from it. A root that joins another tree gives
// up its own state. A node holding the capture that goes away ends the window capture too.
//
// Ownership: a node does not own its children; containers delete the children flagged owned (0x100)
// with themselves (ReleaseChildren) and whoever made the others deletes them. The document object is
// not owned; whoever creates the node attaches it to the object's Notifier.
//
// GUI side only (the thread holding the GUI context); nothing is locked.

#include "engine/Notifier.h"
#include "gui/VisualIterators.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"
#include "platform/win/WindowTypes.h"

#include <cstdint>
#include <memory>

class CUG;
class CDC;
class CWnd;
class CWndOb;
class CKestruneViewBase;
class CKestruneDocBase;
class CMyView_base;
class IContextMenuBuilder;
class SkinInfo;

namespace ks::gui
{
/// What one tree keeps at its root (see the header). Plain pointers into the tree.
struct TreeState
{
    CVisualOb* focus = nullptr;
    CVisualOb* capture = nullptr;
    CVisualOb* keyboardGrabber = nullptr;
    CVisualOb* menuTarget = nullptr;
    /// Where a drag measures from (set by widgets on a press, in the pressed node's coordinates) and
    /// where a context menu was asked for (set by the view, in its client coordinates).
    CPoint mousePoint;
    /// The layer's millisecond clock at the last single press; none before the first press.
    bool hasLastPress = false;
    DWORD lastPressTime = 0;
};

/// Presses less than this many milliseconds after the last single press are double clicks.
constexpr DWORD kDoubleClickTime = 200;
/// Menu command ids with a meaning in the tree.
constexpr int kFirstNumberedCommand = 41301;
constexpr int kLastNumberedCommand = 41800;
constexpr int kAboutCommand = 34923;
/// The k-th entry of a list menu (ShowEnumPopupMenu) has the id kListMenuBase + k (k from 1).
constexpr int kListMenuBase = 34927;
/// Commands every node passes to its parent.
constexpr int kFirstParentCommand = 35300;
constexpr int kLastParentCommand = 38300;
} // namespace ks::gui

class CVisualOb : public Notifiable
{
public:
    // Flag bits; the bits not named here are free for subclasses.
    static constexpr uint32_t kSelected = 0x1;
    /// Panel layout keeps a width (0x2) or height (0x20) larger than the measured one.
    static constexpr uint32_t kKeepWidth = 0x2;
    static constexpr uint32_t kKeepHeight = 0x20;
    static constexpr uint32_t kOpen = 0x8;
    /// The parent deletes the node with itself.
    static constexpr uint32_t kOwned = 0x100;
    /// Dragging the selection moves it.
    static constexpr uint32_t kMovable = 0x200;
    /// A drawn node redraws itself when its selection state changes.
    static constexpr uint32_t kRedrawOnSelection = 0x400;
    /// HitTestDeep never answers the node itself (its children can still be hit).
    static constexpr uint32_t kTransparentToMouse = 0x1000;
    /// Context-menu requests on the node go to its parent.
    static constexpr uint32_t kMenuFromParent = 0x2000;
    static constexpr uint32_t kHasToolTip = 0x4000;
    static constexpr uint32_t kCanTakeFocus = 0x10000;
    /// A window-backed node invalidates its whole window after every move.
    static constexpr uint32_t kRepaintAfterMove = 0x40000;
    /// GetHint answers the parent's hint.
    static constexpr uint32_t kHintFromParent = 0x80000;
    /// Set on the plug-in's view: the panel is built without a scrolling window.
    static constexpr uint32_t kNoScrollWindow = 0x100000;
    /// The node takes its child's size (OnChildRectChanged).
    static constexpr uint32_t kSizeToChild = 0x200000;

    static constexpr int kDefaultLayer = 100;

    explicit CVisualOb(CUG* docObject = nullptr);
    /// Unlinks the node from its parent's list, clears the tree's pointers and the context menu's
    /// entries that name it; the document object's Notifier lets go of it.
    ~CVisualOb() override;
    CVisualOb(const CVisualOb&) = delete;
    CVisualOb& operator=(const CVisualOb&) = delete;

    // ---- Virtual operations ----------------------------------------------------------------------
    /// 8: the notifier is going away (the parent deletes this node when it is its document object's);
    /// 9: selection of the document object; 51, 55: the children showing the data to front or back.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// How far the content of the node is scrolled; (0, 0).
    virtual CPoint GetScrollOffset();
    /// Empty; the parent's hint with kHintFromParent.
    virtual CString GetHint();
    virtual int GetGridSize();
    /// The parent's skin (null at a root without one).
    virtual SkinInfo* GetSkin();
    /// A new iterator over the children (the caller deletes it); an empty one in the base.
    virtual it_visual_ob* CreateChildIterator();
    /// The window that owns menus and dialogs of the node: the parent's (null at a bare root).
    virtual CWnd* GetHostWnd();
    /// Key down and up go to the keyboard grabber when one is set and is not this node.
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnChar(UINT character, UINT repeat, UINT flags);
    /// A point of the node's content into screen coordinates (through the nearest window); a bare root
    /// answers the point moved by its own rectangle and scroll offset.
    virtual CPoint LocalToScreen(int x, int y);
    /// The parent's SetCapture, then this node becomes the capture object.
    virtual void SetCapture();
    virtual bool CanTakeFocus();
    /// True in widgets that take mouse presses themselves.
    virtual bool IsInteractive();
    /// Clears the focus object.
    virtual void OnKillFocus();
    /// Moves the child so that at least 8 pixels of it stay inside this node's client rectangle.
    virtual void KeepChildInside(CVisualOb* child);
    /// The deepest node under (x, y) (this node's coordinates): the children front to back, then the
    /// node itself unless kTransparentToMouse or its HitTest fails; null when none. `hit` is set when
    /// a node answers.
    virtual CVisualOb* HitTestDeep(int x, int y, bool& hit);
    /// The parent's view mode (0 at a bare root); 128 in a panel view, 256 in a structure view.
    virtual int GetViewMode();
    /// Moves by `delta` so that the horizontal centre and the top edge land on the parent's grid.
    virtual void MoveSnapped(CPoint delta);
    virtual void OnSelectionDropped(CVisualOb* container);
    /// Keeps the selection inside, then tells the first unselected child under (x, y).
    virtual void DropSelectionAt(int x, int y);
    /// Focus goes to the requesting child when it can take it, else up to the nearest ancestor that
    /// can; the root takes it itself when nothing below could.
    virtual void RequestFocusFor(CVisualOb* child, bool on);
    virtual void OnChildMouseUp(CVisualOb* child);
    /// A press: within kDoubleClickTime of the last single press it is a double click
    /// (OnLButtonDblClk); else it becomes the last single press and the node asks for the focus.
    virtual void OnLButtonDown(UINT flags, int x, int y);
    /// Ends this node's capture; then the parent's OnChildMouseUp.
    virtual void OnLButtonUp(UINT flags, int x, int y);
    /// While this node holds the capture: the parent moves its selection by (x, y) - mouse point.
    virtual void OnMouseMove(UINT flags, int x, int y);
    virtual void OnLButtonDblClk(UINT flags, int x, int y);
    /// A turn of the wheel over the node at (x, y), `delta` in steps of WHEEL_DELTA (positive away
    /// from the user): true when the node took it (a knob turned), false to leave it to what lies
    /// under it (the panel scrolls). False in the base.
    virtual bool OnWheel(UINT flags, int delta, int x, int y);
    /// The notch of the wheel or the key being handled acts on this node (a knob it steps, a panel it
    /// scrolls): the run of them goes on here, or begins here (platform/sys/UserGesture.h, runOn).
    void TakeRun();
    /// Whether the run the notch or key being handled belongs to is this node's.
    bool HoldsRun() const;
    virtual void Invalidate(bool erase = true) = 0;
    /// Draws the node with the context's origin at the node's top-left corner.
    virtual void Paint(CDC& dc) = 0;
    /// To the front (back) of its layer among its siblings, then OnBroughtToFront (OnSentToBack).
    virtual void BringToFront();
    virtual void SendToBack();
    virtual void OnBroughtToFront();
    virtual void OnSentToBack();
    /// The old focus object gets OnKillFocus, then this node becomes the focus object.
    virtual void SetFocus();
    virtual CUG* GetDocObject();
    virtual void SetDocObject(CUG* docObject);
    /// On a change: the flag, then the document object's selection.
    virtual void SetSelected(bool on);
    virtual bool IsSelected();
    /// Passed to the parent with the same point.
    virtual void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y);
    /// The document object handles it unless the id is one every node passes up (35300-38300) or
    /// there is none: then the parent, with the point in its coordinates.
    virtual void OnContextMenuCommand(int id, int x, int y);
    virtual void OnParentMoved(CPoint delta);
    /// Closes the children, then clears kOpen (nothing when closed).
    virtual void Close();
    /// Sets kOpen, then opens the children that are not open.
    virtual void Open();
    /// Stores a new rectangle and tells the parent (OnChildRectChanged).
    virtual void SetRect(const CRect& r);
    virtual CRect GetRect();
    /// The node's area in its own coordinates.
    virtual CRect GetClientRect() = 0;
    virtual int GetLayer();
    /// The point (own coordinates) lies in GetClientRect.
    virtual bool HitTest(CPoint point);
    /// Redraws part of the node (own coordinates); nothing in the base.
    virtual void InvalidateRect(CRect r);
    virtual CSize GetPreferredSize();
    /// Measures the children (last to first) with the same maxima; stores and answers 0 x 0.
    virtual CSize Measure(int maxWidth, int maxHeight);
    virtual CSize GetMeasuredSize();
    /// In front of every child of a lower layer, behind those of its own layer.
    virtual void AddChild(CVisualOb* child);
    /// Unlinks the child (when it is here) and clears its parent.
    virtual void RemoveChild(CVisualOb* child);
    /// With kSizeToChild the node takes the child's size (keeping its top-left corner).
    virtual void OnChildRectChanged(CVisualOb* child);

    // ---- Fields ----------------------------------------------------------------------------------
    void SetFlags(uint32_t bits, bool on);
    /// True when any of the bits is set.
    bool TestFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    uint32_t GetFlags() const { return flags_; }
    CVisualOb* GetParent() const { return parent_; }
    int GetTabIndex() const { return tabIndex_; }
    void SetTabIndex(int index) { tabIndex_ = index; }

    // ---- Children ----------------------------------------------------------------------------------
    /// Sets kOwned on the child, then AddChild.
    void AddOwnedChild(CVisualOb* child);
    /// Closes the child, lets it delete its owned children, removes and deletes it.
    void DeleteChild(CVisualOb* child);
    void DeleteOwnedChildren();
    void OpenChildren();
    void CloseChildren();
    void MoveInLayerToFront(CVisualOb* child);
    void MoveInLayerToBack(CVisualOb* child);
    /// SetRect of the rectangle moved by `delta`.
    void OffsetBy(CPoint delta);

    // ---- Measuring and geometry ------------------------------------------------------------------
    /// Stores the size with each side clamped (above the maximum: the maximum, else below the
    /// minimum: the minimum) and answers it.
    CSize StoreMeasuredSize(int width, int height, int maxWidth, int maxHeight, int minWidth, int minHeight);
    /// Right and bottom of the union of the children's rectangles ((0, 0) without children).
    CPoint GetChildrenExtent();
    /// A point of this node's content into `other`'s.
    CPoint MapPointTo(CVisualOb* other, CPoint point);
    /// The rectangle in the client coordinates of the nearest window-backed ancestor.
    CRect GetRectInHostWindow();

    // ---- Tree ------------------------------------------------------------------------------------
    /// The nearest window-backed ancestor (not the node itself), or null.
    CWndOb* GetParentWndOb();
    /// The node without parent above this one (or this one).
    CVisualOb* GetRoot();
    /// The root when it is an editor view, else null.
    CKestruneViewBase* GetView();
    /// This node or its nearest ancestor that is a panel (gui/CMyView.h), or null.
    CMyView_base* FindEnclosingPanel();
    /// The document of the first node from here up that has a document object; null when none has.
    CKestruneDocBase* GetDocument();
    /// The document object's message handle, -1 without one.
    int32_t GetDocObjectHandle();

    // ---- Selection and drag ----------------------------------------------------------------------
    void KeepSelectedInside();
    /// MoveSnapped(delta) on every selected, movable child.
    void MoveSelectedBy(CPoint delta);

    // ---- Focus, tab order, capture, grabber ------------------------------------------------------
    /// Moves the focus to the next (previous) sibling in tab order, climbing through parents that
    /// are in the tab order themselves and wrapping at the first that is not.
    void TabToNext(bool forward);
    /// Tab (Shift-Tab backwards) and Enter move the focus and answer 0; other characters come back.
    UINT HandleTabKeys(UINT character);
    /// The parent's RequestFocusFor(this, true).
    void RequestFocus();
    CVisualOb* GetFocusObject();
    CVisualOb* GetCaptureObject();
    /// Clears the capture object and lets go of the window capture when a window of this tree holds
    /// it.
    void ReleaseCapture();
    CVisualOb* GetKeyboardGrabber();
    /// The node (null: none) that gets the key presses and releases of every drawn node of the tree.
    void SetKeyboardGrabber(CVisualOb* grabber);

    // ---- Menus -----------------------------------------------------------------------------------
    /// A menu of the enumeration list's entries ("k:text", ids kListMenuBase + k) at the screen point
    /// over GetHostWnd; this node becomes the menu target.
    void ShowEnumPopupMenu(CPoint screenPoint, const CString& list);
    CVisualOb* GetMenuTarget();
    void SetMenuTarget(CVisualOb* target);
    CPoint GetMousePoint();
    void SetMousePoint(CPoint point);

    // ---- Painting --------------------------------------------------------------------------------
    /// The open children that the context's clip touches, back to front, each with the context's
    /// origin moved to its top-left corner.
    void PaintChildren(CDC& dc);
    /// The children painted into the context's clip box through the shared 128 x 128 tile
    /// (CWndOb.h), tile by tile on a grid aligned to 4 pixels; nothing reaches the context half drawn.
    void PaintOffscreen(CDC& dc);

protected:
    /// For the destructors of containers: deletes the owned children and lets go of the others
    /// (their parent cleared), while the container's own iterator still works.
    void ReleaseChildren();

    /// The tree's state, made at the root when first asked for.
    ks::gui::TreeState& tree();

    CRect rect_;
    CSize measured_;

private:
    ks::gui::TreeState* findTree();
    /// Clears the tree's pointers to `top` and the nodes below it (they leave the tree or die).
    void forgetSubtree(const CVisualOb* top);
    /// Lets go of the window capture when a window of this tree holds it.
    void releaseWindowCapture();

    CUG* docObject_ = nullptr; // not owned
    uint32_t flags_ = 0;
    CVisualOb* parent_ = nullptr;
    int tabIndex_ = -1;
    std::unique_ptr<ks::gui::TreeState> tree_;
};
