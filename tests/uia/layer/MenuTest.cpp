// The menu wrappers: items with key names, flags, sub-menus, finding and checking items through
// sub-menus, and the owning popup menu.
#include "qx/uia/Menu.h"
#include "qx/uia/KeyCodes.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIA;

// Reads an item's text by position into a 64-character buffer. If the call fails, the buffer stays
// empty and an empty string is returned.
std::u16string itemText(const HMenu& menu, int position)
{
    char16_t buffer[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = buffer;
    item.cch = 64;
    GetMenuItemInfoW(menu.getHandle(), static_cast<UINT>(position), TRUE, &item);
    return buffer;
}

MENUITEMINFOW itemInfo(const HMenu& menu, int position)
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_DATA | MIIM_ID;
    GetMenuItemInfoW(menu.getHandle(), static_cast<UINT>(position), TRUE, &item);
    return item;
}

TEST(MenuWrapperTest, ItemsShowTheirKeysNameAfterATab)
{
    HPopupMenu menu;
    ASSERT_NE(menu.create(), nullptr);
    // Appending at -1 returns the new item count (1, 2, then 4 for the separator), while inserting
    // at 0 returns position 0. 'First' therefore pushes 'Open' to position 1. The key code is
    // stored as item data and its name is shown after a tab.
    EXPECT_EQ(menu.insertItem(-1, u"Open", 1, 0, KEY_CTRL | 'O'), 1);
    EXPECT_EQ(menu.insertItem(-1, u"Close", 2, 0, 0), 2);
    EXPECT_EQ(menu.insertItem(0, u"First", 3, 0, 0), 0);
    EXPECT_EQ(itemText(menu, 1), u"Open\tCtrl+O");
    EXPECT_EQ(itemText(menu, 2), u"Close");
    EXPECT_EQ(itemInfo(menu, 1).dwItemData, ULONG_PTR(KEY_CTRL | 'O'));
    EXPECT_EQ(menu.insertSeparator(-1), 4);
    EXPECT_EQ(menu.getItemKind(3), HMenu::ITEM_SEPARATOR);
    EXPECT_EQ(menu.getItemKind(0), HMenu::ITEM_COMMAND);
    menu.destroy();
    EXPECT_EQ(menu.getHandle(), nullptr);
}

TEST(MenuWrapperTest, FlagsBecomeTypeAndState)
{
    struct tFlagCase
    {
        u32 flags;
        UINT type;
        UINT state;
    };
    const tFlagCase table[] = {
        {0, MFT_STRING, 0},
        {MENU_ITEM_GREYED, MFT_STRING, MFS_GRAYED},
        {MENU_ITEM_CHECKED, MFT_STRING, MFS_CHECKED},
        {MENU_ITEM_COLUMN_BREAK, MFT_MENUBREAK, 0},
        {MENU_ITEM_DEFAULT, MFT_STRING, MFS_DEFAULT},
        {MENU_ITEM_GREYED | MENU_ITEM_CHECKED | MENU_ITEM_DEFAULT, MFT_STRING,
         MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT},
    };
    PopupMenu menu;
    menu.create();
    for (const tFlagCase& row : table)
    {
        // An appended item returns the new count, so subtracting 1 gives its position.
        const int position = menu.insertItem(-1, u"item", 7, row.flags, 0) - 1;
        const MENUITEMINFOW info = itemInfo(menu, position);
        EXPECT_EQ(info.fType, row.type) << row.flags;
        EXPECT_EQ(info.fState, row.state) << row.flags;
    }
}

TEST(MenuWrapperTest, ItemsInSubMenusAreFoundCheckedAndGreyed)
{
    HMenuBar bar;
    bar.create();
    HPopupMenu rates;
    rates.create();
    rates.insertItem(-1, u"44.1 kHz", 300, 0, 0);
    rates.insertSeparator(-1);
    rates.insertItem(-1, u"48 kHz", 301, 0, 0);
    bar.insertItem(-1, u"Help", 100, 0, 0);
    // insertSubMenu returns the count of 2. findItem searches into the sub-menu and reports the
    // owning menu and a position of 2, because the separator counts too.
    EXPECT_EQ(bar.insertSubMenu(-1, u"Rate", rates), 2);
    EXPECT_EQ(bar.getItemKind(1), HMenu::ITEM_SUBMENU);
    EXPECT_EQ(bar.getSubMenu(1).getHandle(), rates.getHandle());

    HMenu owner;
    int position = -1;
    ASSERT_TRUE(bar.findItem(301, owner, position));
    EXPECT_EQ(owner.getHandle(), rates.getHandle());
    EXPECT_EQ(position, 2);
    EXPECT_FALSE(bar.findItem(999, owner, position));

    // checkItem returns the previous state, MF_UNCHECKED here, or -1 for an unknown id. tItemRef
    // reaches the item by id through the bar.
    EXPECT_EQ(bar.checkItem(301, true), int(MF_UNCHECKED));
    EXPECT_EQ(itemInfo(rates, 2).fState & MFS_CHECKED, MFS_CHECKED);
    HMenu::tItemRef ref{301, &bar};
    ref.setChecked(false);
    EXPECT_EQ(itemInfo(rates, 2).fState & MFS_CHECKED, 0u);
    ref.setEnabled(false);
    EXPECT_EQ(itemInfo(rates, 2).fState & MFS_GRAYED, MF_GRAYED);
    EXPECT_EQ(bar.checkItem(999, true), -1);
    bar.destroy();
}

TEST(MenuWrapperTest, APopupMenuDestroysItsMenuAndAWrapperDoesNot)
{
    // PopupMenu destroys its menu when it leaves scope, even though an HMenu wrapped the same
    // handle. HPopupMenu leaves its menu alive, so the test destroys it by hand.
    HMENU owned = nullptr;
    {
        PopupMenu menu;
        owned = menu.create();
        HMenu copy(menu.getHandle());
    }
    EXPECT_FALSE(IsMenu(owned));
    HMENU plain = nullptr;
    {
        HPopupMenu menu;
        plain = menu.create();
    }
    EXPECT_TRUE(IsMenu(plain));
    DestroyMenu(plain);
}
} // namespace
