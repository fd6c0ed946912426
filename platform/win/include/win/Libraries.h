// Loading shared libraries as modules: LoadLibraryW, FreeLibrary, GetModuleFileNameW and
// GetModuleHandleExW. GetModuleHandleW and GetProcAddress (win/Modules.h) answer for these
// modules too.
//
// A module handle is the address at which the library is mapped, as on the platform, so a
// library finds its own handle from the address of one of its functions. A library is loaded
// only from the path it is given: a bare name ("Avrt.dll") names one of the stand-in's system
// modules or nothing, and is never looked for in the current folder or along a search path.
// Each successful LoadLibraryW is balanced by one FreeLibrary; the last one unloads the library.
#pragma once

#include "win/Modules.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

// A system module by its name, or the library at a Win32 path (with at least one "\" or "/").
// Null with ERROR_MOD_NOT_FOUND when there is no such module or file, ERROR_BAD_EXE_FORMAT when
// the file is not a library that loads.
HMODULE LoadLibraryW(LPCWSTR fileName);

// Drops one load of a library; system modules stay. FALSE with ERROR_INVALID_HANDLE for a
// handle that LoadLibraryW did not give.
BOOL FreeLibrary(HMODULE module);

// The Win32 path of a module (null: the program's own file), with its terminator. When the
// buffer is too small the path is cut to size - 1 characters and terminated, the result is size
// and the last error ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown
// handle.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// The module of a name (as GetModuleHandleW) or, with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the
// module that holds an address. Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module
// gains a load that FreeLibrary drops. Pinning is not available (ERROR_NOT_SUPPORTED).
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
