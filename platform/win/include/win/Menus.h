// Menus: menu bars and popup menus with their items (text, id, item data, type and state), found
// by command id (sub-menus included) or by position.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

struct MENUITEMINFOW
{
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_STRING 0x00000000u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_POPUP 0x00000010u
#define MF_MENUBREAK 0x00000040u
#define MF_SEPARATOR 0x00000800u
#define MF_DEFAULT 0x00001000u

#define MFT_STRING MF_STRING
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_SEPARATOR MF_SEPARATOR
#define MFS_ENABLED MF_ENABLED
#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_CHECKED MF_CHECKED
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_CHECKMARKS 0x00000008u
#define MIIM_TYPE 0x00000010u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_BITMAP 0x00000080u
#define MIIM_FTYPE 0x00000100u

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and, with it, its sub-menus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Inserts before the item at a position (byPosition; past the end or -1 appends) or before the
// item of that command id (appending when there is none). The item takes the type (MIIM_FTYPE or
// MIIM_TYPE), text (MIIM_STRING or a string type), state, id, sub-menu and item data given.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// The older form: flags MF_* (MF_POPUP: newItem is the sub-menu), with the text of a string item.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text);

// -1 for an invalid menu.
int GetMenuItemCount(HMENU menu);
// The id of the item at a position; -1 (as UINT) for a sub-menu or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Fills what fMask asks for. With MIIM_STRING (or MIIM_TYPE of a string item) and a buffer,
// copies at most cch - 1 characters and a terminator; cch becomes the text's length.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);

// MF_CHECKED or MF_UNCHECKED, by command (sub-menus searched too) or position; the previous
// state, or (DWORD)-1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// MF_ENABLED, MF_GRAYED or MF_DISABLED; the previous state (MF_GRAYED and MF_DISABLED bits), or
// -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);

#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_INITMENUPOPUP 0x0117u

#define SC_SIZE 0xF000u
#define SC_MOVE 0xF010u
#define SC_MINIMIZE 0xF020u
#define SC_MAXIMIZE 0xF030u
#define SC_CLOSE 0xF060u
#define SC_RESTORE 0xF120u
// The keyboard moves to the menu bar; lParam: the character of the item to open (0: none).
#define SC_KEYMENU 0xF100u

// The menu bar of a window (not of a child window); the old one is not destroyed. The client
// area is found again, so it shrinks by the bar's height when a bar comes.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
// The window's own copy of the system menu (Restore, Move, Size, Minimize, Maximize, a
// separator and Close), made on first use; revert gives the copy back and answers null.
HMENU GetSystemMenu(HWND window, BOOL revert);

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

// Shows the popup menu at a screen point for the owner (WM_INITMENUPOPUP first, unless
// TPM_NONOTIFY) and waits for the user. With TPM_RETURNCMD the chosen command id (0 for none);
// otherwise the choice is posted to the owner as WM_COMMAND and the call answers TRUE.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* ignored);
