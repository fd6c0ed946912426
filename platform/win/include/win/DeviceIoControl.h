// DeviceIoControl: control requests to the device behind a handle.
//
// A handle answers the control codes of the object it names; the stand-in's objects that take
// requests are listed where they are opened (volumes: win/Volumes.h). A request to any other
// object fails with ERROR_INVALID_FUNCTION. Requests complete before the call returns; with an
// OVERLAPPED record its status and byte count are filled and its event, when given, is set.
// Handles of device interfaces carry buffered requests to a driver and may complete them later
// (win/DeviceTransport.h, win/OverlappedIo.h).
#pragma once

#include "win/Overlapped.h"

using LPDWORD = DWORD*;

#define FILE_DEVICE_MASS_STORAGE 0x0000002Du
#define METHOD_BUFFERED 0u
#define FILE_ANY_ACCESS 0u
#define FILE_READ_ACCESS 1u
#define CTL_CODE(deviceType, function, method, access)                                             \
    (((DWORD)(deviceType) << 16) | ((DWORD)(access) << 14) | ((DWORD)(function) << 2) |            \
     (DWORD)(method))

// Answers success while the volume's drive holds a medium (ERROR_NOT_READY otherwise).
#define IOCTL_STORAGE_CHECK_VERIFY                                                                 \
    CTL_CODE(FILE_DEVICE_MASS_STORAGE, 0x0200, METHOD_BUFFERED, FILE_READ_ACCESS)
static_assert(IOCTL_STORAGE_CHECK_VERIFY == 0x2D4800u);

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped);
