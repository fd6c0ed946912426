// The desktop window: a handle of its own that names the screen, not a window of the table.
#pragma once

#include "win/Types.h"

namespace qxwin::detail
{
HWND desktopWindowHandle();
} // namespace qxwin::detail
