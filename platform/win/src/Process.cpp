/*
 * Ends the process at once with _exit and answers getpid as the identifier.
 */
#include "win/Process.h"

#include <unistd.h>

void ExitProcess(UINT exitCode)
{
    _exit(static_cast<int>(exitCode));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}
