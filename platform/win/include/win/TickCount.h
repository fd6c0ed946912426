// Milliseconds since the system started, on the window system's clock (win/Performance.h).
#pragma once

#include "win/Types.h"

// Wraps at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
