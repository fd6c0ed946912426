// The application name, the caption of every message box of the library. The library's start-up
// stores it (at most 255 characters and a terminator); it is empty before.
#pragma once

namespace QX::GP
{
constexpr int kApplicationNameCapacity = 256;
extern char16_t applicationName[kApplicationNameCapacity];
} // namespace QX::GP
