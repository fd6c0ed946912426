/*
 * Answers attribute queries by converting the path to native form and passing it, with its last
 * component, to attributesOf. That call fills the attribute mask and the stat data, from which
 * GetFileAttributesExW copies times and size into the caller's record.
 */
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Files.h"

using namespace qxwin::detail;

namespace
{
bool lookUp(LPCWSTR fileName, DWORD& attributes, struct stat& info)
{
    if (!fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string native;
    DWORD error = 0;
    if (!toNativePath(fileName, native, error))
    {
        SetLastError(error);
        return false;
    }
    const std::size_t slash = native.find_last_of('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (!attributesOf(native, name, attributes, info, error))
    {
        SetLastError(error);
        return false;
    }
    return true;
}

void splitTime(ULONGLONG time, FILETIME& out)
{
    // Splits a 64-bit file time into halves; for example, 0x0000000100000002 gives high 1 and low
    // 2.
    out.dwLowDateTime = static_cast<DWORD>(time);
    out.dwHighDateTime = static_cast<DWORD>(time >> 32);
}
} // namespace

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    DWORD attributes = 0;
    struct stat info;
    return lookUp(fileName, attributes, info) ? attributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                          LPVOID fileInformation)
{
    // Only the standard information level is handled, and anything else fails before the path is
    // touched.
    if (infoLevel != GetFileExInfoStandard || !fileInformation)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD attributes = 0;
    struct stat info;
    if (!lookUp(fileName, attributes, info))
        return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(fileInformation);
    data->dwFileAttributes = attributes;
    // The creation time is filled from st_ctim, the inode change time, because struct stat has no
    // creation time.
    splitTime(fileTimeOf(info.st_ctim), data->ftCreationTime);
    splitTime(fileTimeOf(info.st_atim), data->ftLastAccessTime);
    splitTime(fileTimeOf(info.st_mtim), data->ftLastWriteTime);
    // Folders report size 0 whatever st_size holds.
    const ULONGLONG size =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<ULONGLONG>(info.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}
