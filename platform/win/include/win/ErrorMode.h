// Error modes: which system error boxes a process or thread suppresses. Nothing here shows such
// boxes; the modes are kept and answered as the platform keeps them.
#pragma once

#include "win/Types.h"

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u

using LPDWORD = DWORD*;

// The process's mode; returns the previous one.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

// The calling thread's mode (SEM_FAILCRITICALERRORS, SEM_NOGPFAULTERRORBOX and
// SEM_NOOPENFILEERRORBOX only; other bits: FALSE with ERROR_INVALID_PARAMETER).
BOOL SetThreadErrorMode(DWORD newMode, LPDWORD oldMode);
DWORD GetThreadErrorMode();
