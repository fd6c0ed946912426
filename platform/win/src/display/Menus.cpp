/*
 * Holds every menu in a table keyed by handle; each menu is a list of items that refer to
 * sub-menus by handle rather than owning them. Every function takes one recursive lock, then finds
 * menus with findMenu and items with findItem. findItem works either by position within one menu
 * or by command id searched through sub-menus. menuModelOf copies a menu tree into the display's
 * model, and TrackPopupMenu shows that copy as a popup and turns the choice into a return value or
 * a posted WM_COMMAND. Destroying a menu also destroys its sub-menus, and handles are never handed
 * out twice.
 */
#include "MenuModels.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Menus.h"
#include "win/Messages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct tItem
{
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU subMenu = nullptr;
    // The caller's own value; it is only stored and handed back by GetMenuItemInfoW.
    ULONG_PTR data = 0;
    std::u16string text;
};

struct tMenu
{
    bool popup = false;
    std::vector<tItem> items;
};

struct tMenus
{
    // Recursive, so a thread that already holds the lock can take it again without blocking.
    std::recursive_mutex lock;
    std::map<HMENU, tMenu> byHandle;
    // Handles start here and advance by 4. Because none is reused, a destroyed menu's handle keeps
    // failing IsMenu instead of naming a newer menu.
    std::uintptr_t next = 0x20000; // handles never reused
};

tMenus& menus()
{
    static tMenus* instance = new tMenus;
    return *instance;
}

tMenu* findMenu(tMenus& m, HMENU menu)
{
    const auto it = m.byHandle.find(menu);
    return it == m.byHandle.end() ? nullptr : &it->second;
}

HMENU makeMenu(bool popup)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    HMENU handle = reinterpret_cast<HMENU>(m.next);
    m.next += 4;
    m.byHandle[handle].popup = popup;
    return handle;
}

// The item of a command id, searched depth-first through sub-menus, or of a position.
tItem* findItem(tMenus& m, HMENU menu, UINT item, bool byPosition, int depth = 0)
{
    // The depth limit of 32 stops the search if a menu lists itself, directly or through its
    // sub-menus.
    tMenu* found = findMenu(m, menu);
    if (!found || depth > 32)
        return nullptr;
    if (byPosition)
        return item < found->items.size() ? &found->items[item] : nullptr;
    for (tItem& candidate : found->items)
    {
        // By command, an entry with a sub-menu is searched into but never matched itself. The
        // first match in depth-first order wins, so id 5 inside an earlier sub-menu is found
        // before id 5 later in the parent.
        if (candidate.subMenu)
        {
            if (tItem* inner = findItem(m, candidate.subMenu, item, false, depth + 1))
                return inner;
            continue;
        }
        if (!(candidate.type & MFT_SEPARATOR) && candidate.id == item)
            return &candidate;
    }
    return nullptr;
}

// Where an item goes: before the position or command, or at the end.
bool insertItem(HMENU menu, UINT where, bool byPosition, tItem item)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    tMenu* target = findMenu(m, menu);
    if (!target)
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    // A sub-menu must already exist in the table before an item can refer to it.
    if (item.subMenu && !findMenu(m, item.subMenu))
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    std::size_t index = target->items.size();
    // A position past the end appends the item; AppendMenuW relies on this by passing UINT(-1).
    if (byPosition && where < target->items.size())
        index = where;
    else if (!byPosition)
    {
        // By command, this looks only at the target's own level and skips sub-menu entries. An id
        // that matches nothing appends the item.
        for (std::size_t i = 0; i < target->items.size(); ++i)
        {
            if (!target->items[i].subMenu && target->items[i].id == where)
            {
                index = i;
                break;
            }
        }
    }
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index),
                         std::move(item));
    return true;
}

// Converts item flags into the entry's booleans and nests sub-menu entries, with the same depth
// limit of 32 as findItem.
void fillModel(tMenus& m, HMENU menu, std::vector<qxui::tMenuEntry>& entries, int depth)
{
    tMenu* found = findMenu(m, menu);
    if (!found || depth > 32)
        return;
    for (const tItem& item : found->items)
    {
        qxui::tMenuEntry entry;
        entry.text = item.text;
        entry.id = item.id;
        entry.separator = (item.type & MFT_SEPARATOR) != 0;
        entry.greyed = (item.state & (MF_GRAYED | MF_DISABLED)) != 0;
        entry.checked = (item.state & MF_CHECKED) != 0;
        entry.isDefault = (item.state & MF_DEFAULT) != 0;
        entry.columnBreak = (item.type & MFT_MENUBREAK) != 0;
        entry.subMenu = reinterpret_cast<std::uintptr_t>(item.subMenu);
        if (item.subMenu)
            fillModel(m, item.subMenu, entry.subItems, depth + 1);
        entries.push_back(std::move(entry));
    }
}

void destroyMenu(tMenus& m, HMENU menu, int depth)
{
    const auto it = m.byHandle.find(menu);
    if (it == m.byHandle.end() || depth > 32)
        return;
    // The items are moved out before the erase, so the loop does not read the erased entry. Every
    // listed sub-menu is destroyed along with its parent.
    const std::vector<tItem> items = std::move(it->second.items);
    m.byHandle.erase(it);
    for (const tItem& item : items)
    {
        if (item.subMenu)
            destroyMenu(m, item.subMenu, depth + 1);
    }
}
} // namespace

namespace qxwin::detail
{
// A copy taken under the lock, so later edits do not change it. An unknown handle gives the handle
// with no items.
qxui::tMenuModel menuModelOf(HMENU menu)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    qxui::tMenuModel model;
    model.handle = reinterpret_cast<std::uintptr_t>(menu);
    fillModel(m, menu, model.items, 0);
    return model;
}
} // namespace qxwin::detail

HMENU CreateMenu()
{
    return makeMenu(false);
}

HMENU CreatePopupMenu()
{
    return makeMenu(true);
}

BOOL DestroyMenu(HMENU menu)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    if (!findMenu(m, menu))
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    destroyMenu(m, menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    return findMenu(m, menu) ? TRUE : FALSE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info)
{
    if (!info || info->cbSize < sizeof(MENUITEMINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tItem made;
    // MIIM_FTYPE and MIIM_TYPE both set the type. Text is taken for MIIM_STRING, or for MIIM_TYPE
    // when the item is not a separator.
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        made.type = info->fType;
    if ((info->fMask & MIIM_STRING) ||
        ((info->fMask & MIIM_TYPE) && !(info->fType & MFT_SEPARATOR)))
    {
        if (info->dwTypeData)
            made.text = info->dwTypeData;
    }
    if (info->fMask & MIIM_STATE)
        made.state = info->fState;
    if (info->fMask & MIIM_ID)
        made.id = info->wID;
    if (info->fMask & MIIM_SUBMENU)
        made.subMenu = info->hSubMenu;
    if (info->fMask & MIIM_DATA)
        made.data = info->dwItemData;
    return insertItem(menu, item, byPosition != FALSE, std::move(made)) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text)
{
    tItem made;
    // The flags split into type bits and state bits. With MF_POPUP, newItem is a sub-menu handle
    // and the id stays 0.
    made.type = flags & (MF_SEPARATOR | MF_MENUBREAK);
    made.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
    if (flags & MF_POPUP)
        made.subMenu = reinterpret_cast<HMENU>(newItem);
    else
        made.id = static_cast<UINT>(newItem);
    if (!(flags & MF_SEPARATOR) && text)
        made.text = text;
    return insertItem(menu, position, (flags & MF_BYPOSITION) != 0, std::move(made)) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text)
{
    return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, newItem, text);
}

int GetMenuItemCount(HMENU menu)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    tMenu* found = findMenu(m, menu);
    if (!found)
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(found->items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    // A negative position yields no item. Both a missing item and a sub-menu entry report UINT(-1)
    // as the id.
    const tItem* item = position < 0 ? nullptr : findItem(m, menu, UINT(position), true);
    if (!item || item->subMenu)
        return static_cast<UINT>(-1);
    return item->id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    const tItem* item = position < 0 ? nullptr : findItem(m, menu, UINT(position), true);
    return item ? item->subMenu : nullptr;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info)
{
    if (!info || info->cbSize < sizeof(MENUITEMINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    const tItem* found = findItem(m, menu, item, byPosition != FALSE);
    if (!found)
    {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = found->type;
    if (info->fMask & MIIM_STATE)
        info->fState = found->state;
    if (info->fMask & MIIM_ID)
        info->wID = found->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = found->subMenu;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = found->data;
    const bool wantsText = (info->fMask & MIIM_STRING) ||
                           ((info->fMask & MIIM_TYPE) && !(found->type & MFT_SEPARATOR));
    if (wantsText)
    {
        if (info->dwTypeData && info->cch > 0)
        {
            // Copies at most cch - 1 characters and then terminates, after which cch holds the
            // full length. With cch 5 and text "&Restore", the buffer gets "&Res" and cch becomes
            // 8.
            const std::size_t copied = std::min<std::size_t>(info->cch - 1, found->text.size());
            std::copy_n(found->text.data(), copied, info->dwTypeData);
            info->dwTypeData[copied] = 0;
        }
        info->cch = static_cast<UINT>(found->text.size());
    }
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    tItem* found = findItem(m, menu, item, (check & MF_BYPOSITION) != 0);
    if (!found)
        return static_cast<DWORD>(-1);
    // Returns the previous MF_CHECKED bit, or -1 if the item is not found; only the checked bit
    // changes.
    const DWORD previous = found->state & MF_CHECKED;
    found->state = (found->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    tMenus& m = menus();
    std::lock_guard guard(m.lock);
    tItem* found = findItem(m, menu, item, (enable & MF_BYPOSITION) != 0);
    if (!found)
        return -1;
    // Returns the previous grey and disabled bits. MF_ENABLED is zero, so passing it clears both.
    const BOOL previous = static_cast<BOOL>(found->state & (MF_GRAYED | MF_DISABLED));
    found->state =
        (found->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu))
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(owner))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent before the model is copied, so changes the owner makes while handling it show in the
    // popup.
    if (!(flags & TPM_NONOTIFY))
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    qxui::tMenuModel model = qxwin::detail::menuModelOf(menu);
    model.notify = !(flags & TPM_NONOTIFY);
    const unsigned choice =
        qxui::display().trackPopupMenu(reinterpret_cast<qxui::WindowId>(owner), model, x, y);
    // With TPM_RETURNCMD, the chosen id is returned (0 when nothing is chosen) and no message is
    // posted.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(choice);
    // The chosen id's low 16 bits are posted as WM_COMMAND's wParam, only when something was
    // chosen and notification is on.
    if (choice && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, choice & 0xFFFFu, 0);
    return TRUE;
}
