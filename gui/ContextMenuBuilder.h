#pragma once
// Context menus: a right click collects entries from the node under the mouse and its ancestors
// (CVisualOb::AddContextMenuItems), the builder shows them as one popup menu, and the chosen command
// comes back to the node that added the entry.
//
// Entries carry a group (sorted ascending, adding order kept within a group, a separator between
// groups), a text, a kind and either an id of their own as the menu command or a numbered one
// (kFirstNumberedCommand + the entry's place in the sorted order). The menu does not block: the
// choice reaches the owner window later as WM_COMMAND, and the owner hands it back through
// CKestruneViewBase. The entries stay, sorted, until the next Reset, so a command that arrives after
// the menu closed still finds its entry by place. A node that is deleted meanwhile is taken out of
// its entries (its commands are then dropped).
//
// One builder serves the process (only one menu is open at a time); GUI side only.

#include "platform/afx/CString.h"
#include "platform/win/CMenu.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVisualOb;
class CWnd;

/// What nodes see of the builder.
class IContextMenuBuilder
{
public:
    /// Entry kinds.
    enum Kind : int32_t
    {
        kPlain = 0,
        kChecked = 1,
        kPopup = 2,
        kBeginSubmenu = 3,
        kEndSubmenu = 4,
    };

    /// Builds the menu from the entries and opens it at the screen point over `owner`.
    virtual void BuildAndTrack(int x, int y, CWnd* owner) = 0;
    /// An entry with a numbered menu command; `id` is what `target` gets back.
    virtual void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group = 100,
                         int32_t kind = kPlain) = 0;
    /// An entry whose menu command is `id` itself (the target may be null: the menu target gets it).
    virtual void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group = 100,
                               int32_t kind = kPlain) = 0;
    /// A ready-made popup menu as a submenu; the menu then belongs to the builder's menu.
    virtual void AddPopup(HMENU menu, const CString& text, int32_t group) = 0;

protected:
    ~IContextMenuBuilder() = default;
};

class ContextMenuBuilder : public IContextMenuBuilder
{
public:
    struct Entry
    {
        int32_t group = 0;
        /// Given back to the target (for kPopup: unused, the menu is in `popup`).
        int32_t id = 0;
        CString text;
        CVisualOb* target = nullptr;
        int32_t kind = kPlain;
        bool ownId = false;
        HMENU popup = nullptr;
        /// The popup belongs to the builder's menu now.
        bool popupAttached = false;
        /// Its target was deleted: the entry's commands are dropped.
        bool targetGone = false;
    };

    ContextMenuBuilder();
    ~ContextMenuBuilder();

    /// Drops every entry and starts an empty menu.
    void Reset();
    void BuildAndTrack(int x, int y, CWnd* owner) override;
    void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group = 100,
                 int32_t kind = kPlain) override;
    void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group = 100,
                       int32_t kind = kPlain) override;
    void AddPopup(HMENU menu, const CString& text, int32_t group) override;

    /// The target of the first entry whose id is `id`; null when none has it (or it has no target).
    CVisualOb* FindItemTarget(int32_t id) const;
    /// The entry with that id, or null.
    const Entry* FindItem(int32_t id) const;
    /// The entry at `position` of the sorted order gives its target OnContextMenuCommand(entry id,
    /// x, y); nothing for an entry without target or a position out of range.
    void DispatchCommand(int position, int x, int y);
    /// The entries, in adding order before BuildAndTrack and sorted after.
    const std::vector<std::unique_ptr<Entry>>& Entries() const { return entries_; }
    /// Takes a node that is going away out of the entries.
    void ForgetTarget(CVisualOb* node);

private:
    void add(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind, bool ownId);

    CMenu menu_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

/// The library's builder, made on first use; it goes with the library (with its menu) once no plug-in
/// instance is left.
ContextMenuBuilder& GetContextMenuBuilder();

namespace ks::gui
{
/// ForgetTarget on the builder when there is one (a node going away never makes it).
void forgetMenuEntriesOf(CVisualOb* node);
/// The application's menu-command router: a chosen command that is no numbered entry goes, with the
/// point in the target's coordinates, to the target's context-menu command operation.
void RouteMenuCommand(CVisualOb& target, int id, int x, int y);
} // namespace ks::gui
