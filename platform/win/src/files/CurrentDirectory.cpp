/*
 * Gets and sets the process working directory through getcwd and chdir, converting between native
 * paths and drive-letter paths with the drive table.
 */
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Files.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

using namespace qxwin::detail;

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    std::vector<char> native(256);
    while (!getcwd(native.data(), native.size()))
    {
        if (errno != ERANGE)
        {
            SetLastError(errorFromErrno(errno));
            return 0;
        }
        // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 256
        // bytes until the path fits.
        native.resize(native.size() * 2);
    }
    const std::u16string path = toWindowsPath(native.data());
    // Empty when the working directory lies under no mapped drive folder.
    if (path.empty())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(path.size());
    // A missing or short buffer returns the size needed including the terminator, and success
    // returns the length without it. For example, C:\work gives 8, then 7.
    if (!buffer || bufferLength < length + 1)
        return length + 1;
    path.copy(buffer, path.size());
    buffer[length] = u'\0';
    return length;
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    if (!pathName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native;
    DWORD error = 0;
    if (!toNativePath(pathName, native, error))
    {
        SetLastError(error);
        return FALSE;
    }
    if (chdir(native.c_str()) != 0)
    {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
