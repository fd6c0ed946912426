#include "DeviceNamespace.h"
#include "FileObject.h"
#include "NativePath.h"
#include "VolumeDevice.h"

#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/Handles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace qxwin::detail;

namespace
{
bool isDevicePrefix(std::u16string_view path)
{
    return path.size() >= 4 && (path[0] == u'\\') && (path[1] == u'\\') &&
           (path[2] == u'.' || path[2] == u'?') && path[3] == u'\\';
}

bool isDrivePath(std::u16string_view path)
{
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}
} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (!fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view path(fileName);
    if (isDevicePrefix(path))
    {
        const std::u16string_view device = path.substr(4);
        if (device.size() == 2 && isDrivePath(device))
            return openVolume(device[0]);
        // Example: \\?\C:\data\f.txt falls through to the ordinary path conversion, while \\.\COM1
        // or \\.\C:\x goes to the device openers.
        if (!(path[2] == u'?' && isDrivePath(device)))
        {
            HANDLE handle = INVALID_HANDLE_VALUE;
            if (openDevice(path, desiredAccess, creationDisposition, flagsAndAttributes, handle))
                return handle;
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }

    std::string native;
    DWORD error = 0;
    if (!toNativePath(path, native, error))
    {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    // GENERIC_ALL counts as both read and write. For example, GENERIC_READ|GENERIC_WRITE gives
    // O_RDWR, and a mask with neither still opens read-only.
    const bool reading = desiredAccess & (GENERIC_READ | GENERIC_ALL);
    const bool writing = desiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    int flags = O_CLOEXEC | (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (creationDisposition)
    {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    // Truncation needs write access, so a read-only TRUNCATE_EXISTING fails before the file is
    // touched.
    case TRUNCATE_EXISTING:
        if (!writing)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    struct stat before;
    // Checked before opening so the result can report whether the file already existed, and so
    // that folders are recognised.
    const bool existed = stat(native.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode))
    {
        // Folders open for their attributes only, as on the platform.
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || writing ||
            creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
            creationDisposition == TRUNCATE_EXISTING)
        {
            SetLastError(creationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS
                                                           : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // The whole flag set is replaced, which drops O_CREAT and any write mode for an
        // OPEN_EXISTING or OPEN_ALWAYS folder open.
        flags = O_CLOEXEC | O_RDONLY | O_DIRECTORY;
    }
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    // The mode applies only when O_CREAT makes a new file, and the process umask still narrows it.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const int fd = ::open(native.c_str(), flags, mode);
    if (fd < 0)
    {
        DWORD code = errorFromErrno(errno);
        if (errno == ENOENT)
        {
            // The platform tells a missing folder on the way from a missing file.
            const std::size_t slash = native.find_last_of('/');
            // Example: for /a/b/f.txt with /a/b absent, the stat of /a/b fails and the error
            // becomes ERROR_PATH_NOT_FOUND; a name directly under / checks / itself.
            struct stat parent;
            if (slash != std::string::npos &&
                stat(slash == 0 ? "/" : native.substr(0, slash).c_str(), &parent) != 0)
                code = ERROR_PATH_NOT_FOUND;
        }
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = insertHandle(std::make_shared<FileObject>(fd, true));
    if (!handle)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS succeed with ERROR_ALREADY_EXISTS when the file was there
    // before; every other success sets ERROR_SUCCESS.
    const bool reportExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}
