// NTSTATUS values as user mode sees them (in OVERLAPPED.Internal) and their Win32 error codes.
#pragma once

#include "win/Types.h"

using NTSTATUS = LONG;

#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)
// Severity 3 (0xC.......): the request failed and brought no data back.
#define NT_ERROR(status) ((((ULONG)(status)) >> 30) == 3)

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_PENDING ((NTSTATUS)0x00000103L)

#define FACILITY_NTWIN32 7
// A Win32 error code as a failure status (0 stays 0); RtlNtStatusToDosError gives the code back.
#define NTSTATUS_FROM_WIN32(x)                                                                     \
    ((NTSTATUS)(x) <= 0 ? ((NTSTATUS)(x))                                                          \
                        : ((NTSTATUS)(((x)&0x0000FFFF) | (FACILITY_NTWIN32 << 16) | 0xC0000000)))

// The Win32 error code of a status: the statuses drivers complete requests with map to their
// codes (STATUS_CANCELLED to ERROR_OPERATION_ABORTED, STATUS_INVALID_DEVICE_REQUEST to
// ERROR_INVALID_FUNCTION, ...); a status without a code gives ERROR_MR_MID_NOT_FOUND.
ULONG RtlNtStatusToDosError(NTSTATUS status);
