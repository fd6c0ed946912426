// Reading the calling process's own memory for a crash dump: which ranges are mapped and
// readable, which of their pages are in use, and copies of their bytes that never fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxwin::detail
{
struct tMemoryRegion
{
    std::uint64_t start = 0;
    std::uint64_t end = 0; // exclusive
    bool writable = false;
};

// The readable mappings of the process, in address order.
std::vector<tMemoryRegion> readableRegions();

// The ranges of a region whose pages are resident, in address order; adjacent pages merged.
std::vector<tMemoryRegion> residentRanges(const tMemoryRegion& region);

// The region that holds an address, or null.
const tMemoryRegion* regionHolding(const std::vector<tMemoryRegion>& regions,
                                   std::uint64_t address);

// Reads the process's memory through its memory file, so a page that cannot be read gives an
// error instead of a fault (and the sanitizers' poisoned bytes read as they are).
class ProcessMemoryReader
{
public:
    ProcessMemoryReader();
    ~ProcessMemoryReader();
    ProcessMemoryReader(const ProcessMemoryReader&) = delete;
    ProcessMemoryReader& operator=(const ProcessMemoryReader&) = delete;

    // All size bytes at address, or false.
    bool read(std::uint64_t address, void* buffer, std::size_t size) const;

private:
    int m_fd = -1;
};
} // namespace qxwin::detail
