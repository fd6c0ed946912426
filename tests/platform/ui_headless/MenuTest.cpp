// Menus of the stand-in: items inserted by position or command, read back with
// GetMenuItemInfoW, checked and greyed by command through sub-menus or by position.
#include "win/Menus.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// All five masks are set, so an insert takes the item's text, id, data, state and type together.
MENUITEMINFOW stringItem(UINT id, const char16_t* text, ULONG_PTR data = 0, UINT state = 0)
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA | MIIM_STATE | MIIM_FTYPE;
    item.fType = MFT_STRING;
    item.fState = state;
    item.wID = id;
    item.dwItemData = data;
    item.dwTypeData = const_cast<LPWSTR>(text);
    return item;
}

// Reads the text by position; on return cch holds the text's length, which sizes the string built
// from the buffer.
std::u16string textOf(HMENU menu, UINT position)
{
    char16_t buffer[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = buffer;
    item.cch = 64;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &item));
    return std::u16string(buffer, item.cch);
}

TEST(MenuTest, ItemsGoInByPositionAndReadBack)
{
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    MENUITEMINFOW open = stringItem(10, u"Open", 0x2000004F);
    MENUITEMINFOW quit = stringItem(11, u"Quit");
    // UINT(-1) by position appends Quit; Open then goes in at 0 and the separator at 1, giving
    // Open, separator, Quit.
    ASSERT_TRUE(InsertMenuItemW(menu, UINT(-1), TRUE, &quit));
    ASSERT_TRUE(InsertMenuItemW(menu, 0, TRUE, &open));
    ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
    EXPECT_EQ(GetMenuItemID(menu, 2), 11u);
    EXPECT_EQ(textOf(menu, 0), u"Open");

    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_DATA | MIIM_FTYPE | MIIM_ID;
    // FALSE looks the item up by command id, 10 for Open; 99 matches no item, so the later read
    // fails.
    ASSERT_TRUE(GetMenuItemInfoW(menu, 10, FALSE, &read));
    EXPECT_EQ(read.dwItemData, 0x2000004Fu);
    EXPECT_EQ(read.fType, MFT_STRING);
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &read));
    EXPECT_EQ(read.fType, MFT_SEPARATOR);
    EXPECT_FALSE(GetMenuItemInfoW(menu, 99, FALSE, &read));
    EXPECT_TRUE(DestroyMenu(menu));
    // Once destroyed, the handle no longer counts as a menu.
    EXPECT_FALSE(IsMenu(menu));
}

TEST(MenuTest, ATextLongerThanTheBufferIsCutAndItsLengthTold)
{
    HMENU menu = CreateMenu();
    MENUITEMINFOW item = stringItem(1, u"Preferences");
    InsertMenuItemW(menu, 0, TRUE, &item);
    char16_t buffer[6] = {};
    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STRING;
    read.dwTypeData = buffer;
    // Six units leave room for five characters and the terminator; cch comes back as the full
    // length of Preferences, 11.
    read.cch = 6;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &read));
    EXPECT_EQ(std::u16string(buffer), u"Prefe");
    EXPECT_EQ(read.cch, 11u);
    DestroyMenu(menu);
}

TEST(MenuTest, CheckingAndGreyingByCommandReachIntoSubMenus)
{
    HMENU bar = CreateMenu();
    HMENU sub = CreatePopupMenu();
    MENUITEMINFOW rate = stringItem(200, u"48 kHz");
    InsertMenuItemW(sub, 0, TRUE, &rate);
    // With MF_POPUP the id argument carries the sub-menu's handle, and the bar's item then reports
    // -1 as its command id.
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Rate"));
    EXPECT_EQ(GetSubMenu(bar, 0), sub);
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));

    // CheckMenuItem finds command 200 through the bar's sub-menu and returns the item's previous
    // state; an unknown command gives -1.
    EXPECT_EQ(CheckMenuItem(bar, 200, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 200, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 201, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));
    // EnableMenuItem also returns the previous state, so the first greying reports MF_ENABLED.
    EXPECT_EQ(EnableMenuItem(sub, 0, MF_BYPOSITION | MF_GRAYED), BOOL(MF_ENABLED));
    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(sub, 200, FALSE, &read));
    EXPECT_EQ(read.fState & MFS_GRAYED, MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_BYCOMMAND | MF_ENABLED), -1);
    DestroyMenu(bar);
    EXPECT_FALSE(IsMenu(sub)) << "a menu takes its sub-menus with it";
}
} // namespace
