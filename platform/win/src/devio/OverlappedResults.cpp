/*
 * Reports and cancels overlapped requests. GetOverlappedResult and HasOverlappedIoCompleted read
 * the status left in the record's Internal field, where STATUS_PENDING means the request is still
 * running. A wait uses the record's event, or the file itself when the record has no event.
 * CancelIo and CancelIoEx pass to DeviceFile::cancel, filtered by the calling thread or by the
 * record.
 */
#include "DeviceFile.h"

#include "win/Errors.h"
#include "win/OverlappedIo.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <atomic>

using namespace qxwin::detail;

namespace
{
NTSTATUS statusOf(const OVERLAPPED* overlapped)
{
    // The acquire load pairs with the release store of STATUS_PENDING in deviceFileIoControl; only
    // the low 32 bits of Internal hold the status.
    const ULONG_PTR internal =
        std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(overlapped->Internal))
            .load(std::memory_order_acquire);
    return static_cast<NTSTATUS>(static_cast<ULONG>(internal));
}

// Waits on the file itself until the record's request has completed: the file is signalled
// each time one of its requests completes. Only the file's request list is held meanwhile, so
// the handle can still be closed.
bool waitOnFile(HANDLE file, const OVERLAPPED* overlapped)
{
    std::shared_ptr<FileRequests> requests;
    if (std::shared_ptr<DeviceFile> object = referenceDeviceFile(file))
        requests = object->requests();
    if (!requests)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The request list gets a handle of its own so it can be waited on; the device file itself is
    // not referenced during the wait.
    HANDLE waitable = insertHandle(requests);
    if (!waitable)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // The loop is needed because the file is set when any of its requests completes, not only this
    // record's.
    while (statusOf(overlapped) == STATUS_PENDING)
        WaitForSingleObject(waitable, INFINITE);
    removeHandle(waitable);
    return true;
}
} // namespace

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* bytesTransferred, BOOL wait)
{
    if (!overlapped)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NTSTATUS status = statusOf(overlapped);
    if (status == STATUS_PENDING)
    {
        if (!wait)
        {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (overlapped->hEvent)
        {
            if (WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED)
                return FALSE;
        }
        else if (!waitOnFile(file, overlapped))
        {
            return FALSE;
        }
        status = statusOf(overlapped);
        if (status == STATUS_PENDING)
        {
            // The event was set by someone else while the request still runs.
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    }
    // The count is stored even when the request failed.
    if (bytesTransferred)
        *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (NT_SUCCESS(status))
    {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}

bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped)
{
    return statusOf(overlapped) != STATUS_PENDING;
}

BOOL CancelIo(HANDLE file)
{
    if (std::shared_ptr<DeviceFile> object = referenceDeviceFile(file))
    {
        const DWORD thread = GetCurrentThreadId();
        // Only the calling thread's requests on this file are cancelled. The count is ignored, so
        // the call succeeds even when nothing matched.
        object->cancel(&thread, nullptr);
        return TRUE;
    }
    if (!referenceHandle(file))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE; // other objects complete their requests before the call returns
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
{
    std::shared_ptr<DeviceFile> object = referenceDeviceFile(file);
    if (!object)
    {
        // A valid handle that is not a device file has nothing to cancel.
        SetLastError(referenceHandle(file) ? ERROR_NOT_FOUND : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null record matches every running request of the file.
    if (object->cancel(nullptr, overlapped) == 0)
    {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
