// A request to open something through the desktop's shell.
#pragma once

#include <string>

namespace qxui
{
struct tShellRequest
{
    std::u16string operation; // "open", or empty for the default
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int show = 0;
    // What a Win32 drive path among them names on this system, when the caller could map it;
    // empty otherwise (an address, or a path the caller left alone).
    std::u16string nativeTarget;
};
} // namespace qxui
