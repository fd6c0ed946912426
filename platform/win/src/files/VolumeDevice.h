// The volume of a drive, opened as "\\.\X:": answers IOCTL_STORAGE_CHECK_VERIFY.
#pragma once

#include "win/Types.h"

namespace qxwin::detail
{
// A handle to the volume of the drive; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when the
// letter has no drive.
HANDLE openVolume(WCHAR letter);
} // namespace qxwin::detail
