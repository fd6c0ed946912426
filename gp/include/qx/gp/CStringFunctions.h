// Bounded copies and comparisons of terminated C strings, wide (UTF-16) and narrow (ASCII).
#pragma once

namespace QX::GP
{
// Ordinal: the difference of the first differing characters, 0 when equal.
int compareWide(const char16_t* a, const char16_t* b);

// The difference of the first differing characters (both upper-cased when not case-sensitive);
// 1 as soon as a holds a character outside 1..127.
int compareWithAscii(const char16_t* a, const char* b, bool caseSensitive);

// The same over at most n characters, case-sensitive.
int compareWithAsciiN(const char16_t* a, const char* b, int n);

// Copies at most capacity - 1 bytes widened and always terminates (when capacity > 0); returns
// the characters copied.
int copyAsciiToWide(char16_t* dst, const char* src, int capacity);

// Copies at most capacity - 1 characters and always terminates (when capacity > 0). A copy cut
// just after a high surrogate drops that surrogate too, so no half pair is left. Returns the
// characters copied.
int copyWide(char16_t* dst, const char16_t* src, int capacity);
} // namespace QX::GP
