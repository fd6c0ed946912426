// The process's command line as the platform gives it: one text, split again into arguments by
// the platform's rules (quotes group, backslashes escape only quotes).
#pragma once

#include "win/Types.h"

#include <string>

using HLOCAL = void*;

// The command line of the process: its arguments, each quoted where it must be so that
// CommandLineToArgvW splits it back into the same arguments.
LPWSTR GetCommandLineW();
// The arguments of a command line (the first is the program); one block of memory to give back
// with LocalFree. An empty (or null) line gives the path of the program's executable file alone.
// Null with ERROR_INVALID_PARAMETER for no count.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
// Frees a block of CommandLineToArgvW; null answers null.
HLOCAL LocalFree(HLOCAL memory);

namespace qxwin
{
// Test control: the command line GetCommandLineW gives from now on, instead of the one made
// from the process's arguments.
void setCommandLine(const std::u16string& commandLine);
} // namespace qxwin
