/*
 * Keeps a tree of window records behind CWnd objects and runs their creation, messages, painting
 * and destruction on the GUI side. Creation links a record to its parent, or gives a top-level
 * window its own surface and buffer, and then sends the first messages. Layer::send passes a
 * message to WindowProc, which calls an On handler; the handler's Default leads on to
 * DefWindowProc. Invalidation only gathers an area, which Layer::paint later draws into the
 * top-level's buffer and presents. Since a handler may destroy windows, code that goes on after a
 * send holds the record by shared pointer and looks at its `destroyed` flag.
 */
#include "platform/win/CWnd.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/Clock.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/win/ControlTypes.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

using namespace ks::win;

namespace ks::win
{
// Answers whether the calling thread may use the window layer. A refused call is reported once per
// call name; the mutex is needed because the refused callers are on other threads and may arrive
// together.
bool onGuiSide(const char* call)
{
    if (ks::isGuiThread()) return true;
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(call).second)
        ks::printMessage(std::string("window layer: ") + call + " called without the GUI context; refused");
    return false;
}

namespace
{
// How many windows exist (GUI side): a plain counter, never destroyed, so that what goes with the library
// can ask at any point of the library's teardown.
int windowCount = 0;

// Windows that exist, so that IsWindow can answer for a handle without touching it.
std::unordered_set<const CWnd*>& liveWindows()
{
    // create adds the object's address and unlink removes it, each in step with windowCount, so
    // both changes must stay paired.
    static std::unordered_set<const CWnd*> windows;
    return windows;
}

// Classes by name. Windows share ownership of their class, so replacing an entry leaves existing
// windows with the class they were created with. A map keeps its keys in place, which lets
// AfxRegisterWndClass hand out a pointer to a key's text.
std::map<CString, std::shared_ptr<const WindowClass>>& classRegistry()
{
    static std::map<CString, std::shared_ptr<const WindowClass>> classes;
    return classes;
}

// Given to windows created with a null class name, so `windowClass` can be read without a null
// check.
const std::shared_ptr<const WindowClass>& plainClass()
{
    static const auto plain = std::make_shared<const WindowClass>();
    return plain;
}

WindowData* live(const CWnd* w, const char* call);

// Appends a window before its children, which gives Layer::destroy its parent-first order. The
// shared pointers keep the records alive while handlers run.
void collectSubtree(WindowData* w, std::vector<std::shared_ptr<WindowData>>& out)
{
    out.push_back(w->shared_from_this());
    for (WindowData* child : w->children)
        collectSubtree(child, out);
}

// Marks the window and the descendants that `area` touches, in top-level coordinates. A hidden
// window ends the descent, since nothing below it shows either.
void markErase(WindowData* w, const CRect& area)
{
    if (!(w->style & WS_VISIBLE)) return;
    const CRect mine = visibleWindow(*w);
    if ((mine & area).IsRectEmpty()) return;
    w->erase = true;
    for (WindowData* child : w->children)
        markErase(child, area);
}

// A window with a caption has it painted by the layer, unless the window system frames its window
// with a caption of its own (a window manager's).
bool paintsCaption(const WindowData& w)
{
    // WS_CAPTION is made of two bits, one of which is WS_BORDER, so it is compared whole; a test
    // for any bit would give a caption to a window that merely has a border.
    return (w.style & WS_CAPTION) == WS_CAPTION &&
           !(w.top && w.top->surface && w.top->surface->framedOutside());
}

// The frame a window's styles draw outside its client area: a black border, the caption, the
// sunken client edge, and the scroll bars (the scroll-bar code's).
void paintFrame(CDC& dc, const WindowData& w)
{
    // `r` starts as the whole window in its own coordinates and shrinks past each part drawn.
    // frameInsets adds up the same parts, so a change to one has to be matched in the other or the
    // client area and the frame will overlap or gap.
    CRect r(CPoint(), w.rect.Size());
    if (w.style & WS_BORDER)
    {
        drawFrame(dc, r, GetSysColor(COLOR_WINDOWFRAME));
        r.DeflateRect(1, 1);
    }
    if (paintsCaption(w))
    {
        CRect caption(r.left, r.top, r.right, r.top + GetSystemMetrics(SM_CYCAPTION));
        const CBrush face(GetSysColor(COLOR_ACTIVECAPTION));
        dc.FillRect(&caption, &face);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_CAPTIONTEXT));
        dc.SelectObject(uiFont());
        caption.DeflateRect(6, 0);
        dc.DrawText(w.text, &caption, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        r.top = caption.bottom;
    }
    if (w.exStyle & WS_EX_CLIENTEDGE)
    {
        // Two rings of one pixel, the outer first. Dark colours at the top and left with light
        // ones at the bottom and right make the client area look sunken.
        const struct
        {
            int topLeft, bottomRight;
        } rings[] = {{COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}, {COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
        for (const auto& ring : rings)
        {
            const CPen dark(PS_SOLID, 1, GetSysColor(ring.topLeft)),
                light(PS_SOLID, 1, GetSysColor(ring.bottomRight));
            const CPen old = dc.SelectObject(dark);
            dc.MoveTo(r.left, r.bottom - 1), dc.LineTo(r.left, r.top), dc.LineTo(r.right, r.top);
            dc.SelectObject(light);
            dc.MoveTo(r.right - 1, r.top + 1), dc.LineTo(r.right - 1, r.bottom - 1),
                dc.LineTo(r.left, r.bottom - 1);
            dc.SelectObject(old);
            r.DeflateRect(1, 1);
        }
    }
    paintScrollBars(dc, w);
}

// The pixels of a window's children inside `area` (top-level coordinates), kept while the window
// paints: every window paints into its top-level's one buffer, and a parent's painting never covers a
// child window.
struct ChildPixels
{
    // The saved area in buffer pixels, already clipped. `words` holds its rows from top to bottom
    // without the stride's padding, so it has exactly width times height entries.
    CRect place;
    std::vector<uint32_t> words;
};

std::vector<ChildPixels> keepChildren(const WindowData& w, const CBitmap& buffer, const CRect& area)
{
    std::vector<ChildPixels> kept;
    const BitmapPixels p = buffer.GetPixels();
    if (!p.data) return kept;
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
    {
        const WindowData& child = **it;
        if (!(child.style & WS_VISIBLE) || child.destroyed || !child.self || child.parent != &w) continue;
        // Clipping to the buffer's own size keeps the pixel indexes below in range even where a
        // child reaches beyond its top-level window.
        const CRect place =
            CRect(windowOriginInTop(child), child.rect.Size()) & area & CRect(0, 0, p.width, p.height);
        if (place.IsRectEmpty()) continue;
        ChildPixels k{place, {}};
        k.words.reserve(size_t(place.Width()) * size_t(place.Height()));
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x)
                k.words.push_back(p.data[size_t(y) * size_t(p.stride) + size_t(x)]);
        kept.push_back(std::move(k));
    }
    return kept;
}

// Reads the words back in the order keepChildren stored them, rows outside and columns inside; the
// two loops must stay alike. Nothing is reported as changed when nothing was kept.
void restoreChildren(const std::vector<ChildPixels>& kept, const CBitmap& buffer)
{
    const BitmapPixels p = buffer.GetPixels();
    if (!p.data || kept.empty()) return;
    for (const ChildPixels& k : kept)
    {
        size_t i = 0;
        for (int y = k.place.top; y < k.place.bottom; ++y)
            for (int x = k.place.left; x < k.place.right; ++x)
                p.data[size_t(y) * size_t(p.stride) + size_t(x)] = k.words[i++];
    }
    buffer.PixelsChanged();
}

// Paints one window and then its children. `area` is the part of the top-level that needs
// painting, `clip` what the ancestors' client areas leave open; both are in top-level coordinates.
// The frame comes first, the client area next, the children last.
void paintWindow(WindowData* w, TopLevel& top, const CRect& area, const CRect& clip)
{
    if (!(w->style & WS_VISIBLE) || w->destroyed || !w->self) return;
    // The handlers called below may destroy the window; this reference keeps its record readable
    // until the function returns.
    const auto keep = w->shared_from_this();
    const CPoint origin = windowOriginInTop(*w);
    const CRect windowArea = CRect(origin, w->rect.Size()) & clip & area;
    if (windowArea.IsRectEmpty())
    {
        w->erase = false;
        return;
    }
    const CRect client = CRect(clientOriginInTop(*w), clientSize(*w)) & clip;
    // A window without a frame gets no WM_NCPAINT. The device context travels as a pointer in
    // wParam and lives only for this send, so a handler must not keep it.
    if (!(frameInsets(*w) == CRect()))
    {
        CDC dc(top.buffer, origin, windowArea);
        Layer::send(w, WM_NCPAINT, WPARAM(&dc), 0);
    }
    if (!w->native)
    {
        // `paintArea` is set just for the time of WM_PAINT and emptied afterwards. A native window
        // skips this step, since its client area is not drawn into the shared buffer.
        w->paintArea = client & area;
        if (!w->paintArea.IsRectEmpty())
        {
            // The children's pixels are saved before the parent draws and put back after it, so a
            // child that is not painted again keeps its picture.
            const std::vector<ChildPixels> kept = keepChildren(*w, top.buffer, w->paintArea);
            Layer::send(w, WM_PAINT, 0, 0);
            restoreChildren(kept, top.buffer);
        }
        w->paintArea.SetRectEmpty();
    }
    w->erase = false;
    // The first child in the list is the frontmost, so the list is walked backwards and the
    // frontmost is painted last. It is copied because a paint handler may reorder or destroy
    // children; the parent test below then passes over those that have left.
    std::vector<std::shared_ptr<WindowData>> backToFront;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        backToFront.push_back((*it)->shared_from_this());
    for (const auto& child : backToFront)
        if (child->parent == w) paintWindow(child.get(), top, area, client);
}

} // namespace

// ---- geometry ----------------------------------------------------------------------------------

CRect frameInsets(const WindowData& w)
{
    // Adds up what lies between the window's edges and its client area. With a border of 1, a
    // client edge of 2 and a vertical scroll bar of 17, the left inset is 3 and the right one 20.
    int edge = 0;
    if (w.style & WS_BORDER) edge += GetSystemMetrics(SM_CXBORDER);
    if (w.exStyle & WS_EX_CLIENTEDGE) edge += GetSystemMetrics(SM_CXEDGE);
    CRect insets(edge, edge, edge, edge);
    if (paintsCaption(w)) insets.top += GetSystemMetrics(SM_CYCAPTION);
    if (w.style & WS_VSCROLL) insets.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) insets.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return insets;
}

WindowData* rootOf(WindowData* w)
{
    // A popup (a menu, a dialog, a drop-down list) counts for the root of its owner.
    for (int hops = 0; w && hops < 16; ++hops)
    {
        // Each hop climbs to the top of the parent chain and then crosses to that window's owner.
        // The limit of 16 hops ends the search with null even if the owners formed a ring.
        WindowData* top = topLevelOf(w);
        if (!top || !top->top) return nullptr;
        if (top->top->isRoot) return top;
        w = top->owner;
    }
    return nullptr;
}

std::shared_ptr<ks::HandlerFrames> handlerFramesOf(WindowData* w)
{
    WindowData* root = rootOf(w);
    return root ? root->top->handlerFrames : nullptr;
}

std::shared_ptr<ks::UserGesture> userGestureOf(WindowData* w)
{
    WindowData* root = rootOf(w);
    return root ? root->top->userGesture : nullptr;
}

// A child cut off from its parent by unlink answers itself although it has no TopLevel; that is
// why rootOf and Layer::invalidate test `top` on the result.
WindowData* topLevelOf(WindowData* w)
{
    while (w && w->parent)
        w = w->parent;
    return w;
}

const WindowData* topLevelOf(const WindowData* w)
{
    return topLevelOf(const_cast<WindowData*>(w));
}

// Works with clientOriginInTop by mutual recursion up to the top-level window, whose corner is (0,
// 0). A child at (10, 20) in a top-level with insets of 1 at the left and 19 at the top begins at
// (11, 39).
CPoint windowOriginInTop(const WindowData& w)
{
    return w.parent ? clientOriginInTop(*w.parent) + w.rect.TopLeft() : CPoint();
}

CPoint clientOriginInTop(const WindowData& w)
{
    const CRect insets = frameInsets(w);
    return windowOriginInTop(w) + CPoint(insets.left, insets.top);
}

// Only a top-level's `rect` is in screen coordinates; a child's is relative to its parent's client
// area. The screen position is therefore the top-level's corner plus the position inside it.
CPoint clientOriginOnScreen(const WindowData& w)
{
    return topLevelOf(&w)->rect.TopLeft() + clientOriginInTop(w);
}

// Clamped at 0, as a window may be smaller than its own frame.
CSize clientSize(const WindowData& w)
{
    const CRect insets = frameInsets(w);
    return CSize(std::max(0, w.rect.Width() - insets.left - insets.right),
                 std::max(0, w.rect.Height() - insets.top - insets.bottom));
}

// Needs the visible bit on the window and on each of its ancestors. The walk follows parents, not
// owners, so a popup does not count as hidden when its owner is.
bool isShown(const WindowData& w)
{
    for (const WindowData* p = &w; p; p = p->parent)
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

bool takesInput(const WindowData& w)
{
    for (const WindowData* p = &w; p; p = p->parent)
        if (p->style & WS_DISABLED) return false;
    return true;
}

// A window counts as inside itself, so taking the focus from a subtree also covers its root.
// CWnd::IsChild excludes that case separately.
bool isInside(const WindowData* w, const WindowData* ancestor)
{
    for (; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

namespace
{
CRect clipToAncestors(const WindowData& w, CRect r)
{
    for (const WindowData* p = w.parent; p; p = p->parent)
        r &= CRect(clientOriginInTop(*p), clientSize(*p));
    return r;
}
} // namespace

// The part of the client area left by the ancestors' client areas, in top-level coordinates, and
// empty when the window or an ancestor is hidden. Siblings lying in front are not subtracted.
CRect visibleClient(const WindowData& w)
{
    if (!isShown(w)) return CRect();
    return clipToAncestors(w, CRect(clientOriginInTop(w), clientSize(w)));
}

CRect visibleWindow(const WindowData& w)
{
    if (!isShown(w)) return CRect();
    return clipToAncestors(w, CRect(windowOriginInTop(w), w.rect.Size()));
}

const CFont& uiFont()
{
    static const CFont font = []
    {
        // A negative height asks for the size of the characters and not of the line cell, as in
        // GDI. The font is made once, so the returned reference stays good for later calls.
        LOGFONT lf;
        lf.lfHeight = -12;
        lf.lfPitchAndFamily = FF_SWISS;
        CFont f;
        f.CreateFontIndirect(&lf);
        return f;
    }();
    return font;
}

void drawFrame(CDC& dc, const CRect& r, COLORREF colour)
{
    const CPen pen(PS_SOLID, 1, colour);
    const CPen oldPen = dc.SelectObject(pen);
    // The empty brush leaves the inside unfilled; drawButtonFace relies on that, since it fills
    // the face before drawing this frame.
    const CBrush oldBrush = dc.SelectObject(CBrush());
    dc.Rectangle(&r);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void fillPolygon(CDC& dc, const POINT* points, int count, COLORREF outline, COLORREF inside)
{
    const CPen pen(PS_SOLID, 1, outline);
    const CBrush brush(inside);
    const CPen oldPen = dc.SelectObject(pen);
    const CBrush oldBrush = dc.SelectObject(brush);
    dc.Polygon(points, count);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

// (dx, dy) is a unit step along one axis. For a tip at (10, 10) pointing down with (0, 1), the
// base corners are (14, 6) and (6, 6).
void drawArrow(CDC& dc, CPoint tip, int dx, int dy, COLORREF colour)
{
    // A small filled triangle pointing from its base towards `tip` along (dx, dy).
    const POINT points[] = {{tip.x, tip.y},
                            {tip.x - 4 * dx + 4 * dy, tip.y - 4 * dy + 4 * dx},
                            {tip.x - 4 * dx - 4 * dy, tip.y - 4 * dy - 4 * dx}};
    fillPolygon(dc, points, 3, colour, colour);
}

const CFont& windowFont(const WindowData& w)
{
    return w.font ? *w.font : uiFont();
}

int lineHeight(const CFont& font)
{
    // No bitmap is selected: measuring needs only the font.
    CDC dc;
    dc.SelectObject(font);
    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    return int(tm.tmHeight);
}

// Sends the notification at once, with the control's id in the low word and the code in the high
// word. A parent that does not handle it reflects it to the control. The parent's handler may
// destroy the control, so callers must not assume it still exists afterwards.
void notifyParent(WindowData* control, UINT code)
{
    if (control->parent && control->self)
        Layer::send(control->parent, WM_COMMAND, MAKEWPARAM(int(control->id), int(code)),
                    LPARAM(control->self));
}

LPCTSTR controlClass(UINT cursor, bool doubleClicks)
{
    return AfxRegisterWndClass(doubleClicks ? CS_DBLCLKS : 0, LoadCursor(nullptr, cursor));
}

void drawButtonFace(CDC& dc, const CRect& r, bool pressed)
{
    const CBrush face(pressed ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&r, &face);
    drawFrame(dc, r, GetSysColor(pressed ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
}

// ---- the layer ---------------------------------------------------------------------------------

Layer& Layer::get()
{
    // Kept while a window exists: windows may still be destroyed while the process winds down.
    static ks::LibraryStatic<Layer> layer([](const Layer& l) { return !anyWindow() && l.queue.empty(); });
    return *layer;
}

bool Layer::anyWindow()
{
    return windowCount > 0;
}

// Reads the object behind the pointer, so `w` must be null or an existing CWnd; IsWindow, in
// contrast, only looks up the address. A destroyed window gives null even while its object lives
// on.
WindowData* Layer::dataOf(const CWnd* w)
{
    return w && w->data_ && !w->data_->destroyed ? w->data_.get() : nullptr;
}

LRESULT Layer::send(WindowData* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!w || !w->self || w->destroyed) return 0;
    // Left last, after the object's own end below: what the root's owner frees once its handlers
    // have returned may be freed as this frame goes.
    const ks::HandlerFrames::Frame frame(handlerFramesOf(w));
    const auto keep = w->shared_from_this();
    CWnd* object = w->self;
    // Sends nest, and Default reads `current_` to repeat the message being handled. Putting the
    // old value back afterwards lets an outer handler still call Default for its own message.
    const MSG saved = object->current_;
    Layer& layer = get();
    object->current_ = MSG{object, message, wParam, lParam, DWORD(now()), layer.cursorPosition};
    // While `depth` is above 0 a handler of this window is on the stack, and finishing its
    // destruction must wait.
    ++w->depth;
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    --w->depth;
    // The handler may have deleted the object, in which case the destructor has cleared `w->self`;
    // `object` must not be used from here on.
    if (w->self) w->self->current_ = saved;
    // A window destroyed inside its own handler is finished here, by the outermost send to it,
    // once no handler is running any more.
    if (w->destroyed && w->depth == 0 && w->self && !w->postNcDestroyDone) finishDestroy(w);
    return result;
}

void Layer::finishDestroy(WindowData* w)
{
    // The object may delete itself in PostNcDestroy: nothing of it is touched afterwards.
    w->postNcDestroyDone = true;
    CWnd* object = w->self;
    // Both links are cut before PostNcDestroy runs. If the object deletes itself there, its
    // destructor finds no data and returns at once; if it lives on, it can be created again. The
    // caller must hold `w`, since the object's own reference goes here.
    w->self = nullptr;
    object->data_.reset();
    object->PostNcDestroy();
}

// Removes the pointers to this window held by its siblings, children, owned popups, focus,
// capture, timers and message queue, without sending a message. Children are only detached, not
// destroyed; Layer::destroy takes care of them beforehand by working from the leaves up.
void Layer::unlink(WindowData* w)
{
    Layer& layer = get();
    if (w->parent)
    {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    }
    for (WindowData* child : w->children)
        child->parent = nullptr;
    w->children.clear();
    layer.topLevels.erase(std::remove(layer.topLevels.begin(), layer.topLevels.end(), w),
                          layer.topLevels.end());
    for (WindowData* other : layer.topLevels)
        if (other->owner == w) other->owner = nullptr;
    if (layer.focus == w) layer.focus = nullptr;
    if (layer.capture == w) layer.capture = nullptr;
    std::erase_if(layer.timers, [w](const Timer& t) { return t.window == w; });
    std::erase_if(layer.queue, [w](const Posted& p) { return p.window.lock().get() == w; });
    // The native child is removed through the surface of the parent's top-level window, so this
    // must come before `parent` is cleared.
    if (w->native && w->nativeId)
        if (WindowData* top = topLevelOf(w->parent); top && top->top)
            top->top->surface->destroyNativeChild(w->nativeId);
    w->nativeId = 0;
    w->parent = nullptr;
    w->top.reset();
    if (w->self)
    {
        // The count drops only if the address was really in the set, so the two cannot drift
        // apart.
        if (liveWindows().erase(w->self)) --windowCount;
        w->self->m_hWnd = nullptr;
    }
    w->destroyed = true;
}

// Destroys the window, its descendants and the popups they own. A second call while this is under
// way, such as DestroyWindow from a WM_DESTROY handler, returns at once.
void Layer::destroy(WindowData* w)
{
    if (w->destroying) return;
    const auto keep = w->shared_from_this();
    Layer& layer = get();
    // The subtree, parent first, then the popups its windows own (with their subtrees).
    std::vector<std::shared_ptr<WindowData>> all;
    collectSubtree(w, all);
    // The list grows while it is walked, so popups owned by windows of other popups are found as
    // well. It is indexed because appending may move its storage. The search for an existing entry
    // keeps a window from being listed twice.
    for (size_t i = 0; i < all.size(); ++i)
        for (WindowData* popup : std::vector<WindowData*>(layer.topLevels))
            if (popup->owner == all[i].get() &&
                std::none_of(all.begin(), all.end(), [popup](const auto& d) { return d.get() == popup; }))
                collectSubtree(popup, all);
    // The whole group is flagged before the first message goes out: the focus and capture tests
    // below depend on the flag, and PostMessage and SetTimer refuse flagged windows.
    for (const auto& d : all)
        d->destroying = true;
    menuOwnerDestroyed();
    toolTipsWindowDestroyed();
    if (layer.focus && layer.focus->destroying) setFocus(nullptr);
    if (layer.capture && layer.capture->destroying) setCapture(nullptr);
    // The area has to be worked out while the window is still linked and visible, as its place
    // cannot be found after unlink. A top-level window uncovers no parent here and needs no such
    // step.
    if (!w->top && w->parent && isShown(*w)) invalidate(topLevelOf(w), visibleWindow(*w), true);
    // WM_DESTROY goes to parents before children, with the whole tree still in place. The loop
    // below runs in reverse, so WM_NCDESTROY and unlinking reach children before their parents.
    for (const auto& d : all)
        send(d.get(), WM_DESTROY, 0, 0);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
    {
        WindowData* d = it->get();
        if (d->destroyed) continue; // its object went away during the messages above
        send(d, WM_NCDESTROY, 0, 0);
        unlink(d);
        // When a handler of this very window is running, `depth` is not 0 and Layer::send finishes
        // the job as that handler returns.
        if (d->self && d->depth == 0 && !d->postNcDestroyDone) finishDestroy(d);
    }
}

// Finds the deepest visible window at a point relative to the top-level's corner. Children are
// tried from the front, and only inside their parent's client area, so a point on the frame gives
// the window itself. Disabled windows are found too.
WindowData* Layer::hitTest(WindowData* top, CPoint point)
{
    struct Walk
    {
        static WindowData* in(WindowData* w, CPoint p, const CRect& clip)
        {
            if (!(w->style & WS_VISIBLE)) return nullptr;
            if (!(CRect(windowOriginInTop(*w), w->rect.Size()) & clip).PtInRect(p)) return nullptr;
            const CRect client = CRect(clientOriginInTop(*w), clientSize(*w)) & clip;
            if (client.PtInRect(p))
                for (WindowData* child : w->children)
                    if (WindowData* hit = in(child, p, client)) return hit;
            return w;
        }
    };
    return Walk::in(top, point, CRect(CPoint(), top->rect.Size()));
}

void Layer::invalidate(WindowData* top, const CRect& area, bool eraseAll)
{
    if (!top || !top->top) return;
    const CRect a = area & CRect(CPoint(), top->rect.Size());
    if (a.IsRectEmpty()) return;
    // Areas merge into one enclosing rectangle: two small ones in opposite corners lead to a
    // repaint of everything between them. Nothing is drawn until Layer::paint.
    top->top->update |= a;
    if (eraseAll) markErase(top, a);
}

void Layer::paint(WindowData* top)
{
    if (!top || !top->top) return;
    const auto keep = top->shared_from_this();
    TopLevel& t = *top->top;
    const CRect area = t.update & CRect(CPoint(), top->rect.Size());
    // A paint asked for from within a paint handler is turned away here, and its area stays in
    // `update` for a later one.
    if (area.IsRectEmpty() || !(top->style & WS_VISIBLE) || t.painting) return;
    // Emptied before painting starts, so whatever the handlers invalidate meanwhile is kept for
    // the next round and not wiped out.
    t.update.SetRectEmpty();
    t.painting = true;
    paintWindow(top, t, area, CRect(CPoint(), top->rect.Size()));
    // A handler may have destroyed the window, and unlink then frees the TopLevel. The reference
    // `t` may be dangling by now, so the window's own pointer is read afresh.
    if (!top->destroyed && top->top)
    {
        top->top->painting = false;
        top->top->surface->present(top->top->buffer, area);
    }
}

// Native children do not follow the buffer's contents, so each change of place or visibility has
// to be carried down the whole subtree to their own system windows.
void Layer::placeNativeWindows(WindowData* w)
{
    WindowData* top = topLevelOf(w);
    if (!top || !top->top) return;
    if (w->native && w->nativeId)
        top->top->surface->placeNativeChild(w->nativeId, CRect(windowOriginInTop(*w), w->rect.Size()),
                                            isShown(*w));
    for (WindowData* child : w->children)
        placeNativeWindows(child);
}

void Layer::placeSurface(WindowData* top)
{
    TopLevel& t = *top->top;
    const CSize size(std::max(1, top->rect.Width()), std::max(1, top->rect.Height()));
    // The buffer is at least 1 by 1 even for an empty window. A change of size makes a new buffer
    // without the old picture, so the whole window is marked for painting.
    if (t.buffer.IsNull() || t.buffer.Width() != size.cx || t.buffer.Height() != size.cy)
    {
        t.buffer.CreateBitmap(size.cx, size.cy, 1, 32);
        invalidate(top, CRect(CPoint(), size), true);
    }
    t.surface->place(top->rect, top->style & WS_VISIBLE);
}

void Layer::attachSurface(TopLevel& top, HWND window)
{
    top.surface->window_ = window;
}

INT_PTR Layer::toolHitTest(WindowData* w, CPoint point, TOOLINFO* info)
{
    return w->self ? w->self->OnToolHitTest(point, info) : -1;
}

namespace
{
// The check at the head of most CWnd methods: null off the GUI side, which is also reported, and
// null for a window that does not exist. The methods then return a neutral answer.
WindowData* live(const CWnd* w, const char* call)
{
    return onGuiSide(call) ? Layer::dataOf(w) : nullptr;
}
} // namespace
} // namespace ks::win

// ---- window classes, cursors, brushes ----------------------------------------------------------

LPCTSTR AfxRegisterWndClass(UINT style, HCURSOR cursor, HBRUSH background, const HICON&)
{
    if (!onGuiSide("AfxRegisterWndClass")) return nullptr;
    // The name is built from the contents, so equal requests share one class. Style 8 with no
    // cursor and no brush gives "Ks:8:0:none". A brush counts by its colour alone.
    std::string key = "Ks:" + std::to_string(style) + ":" + std::to_string(GetCursorId(cursor)) + ":";
    key += background && !background->IsNull() ? std::to_string(background->Colour()) : std::string("none");
    auto& classes = classRegistry();
    auto found = classes.find(CString(key));
    if (found == classes.end())
    {
        auto c = std::make_shared<WindowClass>();
        c->name = CString(key);
        c->style = style;
        c->cursor = cursor;
        if (background && !background->IsNull()) c->brush = *background;
        found = classes.emplace(c->name, std::move(c)).first;
    }
    return found->first.c_str();
}

BOOL AfxRegisterClass(const WNDCLASS* windowClass)
{
    if (!onGuiSide("AfxRegisterClass") || !windowClass || !windowClass->lpszClassName ||
        !*windowClass->lpszClassName)
        return FALSE;
    auto c = std::make_shared<WindowClass>();
    c->name = windowClass->lpszClassName;
    c->style = windowClass->style;
    c->cursor = windowClass->hCursor;
    if (windowClass->hbrBackground && !windowClass->hbrBackground->IsNull())
        c->brush = *windowClass->hbrBackground;
    // Registering a name again replaces its entry; it is not refused, and later windows get the
    // new class.
    classRegistry()[c->name] = std::move(c);
    return TRUE;
}

namespace ks::win
{
struct CursorData
{
    UINT id;
};
} // namespace ks::win

namespace
{
// A cursor handle is the address of one of these entries, so handles can be compared as pointers
// and need no release.
const CursorData kCursors[] = {{IDC_ARROW},  {IDC_IBEAM},   {IDC_WAIT}, {IDC_CROSS}, {IDC_SIZEWE},
                               {IDC_SIZENS}, {IDC_SIZEALL}, {IDC_NO},   {IDC_HAND}};
} // namespace

// Only the system cursors, asked for with a null instance, are known; an instance or an id not in
// the table gives null.
HCURSOR LoadCursor(void* instance, UINT id)
{
    if (instance) return nullptr;
    for (const CursorData& c : kCursors)
        if (c.id == id) return &c;
    return nullptr;
}

UINT GetCursorId(HCURSOR cursor)
{
    return cursor ? cursor->id : 0;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    if (!onGuiSide("SetCursor")) return nullptr;
    Layer& layer = Layer::get();
    const HCURSOR previous = std::exchange(layer.cursor, cursor);
    // The surface is told only when the cursor changes and the top-level window under the pointer
    // still exists; the weak pointer yields null once it has gone.
    if (const auto top = layer.pointerTop.lock(); top && top->top && previous != cursor)
        top->top->surface->setCursor(cursor);
    return previous;
}

HCURSOR GetCursor()
{
    return onGuiSide("GetCursor") ? Layer::get().cursor : nullptr;
}

HBRUSH GetStockObject(int brush)
{
    // The index is the stock brush number itself, from WHITE_BRUSH at 0 to the empty NULL_BRUSH at
    // 5, so the order must not change.
    static const CBrush brushes[] = {CBrush(RGB(255, 255, 255)), CBrush(RGB(192, 192, 192)),
                                     CBrush(RGB(128, 128, 128)), CBrush(RGB(64, 64, 64)),
                                     CBrush(RGB(0, 0, 0)),       CBrush()};
    return brush >= 0 && brush < int(std::size(brushes)) ? &brushes[brush] : nullptr;
}

HBRUSH GetSysColorBrush(int index)
{
    // The colours are read at the first call and kept for the life of the process. The returned
    // pointers belong to this table and must not be freed.
    static const auto brushes = []
    {
        std::array<CBrush, 32> all;
        for (int i = 0; i < int(all.size()); ++i)
            all[size_t(i)] = CBrush(GetSysColor(i));
        return all;
    }();
    return index >= 0 && index < int(brushes.size()) ? &brushes[size_t(index)] : nullptr;
}

DWORD timeGetTime()
{
    // The conversion to DWORD makes the time wrap around; compare two readings by their unsigned
    // difference, not by which is larger.
    return DWORD(ks::win::now());
}

UINT GetDoubleClickTime()
{
    return 500;
}

BOOL IsWindow(HWND window)
{
    return onGuiSide("IsWindow") && window && liveWindows().count(window);
}

// ---- CWnd --------------------------------------------------------------------------------------

CWnd::CWnd() = default;

// The derived part of the object is already gone, so messages sent from here reach only CWnd's own
// handlers. A derived class that needs its OnDestroy must destroy the window earlier, in its own
// destructor at the latest.
CWnd::~CWnd()
{
    if (!data_) return;
    if (!ks::isGuiThread()) onGuiSide("~CWnd"); // reported; the window must go all the same
    const auto keep = data_;
    keep->postNcDestroyDone = true; // never call back into an object being destroyed
    // A window not yet being destroyed goes through the full sequence. If the object is deleted
    // during that sequence, for example in a WM_DESTROY handler, the record is only unlinked, so
    // that no list keeps a pointer to it.
    if (!keep->destroying)
        Layer::destroy(keep.get());
    else if (!keep->destroyed)
        Layer::unlink(keep.get());
    keep->self = nullptr;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, className, windowName, style, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param)
{
    return create(exStyle, className, windowName, style, rect, parent, id, param, nullptr);
}

// Shared by the public creation calls. `top` is given when the caller supplies the back end and
// surface itself; otherwise the style decides between a child, linked to its parent, and a popup
// with a surface of its own. False means that no window is left behind.
BOOL CWnd::create(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param, std::unique_ptr<TopLevel> top)
{
    if (!onGuiSide("CreateEx") || m_hWnd) return FALSE;
    if (data_) // a window destroyed while it still handled a message: its PostNcDestroy no longer runs
    {
        data_->self = nullptr;
        data_.reset();
    }
    std::shared_ptr<const WindowClass> windowClass = plainClass();
    if (className)
    {
        const auto found = classRegistry().find(CString(className));
        if (found == classRegistry().end()) return FALSE;
        windowClass = found->second;
    }
    WindowData* parentData = Layer::dataOf(parent);
    if (!top)
    {
        if (!parentData) return FALSE;
        if (!(style & WS_CHILD))
        {
            // A popup: a top-level window of its owner's back end.
            WindowData* ownerTop = topLevelOf(parentData);
            top = std::make_unique<TopLevel>();
            top->backEnd = ownerTop->top->backEnd;
            top->surface = top->backEnd->createPopupSurface();
            if (!top->surface) return FALSE;
        }
    }
    auto d = std::make_shared<WindowData>();
    d->self = this;
    d->windowClass = std::move(windowClass);
    // WS_VISIBLE is held back until the end, so the window is created and sized hidden and then
    // shown through ShowWindow, which also sends WM_SHOWWINDOW.
    d->style = style & ~WS_VISIBLE;
    d->exStyle = exStyle;
    d->id = id;
    d->rect = CRect(rect);
    d->rect.NormalizeRect();
    d->text = windowName ? windowName : u"";
    Layer& layer = Layer::get();
    if (top)
    {
        // A popup has an owner but no parent. Walks along the parents, such as those for
        // visibility, coordinates and input, therefore stop at it.
        d->owner = parentData;
        d->top = std::move(top);
        Layer::attachSurface(*d->top, this);
        layer.topLevels.push_back(d.get());
    }
    else
    {
        d->parent = parentData;
        // The list runs from front to back, so a new child starts behind its siblings.
        parentData->children.push_back(d.get());
    }
    data_ = d;
    m_hWnd = this;
    if (liveWindows().insert(this).second) ++windowCount;
    // The back end shows the window from here on, and may read what it is (its style, its caption,
    // its owner) to make its window: a popup, or a dialog the window manager frames.
    if (d->top) Layer::placeSurface(d.get());

    // The structure lives on this stack and carries the caller's own pointers, so an OnCreate
    // handler must copy what it wants to keep. `style` is the one asked for, WS_VISIBLE included.
    CREATESTRUCT create;
    create.lpCreateParams = param;
    create.hwndParent = parent;
    create.x = d->rect.left, create.y = d->rect.top, create.cx = d->rect.Width(),
    create.cy = d->rect.Height();
    create.style = style;
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // An answer of -1 cancels the creation. The handler may also have destroyed the window itself,
    // which is checked apart from that answer.
    if (Layer::send(d.get(), WM_CREATE, 0, LPARAM(&create)) == -1)
    {
        if (!d->destroyed) Layer::destroy(d.get());
        return FALSE;
    }
    if (d->destroyed) return FALSE;
    const CSize size = clientSize(*d);
    // The first size and position are reported even though nothing has changed. Either handler may
    // destroy the window; `d` keeps the record readable, and Layer::send ignores a destroyed
    // window.
    Layer::send(d.get(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(size.cx, size.cy));
    Layer::send(d.get(), WM_MOVE, 0, MAKELPARAM(d->rect.left, d->rect.top));
    if ((style & WS_VISIBLE) && !d->destroyed) ShowWindow(SW_SHOW);
    return !d->destroyed;
}

BOOL CWnd::DestroyWindow()
{
    WindowData* d = live(this, "DestroyWindow");
    if (!d) return FALSE;
    Layer::destroy(d);
    return TRUE;
}

CWnd* CWnd::GetParent() const
{
    WindowData* d = live(this, "GetParent");
    return d && d->parent ? d->parent->self : nullptr;
}

// Only popups have an owner here: a child window answers null, not its parent.
CWnd* CWnd::GetOwner() const
{
    WindowData* d = live(this, "GetOwner");
    return d && d->owner ? d->owner->self : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const
{
    WindowData* d = live(this, "GetTopLevelParent");
    return d ? topLevelOf(d)->self : nullptr;
}

// Searches direct children only and returns the first match from the front. Ids are compared as
// int, so -1 finds a child created with that value.
CWnd* CWnd::GetDlgItem(int id) const
{
    WindowData* d = live(this, "GetDlgItem");
    if (!d) return nullptr;
    for (WindowData* child : d->children)
        if (int(child->id) == id) return child->self;
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    WindowData* d = live(this, "GetDlgCtrlID");
    return d ? int(d->id) : 0;
}

int CWnd::SetDlgCtrlID(int id)
{
    WindowData* d = live(this, "SetDlgCtrlID");
    return d ? int(std::exchange(d->id, UINT(id))) : 0;
}

CWnd* CWnd::GetWindow(UINT command) const
{
    WindowData* d = live(this, "GetWindow");
    if (!d) return nullptr;
    if (command == GW_CHILD) return d->children.empty() ? nullptr : d->children.front()->self;
    if (command == GW_OWNER) return d->owner ? d->owner->self : nullptr;
    // Only children have siblings to step through; a top-level window gets null. As the list runs
    // from front to back, GW_HWNDNEXT is the window just behind.
    if (!d->parent) return nullptr;
    const auto& siblings = d->parent->children;
    const auto at = std::find(siblings.begin(), siblings.end(), d);
    switch (command)
    {
    case GW_HWNDFIRST:
        return siblings.front()->self;
    case GW_HWNDLAST:
        return siblings.back()->self;
    case GW_HWNDNEXT:
        return at + 1 < siblings.end() ? at[1]->self : nullptr;
    case GW_HWNDPREV:
        return at > siblings.begin() ? at[-1]->self : nullptr;
    default:
        return nullptr;
    }
}

BOOL CWnd::IsChild(const CWnd* window) const
{
    WindowData* d = live(this, "IsChild");
    WindowData* other = Layer::dataOf(window);
    return d && other && other != d && isInside(other, d);
}

CWnd* CWnd::WindowFromPoint(POINT point)
{
    if (!onGuiSide("WindowFromPoint")) return nullptr;
    const Layer& layer = Layer::get();
    // The list of top-level windows runs the other way from a list of children: the last one is in
    // front, because SetWindowPos moves a window to the end when it is shown.
    for (auto it = layer.topLevels.rbegin(); it != layer.topLevels.rend(); ++it)
    {
        WindowData* top = *it;
        if ((top->style & WS_VISIBLE) && top->rect.PtInRect(point))
            if (WindowData* hit = Layer::hitTest(top, relativeTo(point, top->rect.TopLeft())))
                return hit->self;
    }
    return nullptr;
}

DWORD CWnd::GetStyle() const
{
    WindowData* d = live(this, "GetStyle");
    return d ? d->style : 0;
}

DWORD CWnd::GetExStyle() const
{
    WindowData* d = live(this, "GetExStyle");
    return d ? d->exStyle : 0;
}

namespace
{
// `bits` refers to either `style` or `exStyle` of the same window. WS_VISIBLE is saved first and
// put back afterwards, so a caller cannot show or hide the window this way.
BOOL changeStyle(WindowData* d, DWORD& bits, DWORD remove, DWORD add, UINT flags)
{
    const DWORD visible = d->style & WS_VISIBLE; // shown and hidden through ShowWindow only
    const bool wasEnabled = takesInput(*d);
    const CSize oldClient = clientSize(*d);
    const CRect oldArea = visibleWindow(*d);
    bits = (bits & ~remove) | add;
    d->style = (d->style & ~WS_VISIBLE) | visible;
    Layer& layer = Layer::get();
    // A window that has just stopped taking input must not hold on to the keyboard or the mouse,
    // and neither may its descendants.
    if (wasEnabled && !takesInput(*d))
    {
        if (layer.focus && isInside(layer.focus, d)) Layer::setFocus(nullptr);
        if (layer.capture && isInside(layer.capture, d)) Layer::setCapture(nullptr);
    }
    if (!(flags & SWP_NOREDRAW)) Layer::invalidate(topLevelOf(d), oldArea | visibleWindow(*d), true);
    Layer::placeNativeWindows(d);
    const CSize client = clientSize(*d);
    // Frame styles change the client area while the window's rectangle stays: adding a scroll bar
    // 17 wide makes the client 17 narrower, which is reported as a new size.
    if (!(client == oldClient)) Layer::send(d, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.cx, client.cy));
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    WindowData* d = live(this, "ModifyStyle");
    return d ? changeStyle(d, d->style, remove, add, flags) : FALSE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    WindowData* d = live(this, "ModifyStyleEx");
    return d ? changeStyle(d, d->exStyle, remove, add, flags) : FALSE;
}

BOOL CWnd::IsWindowVisible() const
{
    WindowData* d = live(this, "IsWindowVisible");
    return d && isShown(*d);
}

BOOL CWnd::IsWindowEnabled() const
{
    WindowData* d = live(this, "IsWindowEnabled");
    // Looks at the window's own bit only; takesInput also takes disabled ancestors into account.
    return d && !(d->style & WS_DISABLED);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    WindowData* d = live(this, "EnableWindow");
    if (!d) return FALSE;
    const BOOL wasDisabled = (d->style & WS_DISABLED) != 0;
    if (enable)
        d->style &= ~WS_DISABLED;
    else
        d->style |= WS_DISABLED;
    // Nothing further happens if the state stays the same, so WM_ENABLE is sent only for a real
    // change. The return value tells whether the window was disabled before.
    if (bool(wasDisabled) == !enable) return wasDisabled;
    Layer& layer = Layer::get();
    if (!enable)
    {
        if (layer.focus && isInside(layer.focus, d)) Layer::setFocus(nullptr);
        if (layer.capture && isInside(layer.capture, d)) Layer::setCapture(nullptr);
    }
    Layer::send(d, WM_ENABLE, WPARAM(enable), 0);
    return wasDisabled;
}

BOOL CWnd::ShowWindow(int command)
{
    WindowData* d = live(this, "ShowWindow");
    if (!d) return FALSE;
    const BOOL wasVisible = (d->style & WS_VISIBLE) != 0;
    // Any command other than SW_HIDE simply shows the window.
    const bool show = command != SW_HIDE;
    SetWindowPos(nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    return wasVisible;
}

// Moves, sizes, restacks, shows or hides, as `flags` allow. The window is asked first, then the
// state is changed and the affected areas invalidated, and only then are the results reported, so
// handlers see the finished state.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
{
    WindowData* d = live(this, "SetWindowPos");
    if (!d) return FALSE;
    const auto keep = d->shared_from_this();
    Layer& layer = Layer::get();
    WindowData* top = topLevelOf(d);
    const CRect oldArea = visibleWindow(*d);
    const CRect oldRect = d->rect;
    const CSize oldClient = clientSize(*d);
    const bool wasVisible = d->style & WS_VISIBLE;

    // The window may change where it goes (a drop-down list keeps its closed height).
    WINDOWPOS changing{this, const_cast<HWND>(after), x, y, cx, cy, flags};
    // Parts that are to stay are filled with the present values, so the handler sees a complete
    // rectangle. It may alter the flags as well, which is why they are read back after the send.
    if (flags & SWP_NOMOVE) changing.x = d->rect.left, changing.y = d->rect.top;
    if (flags & SWP_NOSIZE) changing.cx = d->rect.Width(), changing.cy = d->rect.Height();
    Layer::send(d, WM_WINDOWPOSCHANGING, 0, LPARAM(&changing));
    if (d->destroyed) return FALSE;
    flags = changing.flags;
    CRect r = d->rect;
    if (!(flags & SWP_NOMOVE)) r.MoveToXY(changing.x, changing.y);
    if (!(flags & SWP_NOSIZE))
        r.right = r.left + std::max(0, changing.cx), r.bottom = r.top + std::max(0, changing.cy);
    bool restacked = false;
    if (!(flags & SWP_NOZORDER) && d->parent)
    {
        auto& siblings = d->parent->children;
        const auto before = siblings;
        siblings.erase(std::find(siblings.begin(), siblings.end(), d));
        // HWND_BOTTOM is a marker, not an object, and has to be sorted out before dataOf reads
        // through the pointer. A window that is not a sibling puts this one at the back as well.
        WindowData* behind = after == HWND_BOTTOM ? nullptr : Layer::dataOf(after);
        if (after == HWND_TOP)
            siblings.insert(siblings.begin(), d);
        else if (auto at = std::find(siblings.begin(), siblings.end(), behind);
                 behind && at != siblings.end())
            siblings.insert(at + 1, d);
        else
            siblings.push_back(d);
        restacked = siblings != before;
    }
    d->rect = r;
    if (flags & SWP_SHOWWINDOW) d->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) d->style &= ~WS_VISIBLE;
    const bool visible = d->style & WS_VISIBLE;
    const bool moved = !(r.TopLeft() == oldRect.TopLeft()), sized = !(r.Size() == oldRect.Size());
    const bool shownChanged = visible != wasVisible;
    if (d->top)
    {
        if (visible && (shownChanged || (flags & SWP_SHOWWINDOW)))
        {
            // A popup shown goes in front of the other top-level windows.
            std::erase(layer.topLevels, d);
            layer.topLevels.push_back(d);
        }
        // placeSurface invalidates by itself when the size changes, so a moved window is not
        // repainted. For a child, the other branch covers both the old and the new area, since
        // moving it uncovers part of its parent.
        if (moved || sized || shownChanged) Layer::placeSurface(d);
        if (shownChanged && visible) Layer::invalidate(d, CRect(CPoint(), r.Size()), true);
    }
    else if (!(flags & SWP_NOREDRAW) && (moved || sized || restacked || shownChanged))
        Layer::invalidate(top, oldArea | visibleWindow(*d), true);
    Layer::placeNativeWindows(d);
    // Any of these handlers may destroy the window, hence the test before each later message.
    // WM_SIZE depends on the client area, so a mere move does not send it.
    if (shownChanged) Layer::send(d, WM_SHOWWINDOW, visible, 0);
    if (moved && !d->destroyed) Layer::send(d, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    const CSize client = clientSize(*d);
    if (!(client == oldClient) && !d->destroyed)
        Layer::send(d, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.cx, client.cy));
    return TRUE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    WindowData* d = live(this, "GetWindowRect");
    if (!d || !rect) return;
    *rect = CRect(topLevelOf(d)->rect.TopLeft() + windowOriginInTop(*d), d->rect.Size());
}

void CWnd::GetClientRect(LPRECT rect) const
{
    WindowData* d = live(this, "GetClientRect");
    if (!d || !rect) return;
    *rect = CRect(CPoint(), clientSize(*d));
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    WindowData* d = live(this, "ClientToScreen");
    if (d && point) *point = CPoint(*point) + clientOriginOnScreen(*d);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    WindowData* d = live(this, "ClientToScreen");
    if (d && rect) *rect = CRect(*rect) + clientOriginOnScreen(*d);
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    WindowData* d = live(this, "ScreenToClient");
    if (d && point) *point = relativeTo(*point, clientOriginOnScreen(*d));
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    WindowData* d = live(this, "ScreenToClient");
    if (d && rect) *rect = CRect(*rect) - clientOriginOnScreen(*d);
}

void CWnd::MapWindowPoints(const CWnd* to, LPPOINT points, UINT count) const
{
    WindowData* d = live(this, "MapWindowPoints");
    if (!d || !points) return;
    WindowData* target = Layer::dataOf(to);
    // The shift is this window's client origin minus the target's, a null target meaning the
    // screen. From an origin of (100, 50) to one of (30, 20) it is (70, 30), so the point (5, 5)
    // becomes (75, 35).
    const CPoint shift =
        relativeTo(clientOriginOnScreen(*d), target ? clientOriginOnScreen(*target) : CPoint());
    for (UINT i = 0; i < count; ++i)
        points[i] = CPoint(points[i]) + shift;
}

void CWnd::MapWindowPoints(const CWnd* to, LPRECT rect) const
{
    // The rectangle is treated as two points, which relies on its four members lying in the order
    // left, top, right, bottom.
    if (rect) MapWindowPoints(to, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::CalcWindowRect(LPRECT clientRect, UINT adjustType)
{
    WindowData* d = live(this, "CalcWindowRect");
    if (!d || !clientRect) return;
    CRect insets = frameInsets(*d);
    // frameInsets already counts the scroll bars, so they are taken off again unless the caller
    // asks for them with adjustOutside.
    if (adjustType != adjustOutside)
    {
        if (d->style & WS_VSCROLL) insets.right -= GetSystemMetrics(SM_CXVSCROLL);
        if (d->style & WS_HSCROLL) insets.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    }
    CRect r(*clientRect);
    r.InflateRect(insets.left, insets.top, insets.right, insets.bottom);
    *clientRect = r;
}

void CWnd::Invalidate(BOOL erase)
{
    InvalidateRect(nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase)
{
    WindowData* d = live(this, "InvalidateRect");
    if (!d) return;
    const CPoint origin = clientOriginInTop(*d);
    const CRect area = (rect ? CRect(*rect) + origin : CRect(origin, clientSize(*d))) & visibleClient(*d);
    if (area.IsRectEmpty()) return;
    // Children are not marked for erasing, only this window is, in contrast to an invalidation
    // with eraseAll. A hidden or wholly clipped window has returned above with an empty area.
    Layer::invalidate(topLevelOf(d), area, false);
    if (erase) d->erase = true;
}

void CWnd::UpdateWindow()
{
    WindowData* d = live(this, "UpdateWindow");
    // Paints all that is pending in the whole top-level window, not just this window's part.
    if (d) Layer::paint(topLevelOf(d));
}

void CWnd::SetWindowText(LPCTSTR text)
{
    SendMessage(WM_SETTEXT, 0, LPARAM(text));
}

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const
{
    return int(
        const_cast<CWnd*>(this)->SendMessage(WM_GETTEXT, WPARAM(std::max(0, maxCount)), LPARAM(buffer)));
}

void CWnd::GetWindowText(CString& text) const
{
    const int length = GetWindowTextLength();
    // One unit more than the text leaves room for the terminator. The copied length is clamped
    // below because a window class may answer WM_GETTEXT in its own way.
    std::u16string buffer(size_t(length) + 1, u'\0');
    const int copied = GetWindowText(buffer.data(), length + 1);
    buffer.resize(size_t(std::clamp(copied, 0, length)));
    text = CString(std::move(buffer));
}

int CWnd::GetWindowTextLength() const
{
    return int(const_cast<CWnd*>(this)->SendMessage(WM_GETTEXTLENGTH));
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, WPARAM(font), redraw);
}

CFont* CWnd::GetFont() const
{
    return reinterpret_cast<CFont*>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT));
}

// The handler runs before this returns. A call off the GUI side is refused and answers 0; it is
// not passed over to the GUI thread.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = live(this, "SendMessage");
    return d ? Layer::send(d, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = live(this, "PostMessage");
    if (!d || d->destroying) return FALSE;
    // The queue holds the window weakly, so a waiting message does not keep it alive, and unlink
    // drops the messages still waiting for it. The current user gesture is stored with the
    // message.
    Layer::get().queue.push_back(
        {d->weak_from_this(), message, wParam, lParam, {}, ks::UserGesture::current()});
    return TRUE;
}

CWnd* CWnd::SetFocus()
{
    WindowData* d = live(this, "SetFocus");
    if (!d) return nullptr;
    const Layer& layer = Layer::get();
    CWnd* previous = layer.focus ? layer.focus->self : nullptr;
    Layer::setFocus(d);
    return previous;
}

CWnd* CWnd::GetFocus()
{
    if (!onGuiSide("GetFocus")) return nullptr;
    const Layer& layer = Layer::get();
    return layer.focus ? layer.focus->self : nullptr;
}

CWnd* CWnd::SetCapture()
{
    WindowData* d = live(this, "SetCapture");
    if (!d) return nullptr;
    const Layer& layer = Layer::get();
    CWnd* previous = layer.capture ? layer.capture->self : nullptr;
    Layer::setCapture(d);
    return previous;
}

CWnd* CWnd::GetCapture()
{
    if (!onGuiSide("GetCapture")) return nullptr;
    const Layer& layer = Layer::get();
    return layer.capture ? layer.capture->self : nullptr;
}

CWnd* GetFocus()
{
    return CWnd::GetFocus();
}

CWnd* GetCapture()
{
    return CWnd::GetCapture();
}

BOOL ReleaseCapture()
{
    if (!onGuiSide("ReleaseCapture")) return FALSE;
    Layer::setCapture(nullptr);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse)
{
    WindowData* d = live(this, "SetTimer");
    if (!d || d->destroying) return 0;
    Layer& layer = Layer::get();
    // Intervals below 10 are raised to 10, so a timer of 0 does not fire without pause. Setting an
    // id that this window already uses restarts that timer and adds no second one.
    const int64_t interval = std::max<int64_t>(elapse, 10);
    const int64_t due = ks::win::now() + interval;
    for (Timer& t : layer.timers)
        if (t.window == d && t.id == id)
        {
            t.interval = interval, t.due = due;
            return id;
        }
    layer.timers.push_back({d, id, interval, due});
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    WindowData* d = live(this, "KillTimer");
    if (!d) return FALSE;
    return std::erase_if(Layer::get().timers,
                         [d, id](const Timer& t) { return t.window == d && t.id == id; }) > 0;
}

BOOL CWnd::EnableToolTips(BOOL enable)
{
    WindowData* d = live(this, "EnableToolTips");
    if (!d) return FALSE;
    d->toolTips = enable;
    return TRUE;
}

INT_PTR CWnd::OnToolHitTest(CPoint, TOOLINFO*) const
{
    return -1;
}

BOOL CWnd::FilterToolTipMessage(MSG*)
{
    return FALSE;
}

// Ordinary children have no system window of their own and answer 0; a top-level window answers
// its surface's id, a native child its own.
uintptr_t CWnd::GetNativeId() const
{
    WindowData* d = live(this, "GetNativeId");
    if (!d) return 0;
    if (d->top) return d->top->surface->nativeId();
    return d->native ? d->nativeId : 0;
}

// Repeats the message now being handled with its original arguments, as stored by Layer::send.
// Changed arguments in a handler therefore do not reach the default step.
LRESULT CWnd::Default()
{
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The halves are read as signed numbers, so positions to the left of or above the origin stay
    // negative. The value has a meaning only for messages that carry a position.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message)
    {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_SIZE:
        OnSize(UINT(wParam), LOWORD(uint64_t(lParam)), HIWORD(uint64_t(lParam)));
        return 0;
    case WM_MOVE:
        OnMove(point.x, point.y);
        return 0;
    case WM_SHOWWINDOW:
        OnShowWindow(BOOL(wParam), UINT(lParam));
        return 0;
    case WM_ENABLE:
        OnEnable(BOOL(wParam));
        return 0;
    case WM_SETFOCUS:
        OnSetFocus(reinterpret_cast<CWnd*>(wParam));
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(reinterpret_cast<CWnd*>(wParam));
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(reinterpret_cast<CWnd*>(lParam));
        return 0;
    case WM_SETCURSOR:
        // Hit codes may be negative. Without the detour through SHORT, -1 would arrive as 65535.
        return OnSetCursor(reinterpret_cast<CWnd*>(wParam), UINT(SHORT(LOWORD(uint64_t(lParam)))),
                           HIWORD(uint64_t(lParam)));
    case WM_MOUSEMOVE:
        OnMouseMove(UINT(wParam), point);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(UINT(wParam), point);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(UINT(wParam), point);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(UINT(wParam), point);
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(UINT(wParam), point);
        return 0;
    case WM_RBUTTONUP:
        OnRButtonUp(UINT(wParam), point);
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel's turn is signed: a step of -120 lies in the high word as 65416, and the
        // conversion to short brings it back.
        return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), short(GET_WHEEL_DELTA_WPARAM(wParam)), point);
    case WM_CONTEXTMENU:
        OnContextMenu(reinterpret_cast<CWnd*>(wParam), point);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(UINT(wParam), LOWORD(uint64_t(lParam)), HIWORD(uint64_t(lParam)));
        return 0;
    case WM_KEYUP:
        OnKeyUp(UINT(wParam), LOWORD(uint64_t(lParam)), HIWORD(uint64_t(lParam)));
        return 0;
    case WM_CHAR:
        OnChar(UINT(wParam), LOWORD(uint64_t(lParam)), HIWORD(uint64_t(lParam)));
        return 0;
    case WM_TIMER:
        OnTimer(UINT_PTR(wParam));
        return 0;
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CWnd*>(lParam));
        return 0;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CWnd*>(lParam));
        return 0;
    case WM_COMMAND:
        // A handler that answers TRUE ends the matter. Otherwise the default step reflects the
        // message to the control it came from; WM_NOTIFY below works the same way but also carries
        // a result.
        return OnCommand(wParam, lParam) ? 0 : Default();
    case WM_NOTIFY:
    {
        LRESULT result = 0;
        return OnNotify(wParam, lParam, &result) ? result : Default();
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    if (!d) return 0;
    // A control's notification reaches the control again, when it is this window's child.
    auto reflect = [&](CWnd* control)
    {
        // The parent test limits reflection to direct children. The shifted message number keeps
        // the control from taking it for a command of its own children; if it is not handled
        // there, the answer is 0.
        WindowData* c = Layer::dataOf(control);
        return c && c->parent == d ? Layer::send(c, WM_REFLECT_BASE + message, wParam, lParam) : 0;
    };
    switch (message)
    {
    case WM_SETTEXT:
        d->text = lParam ? reinterpret_cast<LPCTSTR>(lParam) : u"";
        if (d->top && d->top->surface) d->top->surface->setTitle(d->text);
        return TRUE;
    case WM_GETTEXT:
    {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out || wParam == 0) return 0;
        // One unit of the buffer is reserved for the terminator: 10 characters into a buffer of 5
        // copy 4 and answer 4.
        const size_t count = std::min<size_t>(size_t(d->text.GetLength()), wParam - 1);
        std::copy_n(d->text.c_str(), count, out);
        out[count] = u'\0';
        return LRESULT(count);
    }
    case WM_GETTEXTLENGTH:
        return d->text.GetLength();
    case WM_SETFONT:
    {
        const auto* font = reinterpret_cast<const CFont*>(wParam);
        // The window keeps its own CFont, so the caller's may go away. A null font returns the
        // window to uiFont, and WM_GETFONT then answers null.
        d->font = font && !font->IsNull() ? std::make_unique<CFont>(*font) : nullptr;
        if (LOWORD(uint64_t(lParam))) Invalidate();
        return 0;
    }
    case WM_GETFONT:
        return LRESULT(d->font.get());
    case WM_ERASEBKGND:
    {
        auto* dc = reinterpret_cast<CDC*>(wParam);
        // An answer of 0 says that the background was not erased, which is the case for a class
        // without a brush.
        if (!dc || !d->windowClass->brush) return 0;
        CRect box;
        dc->GetClipBox(&box);
        dc->FillRect(&box, &*d->windowClass->brush);
        return 1;
    }
    case WM_PAINT:
    {
        CPaintDC dc(this);
        return 0;
    }
    case WM_NCPAINT:
        if (auto* dc = reinterpret_cast<CDC*>(wParam)) paintFrame(*dc, *d);
        return 0;
    case WM_NCHITTEST:
    {
        const CPoint p =
            relativeTo(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), clientOriginOnScreen(*d));
        const CSize size = clientSize(*d);
        if (CRect(CPoint(), size).PtInRect(p)) return HTCLIENT;
        const CRect insets = frameInsets(*d);
        CRect window(CPoint(), d->rect.Size());
        // The window's rectangle is shifted so that the client area begins at (0, 0), the same
        // terms as `p`. With insets of 1 and 19 it starts at (-1, -19).
        window -= CPoint(insets.left, insets.top);
        if (!window.PtInRect(p)) return HTNOWHERE;
        // Each bar covers only the length of the client area beside it, so the corner where the
        // two meet counts as border.
        if ((d->style & WS_VSCROLL) && p.x >= size.cx && p.y < size.cy) return HTVSCROLL;
        if ((d->style & WS_HSCROLL) && p.y >= size.cy && p.x < size.cx) return HTHSCROLL;
        return HTBORDER;
    }
    case WM_SETCURSOR:
    {
        // The parent is asked first, and its default asks its own parent, so the outermost window
        // can decide before the one under the pointer. An ancestor's default sets nothing itself,
        // because wParam names another window.
        if (d->parent && Layer::send(d->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        if (reinterpret_cast<CWnd*>(wParam) != this) return FALSE;
        const int hit = SHORT(LOWORD(uint64_t(lParam)));
        if (hit == HTCLIENT)
        {
            if (!d->windowClass->cursor) return FALSE;
            ::SetCursor(d->windowClass->cursor);
        }
        else
            ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return TRUE;
    }
    case WM_RBUTTONUP:
    {
        // Mouse positions are relative to the client area, while WM_CONTEXTMENU carries screen
        // coordinates.
        CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        ClientToScreen(&p);
        return SendMessage(WM_CONTEXTMENU, WPARAM(this), MAKELPARAM(p.x, p.y));
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // Passed up until an ancestor handles it. For WM_CONTEXTMENU, wParam keeps naming the
        // window where the click took place.
        return d->parent ? Layer::send(d->parent, message, wParam, lParam) : 0;
    case WM_COMMAND:
        return reflect(reinterpret_cast<CWnd*>(lParam));
    case WM_NOTIFY:
        return lParam ? reflect(reinterpret_cast<const NMHDR*>(lParam)->hwndFrom) : 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        return reflect(reinterpret_cast<CWnd*>(lParam));
    case WM_DRAWITEM:
        return lParam ? reflect(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem) : 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == WPARAM(HTVSCROLL) || wParam == WPARAM(HTHSCROLL))
            startScrollBarTrack(d, int(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
    // FALSE means not handled, and WindowProc then goes on to the default step.
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

int CWnd::OnCreate(CREATESTRUCT*)
{
    // The default step answers 0 for WM_CREATE, which lets the creation continue.
    return int(Default());
}

BOOL CWnd::OnEraseBkgnd(CDC*)
{
    return BOOL(Default());
}

BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    return BOOL(Default());
}

BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return BOOL(Default());
}

// Handlers whose default is the default step and nothing else.
void CWnd::OnDestroy()
{
    Default();
}
void CWnd::OnPaint()
{
    Default();
}
void CWnd::OnSize(UINT, int, int)
{
    Default();
}
void CWnd::OnMove(int, int)
{
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT)
{
    Default();
}
void CWnd::OnEnable(BOOL)
{
    Default();
}
void CWnd::OnSetFocus(CWnd*)
{
    Default();
}
void CWnd::OnKillFocus(CWnd*)
{
    Default();
}
void CWnd::OnCaptureChanged(CWnd*)
{
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint)
{
    // An override that does not call this also suppresses the context menu, because the default
    // step is what sends WM_CONTEXTMENU.
    Default();
}
void CWnd::OnContextMenu(CWnd*, CPoint)
{
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CWnd*)
{
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*)
{
    // The default step reflects the message to the scroll bar control that sent it, if that is a
    // child of this window.
    Default();
}

// ---- native windows ----------------------------------------------------------------------------

BOOL CNativeWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // WS_CHILD is forced, so without a living parent the creation fails. The ordinary creation,
    // with its messages, is complete before the system window exists; handlers for those messages
    // cannot count on a native id.
    if (!CWnd::Create(nullptr, u"", style | WS_CHILD, rect, parent, id)) return FALSE;
    WindowData* d = Layer::dataOf(this);
    WindowData* top = topLevelOf(d);
    d->native = true;
    // Made in top-level coordinates at the window's present place and visibility. Later changes
    // reach it through placeNativeWindows.
    d->nativeId =
        top->top->surface->createNativeChild(CRect(windowOriginInTop(*d), d->rect.Size()), isShown(*d));
    // An id of 0 means that the surface could not make the system window; the finished CWnd window
    // is then taken down again, so a failed call leaves nothing behind.
    if (d->nativeId) return TRUE;
    DestroyWindow();
    return FALSE;
}
