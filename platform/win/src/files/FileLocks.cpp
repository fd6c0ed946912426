/*
 * Implements LockFileEx and UnlockFileEx with flock on the descriptor of a file handle. Only
 * whole-file requests are served: offset 0 with both length halves all ones. Any other range fails
 * with ERROR_NOT_SUPPORTED. A lock is either tried at once or waited for, depending on
 * LOCKFILE_FAIL_IMMEDIATELY.
 */
#include "FileObject.h"
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Files.h"

#include <cerrno>
#include <sys/file.h>

using namespace qxwin::detail;

namespace
{
// Only whole-file locks exist here: flock locks belong to the open file, so two opens of one file
// exclude each other also inside one process, as two handles do on the platform.
bool isWholeFile(DWORD low, DWORD high, const OVERLAPPED* overlapped)
{
    return overlapped->Offset == 0 && overlapped->OffsetHigh == 0 && low == 0xFFFFFFFFu &&
           high == 0xFFFFFFFFu;
}

std::shared_ptr<FileObject> fileOf(HANDLE file, const OVERLAPPED* overlapped)
{
    // A handle that is not a FileObject gives ERROR_INVALID_HANDLE. A missing OVERLAPPED gives
    // ERROR_INVALID_PARAMETER, and it is checked here so isWholeFile can read it.
    auto object = referenceHandleAs<FileObject>(file);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    else if (!overlapped)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return object;
}

BOOL callFlock(int fd, int operation)
{
    int result;
    // Retries when a signal interrupts a blocking flock, so only real failures reach the caller. A
    // busy lock under LOCK_NB maps to ERROR_LOCK_VIOLATION.
    do
    {
        result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        SetLastError(errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
} // namespace

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD numberOfBytesToLockLow,
                DWORD numberOfBytesToLockHigh, LPOVERLAPPED overlapped)
{
    const auto object = fileOf(file, overlapped);
    if (!object)
        return FALSE;
    // Only the two lock flag bits are allowed; any other bit, or a nonzero reserved word, fails.
    if (reserved != 0 || (flags & ~(LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!isWholeFile(numberOfBytesToLockLow, numberOfBytesToLockHigh, overlapped))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Without LOCKFILE_EXCLUSIVE_LOCK the lock is shared; for example, flags 0 waits for LOCK_SH.
    int operation = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH;
    if (flags & LOCKFILE_FAIL_IMMEDIATELY)
        operation |= LOCK_NB;
    return callFlock(object->fd(), operation);
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD numberOfBytesToUnlockLow,
                  DWORD numberOfBytesToUnlockHigh, LPOVERLAPPED overlapped)
{
    const auto object = fileOf(file, overlapped);
    if (!object)
        return FALSE;
    if (reserved != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!isWholeFile(numberOfBytesToUnlockLow, numberOfBytesToUnlockHigh, overlapped))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return callFlock(object->fd(), LOCK_UN);
}
