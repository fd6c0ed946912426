// The device namespace of CreateFileW: paths beginning with "\\.\" or "\\?\" that name no file.
// Each kind of device registers an opener; the first that knows the path opens it.
#pragma once

#include "win/Types.h"

#include <functional>
#include <string_view>

namespace qxwin::detail
{
// Returns false when the path is not one of its devices (the next opener is asked); otherwise
// sets handle (INVALID_HANDLE_VALUE with the last error on failure) and returns true.
// flagsAndAttributes are those of CreateFileW (FILE_FLAG_OVERLAPPED among them).
using tDeviceOpener =
    std::function<bool(std::u16string_view path, DWORD desiredAccess, DWORD creationDisposition,
                       DWORD flagsAndAttributes, HANDLE& handle)>;

void addDeviceOpener(tDeviceOpener opener);

// Asks the openers in the order they were added; false when none knows the path.
bool openDevice(std::u16string_view path, DWORD desiredAccess, DWORD creationDisposition,
                DWORD flagsAndAttributes, HANDLE& handle);
} // namespace qxwin::detail
