/*
 * Answers GetSystemDirectoryW from QX_SYSTEM_DIR when it is set and non-empty, otherwise from the
 * built-in folder, converted by windowsPath.
 */
#include "win/Errors.h"
#include "win/FileErrors.h"
#include "win/SystemInfo.h"
#include "win/Volumes.h"

#include <cstdlib>
#include <string>

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    const char* overridden = std::getenv("QX_SYSTEM_DIR");
    const std::string folder = overridden && *overridden ? overridden : QX_WIN_SYSTEM_FOLDER;
    std::u16string path = qxwin::windowsPath(folder);
    if (path.empty())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Trailing backslashes are trimmed, but a three-character root such as "C:\" is kept. For
    // example, "C:\Windows\" becomes "C:\Windows".
    while (path.size() > 3 && path.back() == u'\\')
        path.pop_back();
    // When the buffer is too small, the size needed including the terminator is returned; on
    // success the length excludes it.
    if (!buffer || path.size() + 1 > size)
        return static_cast<UINT>(path.size() + 1);
    path.copy(buffer, path.size());
    buffer[path.size()] = u'\0';
    return static_cast<UINT>(path.size());
}
