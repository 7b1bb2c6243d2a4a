// Menu records and the open popup menu: its windows, layout, drawing and input.

#include "platform/win/CMenu.h"

#include "platform/sys/LibraryStatic.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

using namespace ks::win;

namespace ks::win
{
// Keeps a library of menu records and runs the one popup menu that can be open. An HMENU is a
// pointer to a MenuData, looked up in the set of live menus before it is used, and an attached
// submenu belongs to its parent. TrackPopupMenu hands a record to the Tracker, which copies the
// entries, so the open menu does not depend on the record. The Tracker holds a stack of Levels,
// the root first and the innermost submenu last, and pointer and key input moves the highlight or
// changes that stack. A choice closes the stack and is then posted to the owner as WM_COMMAND.
struct MenuItem
{
    UINT flags = 0;
    UINT id = 0;
    CString text;
    HMENU popup = nullptr;
};

// One menu's record, the object an HMENU points to. It is created by CreatePopupMenu, freed by
// destroyMenu and listed in liveMenus() in between.
struct MenuData
{
    // Positions used with MF_BYPOSITION are indexes into this vector, so separators and submenu
    // entries count too.
    std::vector<MenuItem> items;
    /// Belongs to another menu as its submenu.
    bool attached = false;
};
} // namespace ks::win

namespace
{
// The register of menus that exist. A handle is compared with its contents by address, so a stale
// pointer can be rejected without being dereferenced.
std::set<const MenuData*>& liveMenus()
{
    // Never destroyed, so that a menu of an object that goes with the library later, in any order, is
    // still found and freed; an empty set holds no memory.
    static ks::NeverDestroyed<std::set<const MenuData*>> menus;
    return *menus;
}

// The check the HMENU functions pass through: it gives null off the GUI side, for a null handle
// and for a menu that is not registered. Callers turn that null into their own failure value.
MenuData* menuOf(HMENU menu, const char* call)
{
    return onGuiSide(call) && menu && liveMenus().count(menu) ? menu : nullptr;
}

// True when inner is this menu or lies at any depth below it. AppendMenu asks this before
// attaching, because a cycle would make this recursion, the copying and the destruction endless.
bool contains(const MenuData* menu, const MenuData* inner)
{
    if (menu == inner) return true;
    for (const MenuItem& item : menu->items)
        if (item.popup && contains(item.popup, inner)) return true;
    return false;
}

/// The entry `item` names: a position with MF_BYPOSITION, else the first entry with that command id
/// in the menu or its submenus.
MenuItem* findItem(MenuData* menu, UINT item, UINT flags)
{
    // A position counts in this menu alone and does not go into submenus. One past the end gives
    // null.
    if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem& entry : menu->items)
    {
        if (entry.popup)
        {
            // Depth first: a submenu is searched completely before the entries after it, so an id
            // inside an earlier submenu wins over the same id further down. The submenu entry
            // itself has no command id to match.
            if (MenuItem* inner = findItem(entry.popup, item, flags)) return inner;
        }
        else if (!(entry.flags & MF_SEPARATOR) && entry.id == item)
            return &entry;
    }
    return nullptr;
}

// Frees the menu and the submenus below it. Callers pass a menu they have found to be live.
void destroyMenu(MenuData* menu)
{
    // Taken off the register before the memory goes, so the register does not hold a freed
    // address.
    liveMenus().erase(menu);
    for (const MenuItem& item : menu->items)
        if (item.popup && liveMenus().count(item.popup)) destroyMenu(item.popup);
    delete menu;
}

/// The text as a menu shows it: "&&" is "&", a single "&" marks a mnemonic and is not shown.
CString shownText(const CString& text)
{
    std::u16string out;
    const std::u16string& in = text.str();
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Skips the marker and lets the character after it through, whatever it is: "&Open" gives
        // "Open", and "Save && Quit" gives "Save & Quit" because the second ampersand is the one
        // copied. An ampersand at the very end has nothing to mark and is dropped below.
        if (in[i] == u'&' && i + 1 < in.size())
            ++i;
        else if (in[i] == u'&')
            continue;
        out += in[i];
    }
    return CString(std::move(out));
}

// ---- the open menu -----------------------------------------------------------------------------

struct Entry
{
    // The MF_ bits AppendMenu kept; the questions below are answered from them.
    UINT flags = 0;
    UINT id = 0;
    CString text;
    std::vector<Entry> sub;
    bool separator() const { return flags & MF_SEPARATOR; }
    bool popup() const { return flags & MF_POPUP; }
    bool enabled() const { return !(flags & (MF_GRAYED | MF_DISABLED)); }
    // Disabled entries count as selectable: they can be highlighted, while the choosing code tests
    // enabled() separately.
    bool selectable() const { return !separator(); }
};

// A deep copy of the menu and its submenus. Changing, checking or destroying the record afterwards
// does not affect the menu on the screen.
std::vector<Entry> copyEntries(const MenuData* menu)
{
    std::vector<Entry> out;
    for (const MenuItem& item : menu->items)
        out.push_back(
            {item.flags, item.id, item.text, item.popup ? copyEntries(item.popup) : std::vector<Entry>()});
    return out;
}

constexpr int kFrame = 2;      // outline and a pixel of room
constexpr int kCheckArea = 20; // left of the text: the check mark
constexpr int kArrowArea = 18; // right of the text: the submenu arrow
constexpr int kSeparator = 7;
constexpr int kScrollBand = 12; // the arrow bands of a menu that scrolls
constexpr int kMinimumWidth = 100;

class MenuWindow;

/// One open menu window: the entries it shows, their layout (content coordinates), the highlighted
/// entry, and the first entry shown when it scrolls.
struct Level
{
    // Points into the Tracker's root_, or into the sub list of an entry there, so it holds as long
    // as root_ is not replaced.
    const std::vector<Entry>* entries = nullptr;
    // Offsets from the top of the first entry, before scrolling; entryRect() turns them into
    // window coordinates.
    std::vector<int> tops;
    std::vector<int> heights;
    int contentHeight = 0;
    int width = 0;
    // Index of the highlighted entry, or -1 for none.
    int hot = -1;
    int first = 0;
    bool scrolls = false;
    CRect screenRect;
    /// The entry of the level below that opened this one.
    int openedFrom = -1;
    // Declared last and so destroyed first, while the layout its MenuWindow refers to still
    // exists.
    std::unique_ptr<MenuWindow> window;

    // Height left for entries. A scrolling window 600 high has 600 - 4 - 24 = 572.
    int inside() const { return screenRect.Height() - 2 * kFrame - (scrolls ? 2 * kScrollBand : 0); }
    int contentTop() const { return kFrame + (scrolls ? kScrollBand : 0); }
    /// The entry's rectangle in the window, while it is shown (empty when scrolled away).
    CRect entryRect(int i) const
    {
        // Measured from the first entry shown, which sits at contentTop(). With first at 0 and no
        // scrolling, an entry whose top is 18 lands at y = 20.
        const int y = contentTop() + tops[size_t(i)] - tops[size_t(first)];
        // An entry that would be cut off at the bottom counts as not shown, so there are no
        // partial rows to draw or hit.
        if (i < first || y + heights[size_t(i)] > contentTop() + inside()) return CRect();
        return CRect(kFrame, y, screenRect.Width() - kFrame, y + heights[size_t(i)]);
    }
    // Walks down from first until an entry no longer fits. The answer is at least first, even if
    // that one does not fit.
    int lastShown() const
    {
        int last = first;
        while (last + 1 < int(entries->size()) && !entryRect(last + 1).IsRectEmpty())
            ++last;
        return last;
    }
};

// The window of one Level. It holds a reference, which stays good as the stack grows because the
// Tracker keeps Levels behind unique_ptr.
class MenuWindow : public CWnd
{
public:
    explicit MenuWindow(Level& level) : level_(level) {}
    // Destroys the window while this is still a MenuWindow, before the base class destructor runs.
    ~MenuWindow() override { DestroyWindow(); }
    void invalidateEntry(int i)
    {
        const CRect r = level_.entryRect(i);
        if (!r.IsRectEmpty()) InvalidateRect(&r, FALSE);
    }

protected:
    void OnPaint() override;

private:
    Level& level_;
};

// Draws the part of the Level that is scrolled into view, using the same entryRect() that hit
// testing uses, so what is drawn and what is clicked agree.
void MenuWindow::OnPaint()
{
    CPaintDC dc(this);
    const CRect all(CPoint(), level_.screenRect.Size());
    const CBrush face(GetSysColor(COLOR_MENU));
    dc.FillRect(&all, &face);
    drawFrame(dc, all, GetSysColor(COLOR_BTNSHADOW));
    const CPen oldPen = dc.GetCurrentPen();
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(uiFont());
    const int last = level_.lastShown();
    for (int i = level_.first; i <= last; ++i)
    {
        const Entry& e = (*level_.entries)[size_t(i)];
        const CRect r = level_.entryRect(i);
        if (e.separator())
        {
            dc.MoveTo(r.left + 2, r.CenterPoint().y);
            dc.LineTo(r.right - 2, r.CenterPoint().y);
            continue;
        }
        const bool hot = i == level_.hot;
        if (hot)
        {
            const CBrush highlight(GetSysColor(COLOR_HIGHLIGHT));
            dc.FillRect(&r, &highlight);
        }
        // Disabled wins over highlighted: a grey entry keeps its grey text on the highlight
        // colour.
        const COLORREF ink = !e.enabled() ? GetSysColor(COLOR_GRAYTEXT)
                             : hot        ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                          : GetSysColor(COLOR_MENUTEXT);
        dc.SetTextColor(ink);
        CRect text(r.left + kCheckArea, r.top, r.right - kArrowArea, r.bottom);
        // DT_NOPREFIX because shownText() has already dealt with the ampersands; without it a
        // literal one would be taken as a mnemonic mark.
        dc.DrawText(shownText(e.text), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        const CPen pen(PS_SOLID, 1, ink);
        dc.SelectObject(pen);
        if (e.flags & MF_CHECKED)
        {
            // A tick: down-right from the left, then up to the right.
            const int x = r.left + 6, y = r.CenterPoint().y;
            for (int k = 0; k < 2; ++k)
            {
                // Drawn twice, one pixel lower the second time, for a thicker stroke. With x = 8
                // and y = 20 the first pass goes (8, 19), (11, 22), (17, 16).
                dc.MoveTo(x, y - 1 + k), dc.LineTo(x + 3, y + 2 + k), dc.LineTo(x + 9, y - 4 + k);
            }
        }
        if (e.popup()) drawArrow(dc, CPoint(r.right - 6, r.CenterPoint().y), 1, 0, ink);
    }
    dc.SelectObject(oldPen);
    if (level_.scrolls)
    {
        const COLORREF on = GetSysColor(COLOR_MENUTEXT), off = GetSysColor(COLOR_GRAYTEXT);
        const int middle = all.Width() / 2;
        // An arrow is grey when there is nothing more in its direction: up at the first entry,
        // down once the last entry is shown.
        drawArrow(dc, CPoint(middle, kFrame + 3), 0, -1, level_.first > 0 ? on : off);
        drawArrow(dc, CPoint(middle, all.Height() - kFrame - 4), 0, 1,
                  level_.lastShown() + 1 < int(level_.entries->size()) ? on : off);
    }
}

// Turns the pointer grab of the level's surface on or off, and does nothing when the level has no
// top-level window behind it.
void grabPointer(const Level& level, bool on)
{
    if (WindowData* w = Layer::dataOf(level.window.get()); w && w->top) w->top->surface->grabPointer(on);
}

// The state of the open menu. It is open exactly while levels_ is not empty, and the entries,
// owner and screen area are set by open().
class Tracker
{
public:
    bool open(MenuData* menu, UINT flags, CPoint at, WindowData* owner)
    {
        // Must come before root_ is replaced, because the levels of a menu still open point into
        // it. That menu closes without a choice.
        close(std::nullopt);
        root_ = copyEntries(menu);
        if (root_.empty()) return false;
        owner_ = owner->weak_from_this();
        ownerTop_ = topLevelOf(owner);
        // Needed before makeLevel(), which limits the height to this area.
        screen_ = ownerTop_->top->backEnd->screenArea();
        // Until armed_ is set, a release chooses nothing. This keeps the release of the click that
        // opened the menu from picking the entry that appeared under the pointer; a move away from
        // openedAt_ or a press in the menu arms it.
        armed_ = false;
        openedAt_ = Layer::get().cursorPosition;
        auto level = makeLevel(root_);
        if (!level) return false;
        CPoint place = at;
        // The alignment flags say which edge or middle of the menu falls on the point; without
        // them it is the top-left corner.
        if (flags & TPM_RIGHTALIGN)
            place.x -= level->width;
        else if (flags & TPM_CENTERALIGN)
            place.x -= level->width / 2;
        if (flags & TPM_BOTTOMALIGN)
            place.y -= level->screenRect.Height();
        else if (flags & TPM_VCENTERALIGN)
            place.y -= level->screenRect.Height() / 2;
        const CSize size = level->screenRect.Size();
        // Kept on the screen: flipped to the other side of the point when it does not fit.
        if (place.x + size.cx > screen_.right)
            place.x = at.x - size.cx >= screen_.left ? at.x - size.cx : screen_.right - size.cx;
        if (place.y + size.cy > screen_.bottom)
            place.y = at.y - size.cy >= screen_.top ? at.y - size.cy : screen_.bottom - size.cy;
        // The left and top edges win, so a menu wider than the screen still shows its beginning.
        place.x = std::max<int>(place.x, screen_.left), place.y = std::max<int>(place.y, screen_.top);
        // Shown before it joins the stack, so a failure leaves levels_ empty and the menu closed.
        if (!show(*level, place)) return false;
        levels_.push_back(std::move(level));
        // No window keeps the mouse capture, which would compete with the grab taken next.
        Layer::setCapture(nullptr);
        // The root level alone takes the grab, and close() releases it there. Submenus need none
        // of their own, since pointer() finds the level from the screen point.
        grabPointer(*levels_.front(), true);
        return true;
    }

    bool isOpen() const { return !levels_.empty(); }

    /// Closes every level; a chosen id goes to the owner as a command.
    void close(std::optional<UINT> chosen)
    {
        if (levels_.empty()) return;
        grabPointer(*levels_.front(), false);
        // The stack is emptied before the windows are destroyed, so isOpen() is already false for
        // anything that runs during their destruction.
        auto closing = std::move(levels_);
        levels_.clear();
        closing.clear();
        const auto owner = owner_.lock();
        owner_.reset();
        // Posted and not sent, so the command handler does not run inside the input handling that
        // made the choice. An owner that is gone or on its way out gets nothing.
        if (chosen && owner && owner->self && !owner->destroying)
            owner->self->PostMessage(WM_COMMAND, MAKEWPARAM(int(*chosen), 0), 0);
    }

    // An owner that no longer exists counts as being destroyed.
    bool ownerDestroying() const
    {
        const auto owner = owner_.lock();
        return !owner || owner->destroying;
    }

    // Finds the level under the point and acts on its entry: moving or pressing highlights it and
    // opens or closes submenus, and releasing over an enabled plain entry chooses it.
    void pointer(CPoint screen, const PointerEvent& event)
    {
        if (event.kind == PointerEvent::Move && !(screen == openedAt_)) armed_ = true;
        int at = -1;
        // Innermost level first, because a submenu overlaps its parent by a few pixels and lies in
        // front of it.
        for (int i = int(levels_.size()) - 1; i >= 0 && at < 0; --i)
            if (levels_[size_t(i)]->screenRect.PtInRect(screen)) at = i;
        if (at < 0)
        {
            // A press outside closes the menu; moves, releases and wheel turns there change
            // nothing.
            if (event.kind == PointerEvent::Press) close(std::nullopt);
            return;
        }
        Level& level = *levels_[size_t(at)];
        const CPoint local = relativeTo(screen, level.screenRect.TopLeft());
        if (event.kind == PointerEvent::Wheel)
        {
            // Three entries a notch: a delta of 120 gives -3, towards the first entry. The
            // division drops fractions, so a delta of 60 does not scroll.
            scroll(level, -event.wheelDelta / WHEEL_DELTA * 3);
            return;
        }
        if (event.kind == PointerEvent::SidewaysWheel) return;
        // The frame and arrow bands of a scrolling menu hold no entries. A press there moves the
        // list by one.
        if (level.scrolls && (local.y < level.contentTop() || local.y >= level.contentTop() + level.inside()))
        {
            if (event.kind == PointerEvent::Press) scroll(level, local.y < level.contentTop() ? -1 : 1);
            return;
        }
        const int i = entryAt(level, local);
        // Arms the menu even if the pointer has not moved, so a plain click on an entry chooses
        // it.
        if (event.kind == PointerEvent::Press) armed_ = true;
        if (i < 0) return;
        const Entry& e = (*level.entries)[size_t(i)];
        if (event.kind == PointerEvent::Move || event.kind == PointerEvent::Press)
        {
            // Comes before opening the submenu, which is placed beside the entry's rectangle.
            setHot(at, i);
            if (e.popup() && e.enabled())
                openSubmenu(at, i, false);
            else
                closeAbove(at);
        }
        else if (event.kind == PointerEvent::Release && armed_ && e.enabled() && !e.popup())
            close(e.id);
    }

    // Keys go to the innermost level. A menu must be open, because levels_.back() is read without
    // a check.
    void key(UINT key)
    {
        const int at = int(levels_.size()) - 1;
        Level& level = *levels_.back();
        const auto& entries = *level.entries;
        switch (key)
        {
        case VK_UP:
        case VK_DOWN:
        {
            const int step = key == VK_DOWN ? 1 : -1, n = int(entries.size());
            // With nothing highlighted the start lies just outside the list, so Down reaches entry
            // 0 and Up reaches the last one.
            int i = level.hot < 0 ? (step > 0 ? -1 : n) : level.hot;
            for (int tries = 0; tries < n; ++tries)
            {
                // Adding n keeps the remainder from going negative. With 5 entries, Down from 4
                // gives 0 and Up from 0 gives 4. Separators are stepped over, for at most n tries.
                i = (i + step + n) % n;
                if (entries[size_t(i)].selectable()) break;
            }
            setHot(at, i);
            break;
        }
        case VK_HOME:
        case VK_END:
        {
            const int n = int(entries.size());
            for (int k = 0; k < n; ++k)
            {
                // Counts from the end wanted: with 5 entries End tries 4, 3, 2 and so on until it
                // meets one that is not a separator.
                const int i = key == VK_HOME ? k : n - 1 - k;
                if (entries[size_t(i)].selectable())
                {
                    setHot(at, i);
                    break;
                }
            }
            break;
        }
        case VK_RIGHT:
            if (level.hot >= 0 && entries[size_t(level.hot)].popup() && entries[size_t(level.hot)].enabled())
                openSubmenu(at, level.hot, true);
            break;
        case VK_LEFT:
            // Removes the innermost level, the one `level` refers to, so nothing after this may
            // use it. On the root menu Left does nothing.
            if (at > 0) closeAbove(at - 1);
            break;
        case VK_ESCAPE:
            // Escape goes back one level, and closes the menu from the root level.
            if (at > 0)
                closeAbove(at - 1);
            else
                close(std::nullopt);
            break;
        case VK_RETURN:
            // Enter without a highlight leaves the menu as it is; so does Enter on a disabled
            // entry.
            if (level.hot < 0) break;
            if (const Entry& e = entries[size_t(level.hot)]; e.popup() && e.enabled())
                openSubmenu(at, level.hot, true);
            else if (e.enabled() && !e.separator())
                close(e.id);
            break;
        default:
            break;
        }
    }

    // A snapshot by value, root level first, and empty when no menu is open. Texts keep their
    // ampersands, and an entry scrolled out of view has an empty rectangle.
    std::vector<MenuLevelView> view() const
    {
        std::vector<MenuLevelView> out;
        for (const auto& level : levels_)
        {
            MenuLevelView v;
            v.screenRect = level->screenRect;
            v.scrolls = level->scrolls;
            for (size_t i = 0; i < level->entries->size(); ++i)
            {
                const Entry& e = (*level->entries)[i];
                const CRect r = level->entryRect(int(i));
                v.entries.push_back({e.text, e.id, e.separator(), e.popup(), (e.flags & MF_CHECKED) != 0,
                                     e.enabled(), int(i) == level->hot, !r.IsRectEmpty(),
                                     r.IsRectEmpty() ? CRect() : r + level->screenRect.TopLeft()});
            }
            out.push_back(std::move(v));
        }
        return out;
    }

    /// The first enabled entry anywhere in the open menu that `match` accepts.
    const Entry* find(const std::function<bool(const Entry&)>& match) const
    {
        // Needed because root_ keeps the entries of the last menu after it closes.
        if (!isOpen()) return nullptr;
        // A std::function so that the lambda can call itself. It walks the copied entries and not
        // the open levels, so entries of submenus that are not open are found too.
        std::function<const Entry*(const std::vector<Entry>&)> walk = [&](const std::vector<Entry>& entries)
        {
            for (const Entry& e : entries)
            {
                if (e.popup())
                {
                    if (const Entry* inner = walk(e.sub)) return inner;
                }
                else if (!e.separator() && e.enabled() && match(e))
                    return &e;
            }
            // The cast gives this return the same type as the others, which the lambda's return
            // type deduction requires.
            return static_cast<const Entry*>(nullptr);
        };
        return walk(root_);
    }

private:
    // Works out sizes for the entries but leaves the rectangle at (0, 0) for the caller to place.
    // The Level keeps a pointer to `entries`, which must outlive it.
    std::unique_ptr<Level> makeLevel(const std::vector<Entry>& entries)
    {
        auto level = std::make_unique<Level>();
        level->entries = &entries;
        CDC dc;
        dc.SelectObject(uiFont());
        TEXTMETRIC tm;
        dc.GetTextMetrics(&tm);
        // Room around the font with a lower limit: a text height of 13 gives 19, one of 11 gives
        // 18.
        const int lineHeight = std::max(18, int(tm.tmHeight) + 6);
        int widest = 0, y = 0;
        for (const Entry& e : entries)
        {
            level->tops.push_back(y);
            level->heights.push_back(e.separator() ? kSeparator : lineHeight);
            y += level->heights.back();
            if (!e.separator()) widest = std::max<int>(widest, dc.GetTextExtentPoint32(shownText(e.text)).cx);
        }
        level->contentHeight = y;
        // Text 150 wide gives 150 + 20 + 18 + 4 + 8 = 200; short texts end at the minimum width.
        level->width = std::max(kMinimumWidth, widest + kCheckArea + kArrowArea + 2 * kFrame + 8);
        int height = y + 2 * kFrame;
        // A menu taller than the screen takes the screen's height and scrolls.
        if (height > screen_.Height())
        {
            level->scrolls = true;
            height = screen_.Height();
        }
        level->screenRect = CRect(CPoint(), CSize(level->width, height));
        return level;
    }

    // Moves the Level to its place and gives it a window owned by the menu's owner. When false
    // comes back the caller drops the Level, and any window with it.
    bool show(Level& level, CPoint at)
    {
        level.screenRect = CRect(at, level.screenRect.Size());
        level.window = std::make_unique<MenuWindow>(level);
        WindowData* owner = owner_.lock().get();
        if (!owner || !level.window->CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, u"", WS_POPUP,
                                              level.screenRect, owner->self, 0))
            return false;
        // Shown without being activated, so the owner's window stays the active one.
        level.window->ShowWindow(SW_SHOWNA);
        return true;
    }

    // Index of the entry at a window point, or -1 over a separator or where there is no entry.
    int entryAt(const Level& level, CPoint local) const
    {
        for (int i = level.first; i <= level.lastShown(); ++i)
            if (level.entryRect(i).PtInRect(local)) return (*level.entries)[size_t(i)].selectable() ? i : -1;
        return -1;
    }

    void setHot(int at, int i)
    {
        Level& level = *levels_[size_t(at)];
        // Pointer moves within one entry end here without a repaint.
        if (level.hot == i) return;
        if (level.hot >= 0) level.window->invalidateEntry(level.hot);
        level.hot = i;
        if (i >= 0)
        {
            // Scrolled so that the entry is shown.
            if (i < level.first) level.first = i, level.window->Invalidate(FALSE);
            // Scrolls down until the entry fits. With rows of 19 in a space of 572, 30 fit, so
            // going to entry 35 from the top makes first 6. The second condition ends the loop in
            // a window too low for even one row.
            while (level.entryRect(i).IsRectEmpty() && level.first < i)
                ++level.first, level.window->Invalidate(FALSE);
            level.window->invalidateEntry(i);
        }
    }

    // Moves the list by whole entries, towards the start when `by` is negative, and stops at the
    // first entry or as soon as the last one is shown.
    void scroll(Level& level, int by)
    {
        if (!level.scrolls) return;
        const int n = int(level.entries->size());
        while (by < 0 && level.first > 0)
            --level.first, ++by;
        while (by > 0 && level.lastShown() + 1 < n)
            ++level.first, --by;
        level.window->Invalidate(FALSE);
    }

    // Leaves levels 0 to `at`, destroying the innermost first.
    void closeAbove(int at)
    {
        while (int(levels_.size()) > at + 1)
            levels_.pop_back();
    }

    void openSubmenu(int at, int i, bool highlightFirst)
    {
        // That submenu is already open, perhaps with further levels, so it is kept. Otherwise each
        // pointer move over the parent entry would rebuild it.
        if (int(levels_.size()) > at + 1 && levels_[size_t(at) + 1]->openedFrom == i) return;
        closeAbove(at);
        const Level& parent = *levels_[size_t(at)];
        const Entry& e = (*parent.entries)[size_t(i)];
        // An empty submenu shows no window, though one opened from another entry has been closed
        // by now.
        if (e.sub.empty()) return;
        auto level = makeLevel(e.sub);
        level->openedFrom = i;
        const CRect item = parent.entryRect(i) + parent.screenRect.TopLeft();
        const CSize size = level->screenRect.Size();
        // Overlaps the parent by 3 pixels, and starts kFrame above the item so the first entry
        // lines up with it: for an item at 100 the window starts at 98 and its first entry at 100.
        CPoint place(parent.screenRect.right - 3, item.top - kFrame);
        // Without room on the right it opens to the left of the parent with the same overlap.
        if (place.x + size.cx > screen_.right)
            place.x = std::max<int>(screen_.left, parent.screenRect.left - size.cx + 3);
        if (place.y + size.cy > screen_.bottom) place.y = screen_.bottom - size.cy;
        place.y = std::max<int>(place.y, screen_.top);
        if (!show(*level, place)) return;
        levels_.push_back(std::move(level));
        // After the push, because key() works on the last level.
        if (highlightFirst) key(VK_HOME);
    }

    // Owns the entries the Levels point to; replaced only in open(), after the old levels are
    // closed.
    std::vector<Entry> root_;
    std::vector<std::unique_ptr<Level>> levels_;
    // Weak, so an open menu does not keep its owner alive and can tell when it has gone.
    std::weak_ptr<WindowData> owner_;
    WindowData* ownerTop_ = nullptr;
    CRect screen_;
    CPoint openedAt_;
    bool armed_ = false;
};
} // namespace

namespace ks::win
{
namespace
{
// One menu is open at a time in the library; kept while a window exists or a menu is open, like the layer.
Tracker& tracker()
{
    static ks::LibraryStatic<Tracker> open([](const Tracker& t)
                                           { return !Layer::anyWindow() && !t.isOpen(); });
    return *open;
}
} // namespace

bool menuIsOpen()
{
    return tracker().isOpen();
}

void menuPointer(const CPoint& screen, const PointerEvent& event)
{
    tracker().pointer(screen, event);
}

// Valid while menuIsOpen() is true, as Tracker::key() needs a level.
void menuKey(const KeyEvent& event)
{
    tracker().key(event.key);
}

// Closes the menu when its own owner is going; the end of another window leaves it open. isOpen()
// is asked first because a closed menu has no owner, which ownerDestroying() would report as
// destroyed.
void menuOwnerDestroyed()
{
    if (tracker().isOpen() && tracker().ownerDestroying()) tracker().close(std::nullopt);
}

std::vector<MenuLevelView> openMenu()
{
    return onGuiSide("openMenu") ? tracker().view() : std::vector<MenuLevelView>();
}

// Chooses without pointer or keys. The text is compared as it was appended, ampersands included,
// so an entry made as "&Open" is not found by "Open".
bool chooseMenuItem(const CString& text)
{
    if (!onGuiSide("chooseMenuItem")) return false;
    const auto* e = tracker().find([&](const ::Entry& entry) { return entry.text == text; });
    if (!e) return false;
    // The command is only posted here, so true means that an entry was found, not that the owner
    // has handled it.
    tracker().close(e->id);
    return true;
}

// Like chooseMenuItem, with the first enabled match in depth-first order when an id occurs twice.
bool chooseMenuId(UINT id)
{
    if (!onGuiSide("chooseMenuId")) return false;
    const auto* e = tracker().find([&](const ::Entry& entry) { return entry.id == id; });
    if (!e) return false;
    tracker().close(e->id);
    return true;
}

void dismissMenu()
{
    if (onGuiSide("dismissMenu")) tracker().close(std::nullopt);
}
} // namespace ks::win

// ---- menu records ------------------------------------------------------------------------------

HMENU CreatePopupMenu()
{
    if (!onGuiSide("CreatePopupMenu")) return nullptr;
    auto* menu = new MenuData();
    liveMenus().insert(menu);
    return menu;
}

// Adds at the end. When it returns FALSE neither menu has changed.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCTSTR text)
{
    MenuData* m = menuOf(menu, "AppendMenu");
    if (!m) return FALSE;
    MenuItem item;
    // Other bits are dropped, so the stored flags hold state and kind alone.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    item.text = text ? text : u"";
    if (flags & MF_POPUP)
    {
        auto* popup = reinterpret_cast<MenuData*>(idOrPopup);
        // The order matters: the register is asked before popup is dereferenced. A menu that
        // already has a parent is refused, since two parents would both free it, and so is one
        // that is or contains this menu.
        if (!liveMenus().count(popup) || popup->attached || contains(popup, m)) return FALSE;
        popup->attached = true;
        item.popup = popup;
    }
    else if (!(flags & MF_SEPARATOR))
        item.id = UINT(idOrPopup);
    m->items.push_back(std::move(item));
    return TRUE;
}

// Returns the earlier state, MF_CHECKED or 0, and DWORD(-1) when there is no such entry.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuData* m = menuOf(menu, "CheckMenuItem");
    MenuItem* entry = m ? findItem(m, item, flags) : nullptr;
    if (!entry) return DWORD(-1);
    const DWORD previous = entry->flags & MF_CHECKED;
    // Replaces the check bit and keeps the others; flags without MF_CHECKED clear it.
    entry->flags = (entry->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL DestroyMenu(HMENU menu)
{
    MenuData* m = menuOf(menu, "DestroyMenu");
    if (!m) return FALSE;
    destroyMenu(m);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    return menuOf(menu, "IsMenu") != nullptr;
}

int GetMenuItemCount(HMENU menu)
{
    MenuData* m = menuOf(menu, "GetMenuItemCount");
    return m ? int(m->items.size()) : -1;
}

// Returns as soon as the menu is shown, and the choice comes later as WM_COMMAND. TPM_RETURNCMD is
// therefore refused, as it asks for the choice in the return value.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, LPCRECT)
{
    MenuData* m = menuOf(menu, "TrackPopupMenu");
    WindowData* o = Layer::dataOf(owner);
    if (!m || !o || o->destroying || (flags & TPM_RETURNCMD)) return FALSE;
    toolTipsSeeKey(); // a tip gives way to the menu
    return tracker().open(m, flags, CPoint(x, y), o);
}

CMenu::~CMenu()
{
    DestroyMenu();
}

BOOL CMenu::CreatePopupMenu()
{
    // A held menu is not replaced, as its handle would be lost.
    if (m_hMenu) return FALSE;
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu != nullptr;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCTSTR text)
{
    return ::AppendMenu(m_hMenu, flags, idOrPopup, text);
}

UINT CMenu::CheckMenuItem(UINT item, UINT flags)
{
    return ::CheckMenuItem(m_hMenu, item, flags);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
}

// Lets go of the handle whether or not the menu is destroyed; the result tells which.
BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu) return FALSE;
    // A submenu that now belongs to another menu is destroyed with that one.
    const BOOL done = liveMenus().count(m_hMenu) && !m_hMenu->attached ? ::DestroyMenu(m_hMenu) : FALSE;
    m_hMenu = nullptr;
    return done;
}

// Takes over the menu, which the destructor will then destroy unless it is attached to another one
// or detached first.
BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !menu) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

// Gives up the handle without destroying the menu, so the destructor has nothing left to do.
HMENU CMenu::Detach()
{
    return std::exchange(m_hMenu, nullptr);
}

int CMenu::GetMenuItemCount() const
{
    return ::GetMenuItemCount(m_hMenu);
}
