/*
 * Token handles that answer only the elevation query. TokenObject carries no state; elevation
 * comes from the value passed to setProcessElevated when one is set, otherwise from an effective
 * user id of 0.
 */
#include "../handles/KernelObject.h"

#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Security.h"

#include <mutex>
#include <unistd.h>

namespace
{
class TokenObject : public qxwin::detail::KernelObject
{
};

std::mutex g_lock;
std::optional<bool> g_elevated;

bool processElevated()
{
    std::lock_guard guard(g_lock);
    // Passing an empty optional to setProcessElevated returns this to the effective-user-id check.
    return g_elevated ? *g_elevated : geteuid() == 0;
}
} // namespace

namespace qxwin
{
void setProcessElevated(std::optional<bool> elevated)
{
    std::lock_guard guard(g_lock);
    g_elevated = elevated;
}
} // namespace qxwin

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    if (process != GetCurrentProcess() || !token)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each call inserts a new token object and returns its own handle.
    HANDLE handle = qxwin::detail::insertHandle(std::make_shared<TokenObject>());
    if (!handle)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *token = handle;
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength)
{
    if (!qxwin::detail::referenceHandleAs<TokenObject>(token))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (informationClass != TokenElevation)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The needed length is written before the buffer check, so a caller can size its buffer from a
    // failed call.
    if (returnLength)
        *returnLength = sizeof(TOKEN_ELEVATION);
    if (!information || informationLength < sizeof(TOKEN_ELEVATION))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated = processElevated() ? 1 : 0;
    return TRUE;
}
