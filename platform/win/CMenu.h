#pragma once
// Popup menus: the USER32 calls on menu handles and CMenu, shaped like the class library's.
//
// A menu holds string entries (with a command id, a check mark, greyed), separators and submenus; a
// submenu appended to a menu belongs to it and is destroyed with it. TrackPopupMenu does not block:
// it opens the menu at a screen point (kept on the screen; a menu taller than the screen scrolls)
// and returns; when the user chooses an entry, its id reaches the owner window later as a posted
// WM_COMMAND (high word 0, lParam 0); a dismissed menu sends nothing. The open menu keeps its own
// copy of the entries, so the caller may destroy or change the menu at once. One menu is open at a
// time; it takes all mouse and key input while open: the mouse highlights entries and opens
// submenus, a release over an entry chooses it, a press outside dismisses it; Up, Down, Home, End,
// Right (open a submenu), Left (close it), Enter (choose) and Escape (close a submenu, else
// dismiss); the wheel and the arrow bands scroll. A menu whose owner is destroyed closes.
// Entry texts show '&&' as '&' and drop a single '&'. GUI side only, like every window call.

#include "platform/afx/CString.h"
#include "platform/win/WindowTypes.h"

#include <vector>

HMENU CreatePopupMenu();
/// MF_STRING (with MF_CHECKED, MF_GRAYED, MF_DISABLED), MF_SEPARATOR, or MF_POPUP with the submenu's
/// handle as `idOrPopup` (the submenu then belongs to `menu`; a submenu that already belongs to a
/// menu, or would contain `menu`, is refused).
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCTSTR text);
/// Sets or clears the check mark of the entry (by command id, searching submenus, or by position
/// with MF_BYPOSITION); answers the previous state (MF_CHECKED or MF_UNCHECKED), (DWORD)-1 when
/// there is no such entry.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
/// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu);
/// Opens the menu (see the header); TPM_LEFTALIGN/CENTERALIGN/RIGHTALIGN and TPM_TOPALIGN/
/// VCENTERALIGN/BOTTOMALIGN place it against the point. False for an empty menu, an owner that is
/// not a window, or TPM_RETURNCMD (a menu that does not block cannot answer with the command).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, LPCRECT rect);

class CMenu
{
public:
    HMENU m_hMenu = nullptr;

    CMenu() = default;
    /// Destroys the menu it holds.
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    UINT CheckMenuItem(UINT item, UINT flags);
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    /// Lets go of the menu without destroying it.
    HMENU Detach();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    int GetMenuItemCount() const;
};

namespace ks::win
{
/// An open menu as tests and tools read it: one level per open menu window, the top level first.
struct MenuEntryView
{
    CString text;
    UINT id = 0;
    bool separator = false;
    bool popup = false;
    bool checked = false;
    bool enabled = true;
    bool highlighted = false;
    /// Within the part a scrolling menu shows.
    bool shown = true;
    /// Where it is on the screen (empty while scrolled away).
    CRect screenRect;
};

struct MenuLevelView
{
    std::vector<MenuEntryView> entries;
    CRect screenRect;
    bool scrolls = false;
};

/// The levels of the open menu; empty when none is open.
std::vector<MenuLevelView> openMenu();
/// Chooses the first enabled entry with this text anywhere in the open menu, as the user would;
/// false (and the menu stays open) when there is none.
bool chooseMenuItem(const CString& text);
bool chooseMenuId(UINT id);
/// Closes the open menu without a choice.
void dismissMenu();
} // namespace ks::win
