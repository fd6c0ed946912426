// Writing to a console.
//
// There are no consoles here: a console output handle is any file handle (a terminal, a pipe, a
// file), and the text goes to its descriptor in UTF-8, the terminal's encoding.
#pragma once

#include "win/Types.h"

using LPDWORD = DWORD*;

// Writes count 8-bit characters of the ANSI code page; written receives the count taken.
BOOL WriteConsoleA(HANDLE consoleOutput, const void* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID reserved);
// Writes count UTF-16 characters; written receives the count taken.
BOOL WriteConsoleW(HANDLE consoleOutput, const void* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID reserved);
