// Module handles and exported functions of the system modules that the stand-in provides.
//
// The stand-in's system modules are tables of the functions it implements ("kernel32.dll");
// GetProcAddress looks a name up in them.
#pragma once

#include "win/BaseTypes.h"

using FARPROC = INT_PTR (*)();

// The module of that name (letter case and a missing ".dll" do not matter), or null with
// ERROR_MOD_NOT_FOUND. Besides the stand-in's system modules, a path names a shared library
// loaded from it and null names the program (win/Libraries.h).
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The named export of a module, or null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
