/*
 * Keeps a process-wide error mode in an atomic and a per-thread error mode in a thread-local. The
 * process mode accepts any value, while the thread mode rejects every bit outside the three SEM
 * flags in kThreadModeBits and then leaves both the stored mode and oldMode untouched.
 */
#include "win/ErrorMode.h"
#include "win/Errors.h"

#include <atomic>

namespace
{
std::atomic<UINT> g_processMode{0};
thread_local DWORD t_threadMode = 0;

constexpr DWORD kThreadModeBits =
    SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
} // namespace

UINT SetErrorMode(UINT mode)
{
    return g_processMode.exchange(mode);
}

UINT GetErrorMode()
{
    return g_processMode.load();
}

BOOL SetThreadErrorMode(DWORD newMode, LPDWORD oldMode)
{
    if (newMode & ~kThreadModeBits)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (oldMode)
        *oldMode = t_threadMode;
    t_threadMode = newMode;
    return TRUE;
}

DWORD GetThreadErrorMode()
{
    return t_threadMode;
}
