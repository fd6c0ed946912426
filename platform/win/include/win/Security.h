// Process tokens: enough to ask whether the process runs elevated.
//
// A process is elevated when it runs as root (effective user id 0), unless a test decides
// otherwise with qxwin::setProcessElevated.
#pragma once

#include "win/BaseTypes.h"

#include <optional>

#define TOKEN_QUERY 0x0008u

enum TOKEN_INFORMATION_CLASS
{
    TokenUser = 1,
    TokenElevation = 20,
};

struct TOKEN_ELEVATION
{
    DWORD TokenIsElevated;
};

using PHANDLE = HANDLE*;
using PDWORD = DWORD*;

// Only the current process's token; closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// Only TokenElevation (ERROR_INVALID_PARAMETER otherwise; ERROR_INSUFFICIENT_BUFFER when the
// record does not fit).
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength);

namespace qxwin
{
// Overrides the elevation every token reports; nothing returns to the effective user id.
void setProcessElevated(std::optional<bool> elevated);
} // namespace qxwin
