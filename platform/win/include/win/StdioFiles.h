// The C runtime's wide-path stdio calls and 64-bit positions, over the C library's FILE.
#pragma once

#include "win/Types.h"

#include <cstdint>
#include <cstdio>

// Opens a file by Win32 path (win/Files.h) with a stdio mode ("rb", "wb", "r+b", ...). A folder
// or a path that cannot be mapped fails (errno EACCES or EINVAL).
FILE* _wfopen(LPCWSTR fileName, LPCWSTR mode);

int _fileno(FILE* stream);

// The handle under a descriptor, for the file calls that take one (LockFileEx). The handle
// belongs to the descriptor: it is never closed with CloseHandle. -1 for a bad descriptor.
std::intptr_t _get_osfhandle(int fd);

LONGLONG _ftelli64(FILE* stream);
int _fseeki64(FILE* stream, LONGLONG offset, int origin);
