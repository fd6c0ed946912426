// The operating system's version, the process's bitness and the computer's name.
//
// The stand-in reports Windows 10 (10.0.19045) of the NT platform. Processes run as 64-bit
// processes unless a program built as a 32-bit deliverable says otherwise with
// qxwin::setWow64Process, after which IsWow64Process answers TRUE for the current process.
#pragma once

#include "win/BaseTypes.h"

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// dwOSVersionInfoSize must be the size of one of the two records (ERROR_INVALID_PARAMETER).
BOOL GetVersionExW(OSVERSIONINFOW* versionInformation);

BOOL IsWow64Process(HANDLE process, BOOL* wow64Process);

#define MAX_COMPUTERNAME_LENGTH 15
// The host name, cut to MAX_COMPUTERNAME_LENGTH characters and upper-cased. size: in the
// buffer's capacity, out the length (or, when too small, the size needed with
// ERROR_BUFFER_OVERFLOW).
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);

// The Win32 path of the system folder, which holds the stand-in's system libraries ("Avrt.dll"):
// the folder the build puts them in, or the folder named by $QX_SYSTEM_DIR when that is set.
// Returns the length without the terminator; when the buffer is too small, the size needed with
// the terminator; 0 when the folder lies on no drive.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

namespace qxwin
{
void setWow64Process(bool wow64);
} // namespace qxwin
