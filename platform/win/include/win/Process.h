// Ending the process.
#pragma once

#include "win/Types.h"

// Ends the process at once with the given exit code; no further code of the process runs
// (static destructors and atexit handlers included).
[[noreturn]] void ExitProcess(UINT exitCode);

// The identifier of the calling process.
DWORD GetCurrentProcessId();
