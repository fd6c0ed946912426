// Drives and volumes.
//
// The stand-in keeps a drive table that maps drive letters to folders of the file system. It
// starts with drive C as a fixed drive on the root folder "/". Tests and tools add drives of
// other kinds (removable, CD-ROM, remote, ...) on folders of their own, and take a medium out
// of a drive, which its volume then reports (IOCTL_STORAGE_CHECK_VERIFY, win/DeviceIoControl.h).
#pragma once

#include "win/Types.h"

#include <string>
#include <string_view>

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// "C:\", "D:\", ... each terminated, then one more terminator: the length without that last
// terminator, or, when the buffer is too small, the size needed; 0 on failure.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);

// The kind of the drive of a root ("C:\" or "C:"; null: the current folder's drive). A letter
// without a drive, or a drive whose folder does not exist, is DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeW(LPCWSTR rootPathName);

namespace qxwin
{
// Adds or replaces the drive of a letter (A to Z, either case). folder is absolute. driveType is
// what GetDriveTypeW answers for it (any number). Returns false for a bad letter or folder.
bool setDrive(WCHAR letter, std::string_view folder, UINT driveType = DRIVE_FIXED,
              bool hasMedium = true);
// Puts a medium into a drive or takes it out.
bool setDriveMedium(WCHAR letter, bool hasMedium);
bool removeDrive(WCHAR letter);
// Back to the start: drive C on "/", fixed, and no other.
void resetDrives();

// The file-system path of a Win32 path, or empty when it maps nowhere.
std::string nativePath(std::u16string_view windowsPath);
// The Win32 path of an absolute file-system path: the drive whose folder holds it (the longest
// one), "X:\" and the rest; empty when no drive holds it.
std::u16string windowsPath(std::string_view nativePath);
} // namespace qxwin
