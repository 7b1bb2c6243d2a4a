/*
 * Gathers context-menu entries, shows them as one popup menu and leads a chosen command back to
 * the node that added it. Entries collect through the Add... methods after a Reset; BuildAndTrack
 * sorts them and numbers them by place, and DispatchCommand later uses that place as an index, so
 * the list must not change in between. The file-level pointer lets a departing node reach an
 * existing builder without making one.
 */
#include "gui/ContextMenuBuilder.h"

#include "gui/CVisualOb.h"
#include "platform/sys/LibraryStatic.h"

#include <algorithm>

namespace
{
/// The library's builder while it exists.
ContextMenuBuilder* gBuilder = nullptr;
} // namespace

ContextMenuBuilder& GetContextMenuBuilder()
{
    // Goes with the library, its menu freed under the GUI context (ks::LibraryStatic).
    static ks::LibraryStatic<ContextMenuBuilder> builder;
    gBuilder = &*builder;
    return *builder;
}

void ks::gui::forgetMenuEntriesOf(CVisualOb* node)
{
    if (gBuilder) gBuilder->ForgetTarget(node);
}

void ks::gui::RouteMenuCommand(CVisualOb& target, int id, int x, int y)
{
    target.OnContextMenuCommand(id, x, y);
}

ContextMenuBuilder::ContextMenuBuilder() = default;
ContextMenuBuilder::~ContextMenuBuilder()
{
    // A node that goes later finds no builder.
    if (gBuilder == this) gBuilder = nullptr;
}

void ContextMenuBuilder::Reset()
{
    // A popup handed over but never built into the menu is still ours to free.
    for (const auto& e : entries_)
        if (e->kind == kPopup && e->popup && !e->popupAttached) ::DestroyMenu(e->popup);
    entries_.clear();
    // Win32 destroys attached submenus along with their parent menu, so the loop above leaves
    // attached popups alone: freeing them there would free them twice.
    menu_.DestroyMenu();
    menu_.CreatePopupMenu();
}

void ContextMenuBuilder::add(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind,
                             bool ownId)
{
    auto e = std::make_unique<Entry>();
    e->group = group;
    e->id = id;
    e->text = text;
    e->target = target;
    e->kind = kind;
    e->ownId = ownId;
    entries_.push_back(std::move(e));
}

void ContextMenuBuilder::AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group,
                                 int32_t kind)
{
    add(target, id, text, group, kind, false);
}

void ContextMenuBuilder::AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group,
                                       int32_t kind)
{
    add(target, id, text, group, kind, true);
}

void ContextMenuBuilder::AddPopup(HMENU menu, const CString& text, int32_t group)
{
    add(nullptr, 0, text, group, kPopup, false);
    // add has just appended this entry, so back() is the one to receive the handle. Until
    // BuildAndTrack attaches it, Reset is what frees it.
    entries_.back()->popup = menu;
}

void ContextMenuBuilder::BuildAndTrack(int x, int y, CWnd* owner)
{
    if (!menu_.m_hMenu) menu_.CreatePopupMenu();
    // The stable sort moves submenu markers like any other entry. A begin marker, its items and
    // its end marker therefore need the same group: an item of group 50 between markers of group
    // 100 would land before the submenu.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a->group < b->group; });
    const HMENU top = menu_.m_hMenu;
    HMENU current = top;
    std::vector<HMENU> open;
    int32_t previousGroup = -1;
    UINT counter = ks::gui::kFirstNumberedCommand;
    for (const auto& e : entries_)
    {
        // The check looks at the menu being filled, the separator goes to the top level: so it is.
        if (e->group != previousGroup && ::GetMenuItemCount(current) > 0)
            ::AppendMenu(top, MF_SEPARATOR, 0, nullptr);
        // Counts popups and submenu markers too, so that the number less kFirstNumberedCommand is
        // the entry's index. Entries A, B, C with groups 100, 5, 100 sort to B, A, C; A gets
        // kFirstNumberedCommand + 1 and is found at position 1.
        const UINT command = counter++;
        switch (e->kind)
        {
        case kPopup:
            if (!e->popupAttached)
                e->popupAttached = ::AppendMenu(top, MF_POPUP, UINT_PTR(e->popup), e->text);
            break;
        case kBeginSubmenu:
        {
            const HMENU sub = ::CreatePopupMenu();
            ::AppendMenu(current, MF_POPUP, UINT_PTR(sub), e->text);
            open.push_back(sub);
            current = sub;
            break;
        }
        case kEndSubmenu:
            // An end marker without a begin leaves the filling at the top level.
            if (!open.empty()) open.pop_back();
            current = open.empty() ? top : open.back();
            break;
        default:
        {
            const UINT id = e->ownId ? UINT(e->id) : command;
            ::AppendMenu(current, MF_STRING, id, e->text);
            if (e->kind == kChecked) ::CheckMenuItem(current, id, MF_BYCOMMAND | MF_CHECKED);
            break;
        }
        }
        previousGroup = e->group;
    }
    ::TrackPopupMenu(top, TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
}

const ContextMenuBuilder::Entry* ContextMenuBuilder::FindItem(int32_t id) const
{
    // Popups are passed over because AddPopup gives them id 0, which would otherwise answer a
    // search for 0.
    for (const auto& e : entries_)
        if (e->kind != kPopup && e->id == id) return e.get();
    return nullptr;
}

CVisualOb* ContextMenuBuilder::FindItemTarget(int32_t id) const
{
    const Entry* e = FindItem(id);
    return e ? e->target : nullptr;
}

void ContextMenuBuilder::DispatchCommand(int position, int x, int y)
{
    if (position < 0 || position >= int(entries_.size())) return;
    const Entry& e = *entries_[size_t(position)];
    if (e.target) e.target->OnContextMenuCommand(e.id, x, y);
}

// Clears the target but keeps the entry, since erasing it would shift the places that numbered
// commands rely on. The loop runs on after a match because one node may have added several
// entries.
void ContextMenuBuilder::ForgetTarget(CVisualOb* node)
{
    for (const auto& e : entries_)
        if (e->target == node)
        {
            e->target = nullptr;
            e->targetGone = true;
        }
}
