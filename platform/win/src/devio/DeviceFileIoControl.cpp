/*
 * Turns DeviceIoControl on a device file into a DeviceIoRequest and reports its result. On an
 * overlapped handle, the caller's OVERLAPPED record is marked pending under the record's lock, and
 * the call returns ERROR_IO_PENDING unless the request has already finished. On any other handle,
 * the call makes a private manual-reset event and blocks on it. Both paths turn the request's
 * NTSTATUS into the last error through reportCompleted.
 */
#include "DeviceFile.h"
#include "OverlappedRecordLock.h"

#include "win/Errors.h"
#include "win/Handles.h"
#include "win/NtStatus.h"
#include "win/OverlappedIo.h"
#include "win/Synch.h"

#include <atomic>

namespace qxwin::detail
{
namespace
{
// The result of a completed request, as DeviceIoControl reports it.
BOOL reportCompleted(const DeviceIoRequest& request, DWORD* bytesReturned)
{
    // The byte count is written before the status is checked, so a failed request still reports
    // its count.
    const std::int32_t status = request.status();
    if (bytesReturned)
        *bytesReturned = request.bytesReturned();
    if (NT_SUCCESS(status))
    {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}
} // namespace

BOOL deviceFileIoControl(std::shared_ptr<DeviceFile> file, DWORD ioControlCode, LPVOID inBuffer,
                         DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                         DWORD* bytesReturned, OVERLAPPED* overlapped)
{
    // The buffers are probed before anything starts.
    if ((!inBuffer && inBufferSize > 0) || (!outBuffer && outBufferSize > 0))
    {
        // A null buffer with a nonzero size fails before any event is referenced or any request
        // starts.
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }

    DeviceIoRequest::tTarget target;
    target.output = outBuffer;
    HANDLE doneEvent = nullptr;
    if (file->isOverlapped())
    {
        // An overlapped handle with no record gives the request neither a record nor an event to
        // fill, so the result is known only if the request finished inside start.
        if (overlapped)
        {
            if (overlapped->hEvent)
            {
                // The event is looked up before the record lock is taken, so a bad event handle
                // fails with the record untouched.
                target.event = referenceHandleAs<EventObject>(overlapped->hEvent);
                if (!target.event)
                {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return FALSE;
                }
            }
            // After any earlier request on the record has finished its status and event.
            std::lock_guard record(overlappedRecordLock(overlapped));
            if (target.event)
                target.event->reset();
            overlapped->InternalHigh = 0;
            // The release order pairs with the acquire load in statusOf: a reader that sees
            // STATUS_PENDING also sees the zeroed InternalHigh.
            std::atomic_ref<ULONG_PTR>(overlapped->Internal)
                .store(static_cast<ULONG_PTR>(STATUS_PENDING), std::memory_order_release);
            target.overlapped = overlapped;
        }
    }
    else
    {
        // A handle without FILE_FLAG_OVERLAPPED: the call waits for the request.
        doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        target.done = doneEvent ? referenceHandleAs<EventObject>(doneEvent) : nullptr;
        if (!target.done)
        {
            if (doneEvent)
                CloseHandle(doneEvent);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }

    const std::shared_ptr<DeviceIoRequest> request =
        file->start(ioControlCode, inBuffer, inBufferSize, outBufferSize, std::move(target));
    file.reset();

    if (doneEvent)
    {
        WaitForSingleObject(doneEvent, INFINITE);
        CloseHandle(doneEvent);
        return reportCompleted(*request, bytesReturned);
    }
    // The request may have completed during start, and its result is then returned at once.
    if (request->isComplete())
        return reportCompleted(*request, bytesReturned);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}
} // namespace qxwin::detail
