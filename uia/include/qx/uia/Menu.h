// Menus: Win32 menus wrapped in small value objects. A menu item may carry a key code
// (KeyCodes.h) in its item data; its text then shows the key's name after a tab, and the
// application turns the same code into an accelerator.
#pragma once

#include "qx/gp/TextRef.h"
#include "qx/uia/Types.h"

#include "win/Menus.h"

namespace QX::UIA
{
// Item flags of insertItem.
inline constexpr u32 MENU_ITEM_GREYED = 0x1;
inline constexpr u32 MENU_ITEM_CHECKED = 0x2;
inline constexpr u32 MENU_ITEM_COLUMN_BREAK = 0x4;
inline constexpr u32 MENU_ITEM_DEFAULT = 0x8;

class HMenu
{
public:
    // Item kinds of getItemKind.
    enum eItemKind : int
    {
        ITEM_COMMAND = 0,
        ITEM_SUBMENU = 1,
        ITEM_SEPARATOR = 2,
    };

    // The record of EVENT_QUERY_MENU_ITEM.
    struct tItemRef
    {
        u32 commandId;
        HMenu* menu;
        void setChecked(bool checked) { menu->checkItem(commandId, checked); }
        void setEnabled(bool enabled) { menu->enableItem(commandId, enabled); }
    };

    HMenu() = default;
    explicit HMenu(HMENU handle) : m_hMenu(handle) {}
    // Copying or destroying a wrapper never destroys the menu.
    HMenu(const HMenu&) = default;
    HMenu& operator=(const HMenu&) = default;
    virtual ~HMenu();

    HMENU getHandle() const { return m_hMenu; }
    void setHandle(HMENU handle) { m_hMenu = handle; }

    // position -1 appends. The text gets a tab and the key's name when keyCode has one. Returns
    // the position, or the new item count when appended.
    int insertItem(int position, QX::GP::WideTextRef text, u32 id, u32 flags, u32 keyCode);
    int insertSeparator(int position);
    int insertSubMenu(int position, QX::GP::WideTextRef text, const HMenu& popup);
    // The previous state (MF_CHECKED or MF_UNCHECKED), or -1 when the id is nowhere.
    int checkItem(u32 id, bool check);
    // The previous state, or -1 when the id is nowhere.
    int enableItem(u32 id, bool enable);
    // Depth-first: commands by id, sub-menus searched, separators skipped.
    bool findItem(u32 id, HMenu& owner, int& position) const;
    int getItemKind(int position) const;
    int getItemCount() const;
    u32 getItemId(int position) const;
    HMenu getSubMenu(int position) const;
    // DestroyMenu; the handle is cleared.
    void destroy();

protected:
    HMENU m_hMenu = nullptr;
};

class HMenuBar : public HMenu
{
public:
    using HMenu::HMenu;
    HMENU create();
};

class HPopupMenu : public HMenu
{
public:
    using HMenu::HMenu;
    HMENU create();
};

// A popup menu that owns its menu: destroyed with the object.
class PopupMenu : public HPopupMenu
{
public:
    PopupMenu() = default;
    ~PopupMenu() override;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
};
} // namespace QX::UIA
