// Reading a shell-link file into what the shell-link object answers.
#pragma once

#include "win/Types.h"

#include <string>
#include <vector>

namespace qxwin::detail
{
struct tShellLink
{
    DWORD flags = 0;
    DWORD fileAttributes = 0;
    int iconIndex = 0;
    int showCommand = 0;
    WORD hotKey = 0;
    std::u16string localPath; // the local base path and the common path suffix; may be empty
    std::u16string name;
    std::u16string relativePath;
    std::u16string workingDirectory;
    std::u16string arguments;
    std::u16string iconLocation;
};

// False for anything that is not a whole, well-formed shell-link file.
bool parseShellLink(const std::vector<unsigned char>& bytes, tShellLink& out);
} // namespace qxwin::detail
