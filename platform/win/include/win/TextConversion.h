// MultiByteToWideChar / WideCharToMultiByte and the code pages the system converts with:
// Windows-1252 (also the ANSI code page here), Mac Roman (the Macintosh code page here), UTF-7
// and UTF-8.
#pragma once

#include "win/Types.h"

#define CP_ACP 0u
#define CP_MACCP 2u
#define CP_UTF7 65000u
#define CP_UTF8 65001u

// The ANSI code page: 1252.
UINT GetACP();

// length -1 = up to and including the terminator. With a zero destination size the result is
// the size needed. Invalid UTF-8 becomes U+FFFD (one per maximal invalid subsequence). Returns 0
// on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH source, int sourceLength,
                        LPWSTR destination, int destinationLength);

// length -1 = up to and including the terminator. With a zero destination size the result is
// the size needed. Characters that the code page lacks become the default character ("?"
// unless one is given) and set *usedDefaultChar; UTF-7 and UTF-8 take neither (both must be
// null). A lone surrogate becomes U+FFFD in UTF-8. Returns 0 on failure.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCCH defaultChar,
                        LPBOOL usedDefaultChar);
