/*
 * Returns the path unchanged as its long form, once GetFileAttributesW confirms that it exists.
 */
#include "win/Errors.h"
#include "win/Files.h"

#include <algorithm>
#include <string_view>

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength)
{
    if (!shortPath)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (GetFileAttributesW(shortPath) == INVALID_FILE_ATTRIBUTES)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::u16string_view path(shortPath);
    // A buffer with no room for the terminator gets the needed size including it; success returns
    // the length without it.
    if (!longPath || bufferLength <= path.size())
        return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), longPath);
    longPath[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}
