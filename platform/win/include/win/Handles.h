// Handles of kernel objects (events, semaphores, threads, and the objects later areas add).
//
// Handle values name entries of one process-wide table kept by this library, so a program and
// every shared library it loads see the same handles. An object lives while a handle to it is
// open or while the stand-in itself still uses it (a wait in progress, a running thread).
#pragma once

#include "win/BaseTypes.h"

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

using LPHANDLE = HANDLE*;

// The pseudo-handle of the calling process: (HANDLE)-1. It names the process only in the calls
// that take a process; it is never a table entry.
HANDLE GetCurrentProcess();

// Closes one handle; the object goes when its last handle is closed. Closing a pseudo-handle
// does nothing. An unknown handle: FALSE with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE object);

// A second handle to the object of sourceHandle, within the calling process (both process
// arguments must be the current process). Pseudo-handles of the calling thread are turned into
// real handles. DUPLICATE_CLOSE_SOURCE closes the source handle, even when the call fails.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD desiredAccess, BOOL inheritHandle, DWORD options);
