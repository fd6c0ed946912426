/*
 * Gives fixed version answers, a WOW64 flag set through setWow64Process, an elevation setting, and
 * a computer name taken from the host name.
 */
#include "win/SystemInfo.h"

#include "win/FileErrors.h"
#include "win/Handles.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
std::atomic<bool> g_wow64{false};
} // namespace

namespace qxwin
{
void setWow64Process(bool wow64)
{
    g_wow64 = wow64;
}
} // namespace qxwin

BOOL GetVersionExW(OSVERSIONINFOW* versionInformation)
{
    // Only the plain and extended structure sizes are accepted.
    if (!versionInformation ||
        (versionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
         versionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = versionInformation->dwOSVersionInfoSize;
    // Everything after the size field is cleared, so the caller's size stays intact.
    std::memset(reinterpret_cast<BYTE*>(versionInformation) + sizeof(DWORD), 0,
                size - sizeof(DWORD));
    versionInformation->dwMajorVersion = 10;
    versionInformation->dwMinorVersion = 0;
    versionInformation->dwBuildNumber = 19045;
    versionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == sizeof(OSVERSIONINFOEXW))
        reinterpret_cast<OSVERSIONINFOEXW*>(versionInformation)->wProductType = 1; // workstation
    return TRUE;
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64Process)
{
    // Only the current-process pseudo-handle is answered.
    if (process != GetCurrentProcess() || !wow64Process)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64Process = g_wow64 ? TRUE : FALSE;
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    if (!size)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256] = {};
    // The last byte is kept back, so the name stays terminated even when gethostname truncates it.
    if (gethostname(host, sizeof(host) - 1) != 0)
        std::strcpy(host, "LOCALHOST");
    std::u16string name;
    // ASCII letters are uppercased, each byte becomes one code unit, and the name stops at
    // MAX_COMPUTERNAME_LENGTH.
    for (const char* c = host; *c && name.size() < MAX_COMPUTERNAME_LENGTH; ++c)
    {
        const char ch = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
        name += static_cast<char16_t>(static_cast<unsigned char>(ch));
    }
    // On failure *size includes the terminator; on success it excludes it.
    if (!buffer || *size < name.size() + 1)
    {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = u'\0';
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
