// The upper halves (bytes 0x80-0xFF) of the 8-bit code pages; the lower halves are ASCII.
#pragma once

namespace qxwin
{
extern const char16_t kWindows1252High[128];
extern const char16_t kMacRomanHigh[128];
} // namespace qxwin
