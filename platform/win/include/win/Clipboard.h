// Clipboard formats: the standard ones by number and the registered ones by name.
//
// A registered format's number lies in 0xC000 to 0xFFFF; every registration of a name answers
// the same number, the name compared without regard to letter case (ASCII), for the life of the
// process.
#pragma once

#include "win/Types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13
#define CF_HDROP 15

// The number of the named format; 0 for an empty name (ERROR_INVALID_PARAMETER) or when the
// range is full (ERROR_NOT_ENOUGH_MEMORY).
UINT RegisterClipboardFormatA(LPCSTR name);
// The name of a registered format, cut to fit with its terminator; the characters copied, 0 for
// a format that was not registered.
int GetClipboardFormatNameA(UINT format, LPSTR name, int capacity);
