// Icons: the system's shared icons and icons of a module's resources, and images loaded at a
// size.
#pragma once

#include "win/Cursors.h"
#include "win/Resources.h"

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

#define IMAGE_BITMAP 0u
#define IMAGE_ICON 1u
#define IMAGE_CURSOR 2u
#define LR_DEFAULTCOLOR 0x0000u
#define LR_SHARED 0x8000u

#define ICON_SMALL 0
#define ICON_BIG 1

#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// Resource types of icons.
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

// With a null instance: the shared system icon of that identifier. With a module: its icon
// group resource (RT_GROUP_ICON) of that name (a text, ASCII case not told apart) or id
// (MAKEINTRESOURCEW), one stable handle per module and group; null when the module has none
// (ERROR_RESOURCE_NAME_NOT_FOUND).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// IMAGE_ICON as LoadIconW, a handle of its own per size asked for; other types give null.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
BOOL DestroyIcon(HICON icon);

namespace qxwin
{
// What an icon handle stands for: the module (null: the system), the resource id (0 for a group
// found by name) and the size asked for (0 for LoadIconW). False for a handle that is no icon.
bool describeIcon(HICON icon, HINSTANCE* module, WORD* id, int* width);
} // namespace qxwin
