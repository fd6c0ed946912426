/*
 * Wraps Win32 menu handles. Inserted items carry the shortcut's name in their text and take their
 * state from the layer's flags. Items are checked or enabled by command id; when the direct call
 * finds nothing, a depth-first search by position is used instead. HMenu's destructor leaves the
 * handle alone, while destroy and PopupMenu's destructor free it.
 */
#include "qx/uia/Menu.h"

#include "qx/uia/KeyCodes.h"

#include <string>

namespace QX::UIA
{
namespace
{
UINT stateOf(u32 flags)
{
    UINT state = 0;
    if (flags & MENU_ITEM_GREYED)
        state |= MFS_GRAYED;
    if (flags & MENU_ITEM_CHECKED)
        state |= MFS_CHECKED;
    if (flags & MENU_ITEM_DEFAULT)
        state |= MFS_DEFAULT;
    return state;
}

int insertedAt(HMENU menu, int position)
{
    // A negative position means append; the value returned is then the menu's item count after the
    // insertion.
    return position < 0 ? GetMenuItemCount(menu) : position;
}

UINT positionArgument(int position)
{
    // A position of -1 tells the menu functions to append.
    return position < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(position);
}
} // namespace

HMenu::~HMenu() = default;

int HMenu::insertItem(int position, QX::GP::WideTextRef text, u32 id, u32 flags, u32 keyCode)
{
    std::u16string itemText(text.m_pText ? text.m_pText : u"",
                            text.m_pText ? static_cast<std::size_t>(text.m_nLength) : 0);
    std::u16string keyName;
    // The shortcut name follows a tab, which menus show right-aligned; a key code of 0 adds
    // nothing.
    if (keyCodeToString(keyName, keyCode))
    {
        itemText.push_back(u'\t');
        itemText += keyName;
    }
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA | MIIM_FTYPE | MIIM_STATE;
    // A column-break item gets MFT_MENUBREAK instead of MFT_STRING, though its text is still set.
    item.fType = (flags & MENU_ITEM_COLUMN_BREAK) ? MFT_MENUBREAK : MFT_STRING;
    item.fState = stateOf(flags);
    item.wID = id;
    // The key code is stored as the item's data.
    item.dwItemData = keyCode;
    item.dwTypeData = itemText.data();
    InsertMenuItemW(m_hMenu, positionArgument(position), TRUE, &item);
    return insertedAt(m_hMenu, position);
}

int HMenu::insertSeparator(int position)
{
    InsertMenuW(m_hMenu, positionArgument(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return insertedAt(m_hMenu, position);
}

int HMenu::insertSubMenu(int position, QX::GP::WideTextRef text, const HMenu& popup)
{
    const std::u16string itemText(text.m_pText ? text.m_pText : u"",
                                  text.m_pText ? static_cast<std::size_t>(text.m_nLength) : 0);
    InsertMenuW(m_hMenu, positionArgument(position), MF_BYPOSITION | MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(popup.getHandle()), itemText.c_str());
    return insertedAt(m_hMenu, position);
}

int HMenu::checkItem(u32 id, bool check)
{
    const UINT state = check ? MF_CHECKED : MF_UNCHECKED;
    DWORD previous = CheckMenuItem(m_hMenu, id, MF_BYCOMMAND | state);
    // CheckMenuItem returns -1 when no item has the id. The item is then searched for and checked
    // by its position in the menu that holds it.
    if (previous == static_cast<DWORD>(-1))
    {
        HMenu owner;
        int position = -1;
        if (findItem(id, owner, position))
            previous = CheckMenuItem(owner.getHandle(), static_cast<UINT>(position),
                                     MF_BYPOSITION | state);
    }
    return static_cast<int>(previous);
}

int HMenu::enableItem(u32 id, bool enable)
{
    const UINT state = enable ? MF_ENABLED : MF_GRAYED;
    BOOL previous = EnableMenuItem(m_hMenu, id, MF_BYCOMMAND | state);
    // As in checkItem: -1 means the id was not found, and the search result is used instead.
    if (previous == -1)
    {
        HMenu owner;
        int position = -1;
        if (findItem(id, owner, position))
            previous = EnableMenuItem(owner.getHandle(), static_cast<UINT>(position),
                                      MF_BYPOSITION | state);
    }
    return previous;
}

bool HMenu::findItem(u32 id, HMenu& owner, int& position) const
{
    const int count = getItemCount();
    for (int i = 0; i < count; ++i)
    {
        // Searches depth first, in position order; the first item with the id wins, and separators
        // are skipped.
        switch (getItemKind(i))
        {
        case ITEM_COMMAND:
            if (getItemId(i) == id)
            {
                owner.setHandle(m_hMenu);
                position = i;
                return true;
            }
            break;
        case ITEM_SUBMENU:
            if (getSubMenu(i).findItem(id, owner, position))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

int HMenu::getItemKind(int position) const
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    if (!GetMenuItemInfoW(m_hMenu, static_cast<UINT>(position), TRUE, &item))
        return ITEM_COMMAND;
    if (item.hSubMenu)
        return ITEM_SUBMENU;
    return (item.fType & MFT_SEPARATOR) ? ITEM_SEPARATOR : ITEM_COMMAND;
}

int HMenu::getItemCount() const
{
    return GetMenuItemCount(m_hMenu);
}

u32 HMenu::getItemId(int position) const
{
    return GetMenuItemID(m_hMenu, position);
}

HMenu HMenu::getSubMenu(int position) const
{
    return HMenu(GetSubMenu(m_hMenu, position));
}

void HMenu::destroy()
{
    if (m_hMenu)
        DestroyMenu(m_hMenu);
    // Nulled so that a second destroy does nothing.
    m_hMenu = nullptr;
}

HMENU HMenuBar::create()
{
    m_hMenu = CreateMenu();
    return m_hMenu;
}

HMENU HPopupMenu::create()
{
    m_hMenu = CreatePopupMenu();
    return m_hMenu;
}

PopupMenu::~PopupMenu()
{
    destroy();
}
} // namespace QX::UIA
