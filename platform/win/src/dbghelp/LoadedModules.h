// The objects mapped into the calling process (the program, its shared libraries, the ones
// loaded later), as a crash dump lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxwin::detail
{
struct tLoadedModule
{
    std::uint64_t base = 0; // the module handle: the address of its first mapped byte
    std::uint64_t size = 0; // from the base to the end of its last segment, in whole pages
    std::u16string path;    // the Win32 path where a drive holds the file, else its own name
    struct tSegment
    {
        std::uint64_t start;
        std::uint64_t end;
    };
    std::vector<tSegment> writableSegments;
};

std::vector<tLoadedModule> loadedModules();
} // namespace qxwin::detail
