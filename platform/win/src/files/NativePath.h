// Mapping Win32 paths onto the file system, and the helpers the file calls share.
#pragma once

#include "win/Types.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace qxwin::detail
{
// One drive of the drive table.
struct tDrive
{
    std::string folder; // absolute, without a trailing "/" (the root folder is "")
    UINT type = 0;
    bool hasMedium = true;
};

// A copy of the drive of a letter (upper case); false when there is none.
bool findDrive(WCHAR letter, tDrive& out);

// Maps a Win32 path (see win/Files.h). On failure error holds the Win32 error code.
// allowWildcardsInLastName lets "*" and "?" stand in the last name (directory searches).
bool toNativePath(std::u16string_view path, std::string& out, DWORD& error,
                  bool allowWildcardsInLastName = false);

// The Win32 path of an absolute file-system path; empty when no drive holds it.
std::u16string toWindowsPath(std::string_view native);

// True when the native folder is the root of some drive.
bool isDriveRoot(std::string_view native);

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// The Win32 error code for an errno value.
DWORD errorFromErrno(int error);

// The Win32 attributes of an entry: lstat first, so a symbolic link shows as a reparse point
// (with the directory bit when it leads to a folder). false with the error code when missing.
bool attributesOf(const std::string& native, std::string_view name, DWORD& attributes,
                  struct stat& info, DWORD& error);

// 100-nanosecond intervals since 1601 of a time of the file system.
ULONGLONG fileTimeOf(const struct timespec& time);
} // namespace qxwin::detail
