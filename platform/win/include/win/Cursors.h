// The system's shared cursors, loaded by their IDC_* identifiers.
#pragma once

#include "win/BaseTypes.h"
#include "win/Window.h"

// A numeric cursor identifier in place of a name.
#define MAKEINTRESOURCEW(id) ((LPWSTR)(std::uintptr_t)(WORD)(id))

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

// With a null instance: the shared system cursor of that identifier, the same handle on every
// call; null for an identifier the system does not know. Cursors of a module's own resources
// do not exist here, so a non-null instance gives null (ERROR_RESOURCE_NAME_NOT_FOUND).
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);

namespace qxwin
{
// The IDC_* number a system cursor handle stands for; 0 for any other handle.
WORD getSystemCursorId(HCURSOR cursor);
} // namespace qxwin
