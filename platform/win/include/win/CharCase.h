// Upper- and lower-casing of UTF-16 text by the simple (one character to one character) Unicode
// case mapping. Surrogates are left as they are.
#pragma once

#include "win/Types.h"

DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);

// A pointer whose high bits are zero holds a single character in its low word: that character is
// mapped and returned the same way. Otherwise the terminated text is mapped in place and returned.
LPWSTR CharUpperW(LPWSTR textOrChar);
LPWSTR CharLowerW(LPWSTR textOrChar);
