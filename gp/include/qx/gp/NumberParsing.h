// Parsing unsigned numbers from text.
#pragma once

#include "qx/gp/String.h"

#include <string>

namespace QX::GP
{
// Reads one unsigned number (decimal, or hexadecimal with an optional "0x") from position start
// of an ASCII text, after any leading white space. A sign, a value above 0xFFFFFFFF, no digits,
// a start outside the text or any non-ASCII character in the text is a failure.
// out: the value, 0 on failure. ok (may be null): success. consumed: -1 on failure, else the
// position just after the number (the text's length when the number ends the text).
void parseNumber(const String& text, unsigned* out, bool* ok, int* consumed, int start,
                 bool hexadecimal);

// parseNumber in decimal from start: -1 on failure (a value above INT_MAX included), else the
// position after the number with *out set; *out is 0 on failure.
int parseUnsigned(const std::string& text, int* out, int start);
} // namespace QX::GP
