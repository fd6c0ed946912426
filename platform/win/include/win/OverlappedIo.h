// Completion, results and cancellation of overlapped requests on device handles.
//
// A handle opened with FILE_FLAG_OVERLAPPED starts requests that may still run when the call
// returns (ERROR_IO_PENDING): the request then writes the caller's output buffer, fills its
// OVERLAPPED record and signals the record's event when it completes, whenever that is. Both
// must stay valid until then. A request on such a handle without an OVERLAPPED record returns
// ERROR_IO_PENDING in the same way and leaves no means to learn when it ends but the handle
// itself, as on the platform.
#pragma once

#include "win/DeviceErrors.h"
#include "win/NtStatus.h"
#include "win/Overlapped.h"

#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif

// The result of a request: *bytesTransferred is what it returned; TRUE when it succeeded,
// otherwise FALSE with its error (ERROR_OPERATION_ABORTED for a cancelled request). A request
// still running gives ERROR_IO_INCOMPLETE, unless wait is set: then the call waits for the
// record's event, or for the handle when the record has none.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* bytesTransferred, BOOL wait);

// Asks the driver to cancel every request the calling thread started on the handle and that is
// still running. A request completes (as cancelled, or with the result the driver gave it
// anyway) some time after the call; the caller waits for that before it reuses the record or
// the buffers.
BOOL CancelIo(HANDLE file);
// The same for the request of one OVERLAPPED record, whichever thread started it, or for every
// request on the handle when overlapped is null. ERROR_NOT_FOUND when nothing was running.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

// Whether the request of the record has completed. Safe to ask from any thread.
bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped);
