/*
 * Sets up COM once for the process and records whether the process runs elevated, keeping both in
 * one heap object reached through state(). setUpComState must run before the getters return
 * anything but their zero values. tearDownComState undoes the COM set-up only on the thread that
 * made it.
 */
#include "qx/gp/ComState.h"

#include "qx/gp/CriticalSection.h"

#include "win/ComInit.h"
#include "win/Handles.h"
#include "win/Security.h"
#include "win/Threads.h"

namespace QX::GP::DETAIL
{
namespace
{
struct tComState
{
    bool setUp = false;
    bool elevated = false;
    DWORD comThreadId = 0;
    CriticalSection mapLock; // guards the per-thread writers, of which there are none
};

tComState& state()
{
    static tComState* instance = new tComState; // lives until the process ends
    return *instance;
}

// Systems older than Vista count as elevated without a query. A failed token open or query, or a
// returned size other than that of TOKEN_ELEVATION, yields false.
bool computeElevated(bool olderThanVista)
{
    if (olderThanVista)
        return true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
        size == sizeof(elevation);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}
} // namespace

bool setUpComState(bool olderThanVista)
{
    tComState& s = state();
    // Elevation is read again on every call, even when COM is already set up.
    s.elevated = computeElevated(olderThanVista);
    if (s.setUp)
        return true;
    const HRESULT started = CoInitialize(nullptr);
    // S_FALSE means COM was already initialized on this thread; it is accepted like S_OK.
    if (started != S_OK && started != S_FALSE)
        return false;
    s.comThreadId = GetCurrentThreadId();
    s.mapLock.create();
    s.setUp = true;
    return true;
}

void tearDownComState()
{
    tComState& s = state();
    // Does nothing unless set-up succeeded. CoUninitialize runs only on the thread that called
    // CoInitialize, since COM initialization is per thread.
    if (!s.setUp)
        return;
    // No writer was ever registered, so there is no table entry to revoke.
    if (s.comThreadId == GetCurrentThreadId())
        CoUninitialize();
    s.comThreadId = 0;
    s.mapLock.destroy();
    s.setUp = false;
}

bool isComStateSetUp()
{
    return state().setUp;
}

bool isProcessElevated()
{
    return state().elevated;
}

DWORD getComThreadId()
{
    return state().comThreadId;
}
} // namespace QX::GP::DETAIL
