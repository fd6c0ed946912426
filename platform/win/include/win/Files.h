// Files and folders: opening files, attributes, directory searches, whole-file locks and the
// current folder.
//
// Paths are Win32 paths, mapped onto the file system through the drive table (win/Volumes.h):
// "X:\..." lies in the folder of drive X, "\..." on the drive of the current folder, anything
// else is relative to the current folder. "\" and "/" both separate names, and "." and ".."
// are resolved in the text, never above the drive's root. Letter case matters (the file
// system's rule). UNC paths fail with ERROR_BAD_NETPATH. Wildcards and the characters the
// platform forbids in names (< > " | ? * and controls) fail with ERROR_INVALID_NAME; only the
// directory searches take wildcards, in their last name.
#pragma once

#include "win/Handles.h"
#include "win/Overlapped.h"
#include "win/Synch.h"

#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define STANDARD_RIGHTS_ALL 0x001F0000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

enum GET_FILEEX_INFO_LEVELS
{
    GetFileExInfoStandard,
    GetFileExMaxInfoLevel
};

struct WIN32_FILE_ATTRIBUTE_DATA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// Opens or creates a file. Sharing modes are accepted but not enforced. A folder opens only
// with FILE_FLAG_BACKUP_SEMANTICS (ERROR_ACCESS_DENIED otherwise). CREATE_ALWAYS and
// OPEN_ALWAYS on an existing file succeed with ERROR_ALREADY_EXISTS as the last error.
// "\\.\X:" opens the volume of drive X (win/Volumes.h). With FILE_FLAG_WRITE_THROUGH every
// write reaches the disk before it returns. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Attributes: FILE_ATTRIBUTE_DIRECTORY for folders; FILE_ATTRIBUTE_REPARSE_POINT for a symbolic
// link (with the directory bit when it leads to a folder); FILE_ATTRIBUTE_HIDDEN for names
// beginning with "."; FILE_ATTRIBUTE_READONLY when the owner may not write; a file with none
// of these is FILE_ATTRIBUTE_NORMAL. INVALID_FILE_ATTRIBUTES on failure.
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                          LPVOID fileInformation);

// Directory searches. The pattern's last name may hold "*" and "?" (compared without regard to
// case; "*.*" matches every name); a last name without them finds that entry alone. Entries
// come sorted by name, case-insensitively, with "." and ".." first (a drive's root has
// neither). The entries are read when the search starts. FindNextFileW fails with
// ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData);
BOOL FindClose(HANDLE findFile);

// Locks: only the whole file (offset 0, length 0xFFFFFFFF:0xFFFFFFFF; other ranges fail with
// ERROR_NOT_SUPPORTED). A lock belongs to the handle's open file, so two opens of one file
// exclude each other even in one process. With LOCKFILE_FAIL_IMMEDIATELY a held lock fails with
// ERROR_LOCK_VIOLATION, otherwise the call waits for it. overlapped gives the offset and must
// not be null.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD numberOfBytesToLockLow,
                DWORD numberOfBytesToLockHigh, LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD numberOfBytesToUnlockLow,
                  DWORD numberOfBytesToUnlockHigh, LPOVERLAPPED overlapped);

// The current folder as a Win32 path: the length without the terminator, or, when the buffer is
// too small, the size needed with the terminator; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);

// The long form of a path. Paths here have no short forms, so an existing path is its own long
// form; the result is its length, or the size needed (with the zero) when the buffer is too
// small; 0 with ERROR_FILE_NOT_FOUND when nothing is there.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);
