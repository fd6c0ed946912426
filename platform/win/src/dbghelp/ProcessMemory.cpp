/*
 * Finds the process's readable mappings in /proc/self/maps, asks mincore which of their pages are
 * resident, and copies bytes through /proc/self/mem with pread, so an unreadable address gives
 * false rather than a fault. readableRegions returns the mappings sorted by start, and
 * regionHolding's binary search relies on that order. residentRanges splits one mapping into runs
 * of resident pages.
 */
#include "ProcessMemory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
// No process of this system holds this much memory in one mapping: mappings beyond it are
// address-space reservations (the shadow memory of a sanitizer run-time), never memory in use,
// and walking their pages would take longer than the dump is worth.
constexpr std::uint64_t kLargestRegionInUse = std::uint64_t(64) << 30;
// Pages examined per residency query, so the result vector stays small.
constexpr std::uint64_t kPagesPerQuery = 1 << 16;
} // namespace

std::vector<tMemoryRegion> readableRegions()
{
    std::vector<tMemoryRegion> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        const std::size_t dash = range.find('-');
        // Each line begins "start-end perms", for example "7f00-7f10 r-xp". Any line whose
        // permissions do not begin with 'r' is skipped.
        if (dash == std::string::npos || permissions.size() < 2 || permissions[0] != 'r')
            continue;
        // The kernel's own pages ("[vsyscall]", "[vvar]") cannot be read through the memory file.
        if (line.find("[vvar]") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        tMemoryRegion region;
        // std::stoull throws when a field is not hexadecimal.
        region.start = std::stoull(range.substr(0, dash), nullptr, 16);
        region.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        region.writable = permissions[1] == 'w';
        if (region.end > region.start)
            regions.push_back(region);
    }
    // regionHolding's binary search needs this order.
    std::sort(regions.begin(), regions.end(),
              [](const tMemoryRegion& a, const tMemoryRegion& b) { return a.start < b.start; });
    return regions;
}

std::vector<tMemoryRegion> residentRanges(const tMemoryRegion& region)
{
    std::vector<tMemoryRegion> ranges;
    // Mappings above the limit give no ranges at all.
    if (region.end - region.start > kLargestRegionInUse)
        return ranges;
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident;
    for (std::uint64_t chunk = region.start; chunk < region.end;)
    {
        // The page count for the remaining bytes is rounded up and capped per query. With
        // 4096-byte pages, 10240 bytes remaining give 3 pages, and length is 10240.
        const std::uint64_t pages =
            std::min(kPagesPerQuery, (region.end - chunk + page - 1) / page);
        resident.assign(pages, 0);
        const std::uint64_t length = std::min(pages * page, region.end - chunk);
        if (mincore(reinterpret_cast<void*>(chunk), length, resident.data()) != 0)
            resident.assign(pages, 0);
        for (std::uint64_t i = 0; i < pages; ++i)
        {
            // Only the low bit of each mincore byte marks a resident page.
            if (!(resident[i] & 1))
                continue;
            const std::uint64_t start = chunk + i * page;
            const std::uint64_t end = std::min(start + page, region.end);
            // ranges.back() survives from one chunk to the next, so runs join across chunk
            // boundaries too.
            if (!ranges.empty() && ranges.back().end == start)
                ranges.back().end = end;
            else
                ranges.push_back(tMemoryRegion{start, end, region.writable});
        }
        chunk += length;
    }
    return ranges;
}

// upper_bound finds the first region starting above the address, so the one before it is the only
// candidate. For example, with [0x1000,0x2000) and [0x3000,0x4000), the address 0x2800 steps back
// to the first region, lies past its end, and gives null.
const tMemoryRegion* regionHolding(const std::vector<tMemoryRegion>& regions, std::uint64_t address)
{
    auto it = std::upper_bound(regions.begin(), regions.end(), address,
                               [](std::uint64_t value, const tMemoryRegion& region)
                               { return value < region.start; });
    if (it == regions.begin())
        return nullptr;
    --it;
    return address < it->end ? &*it : nullptr;
}

// If open fails, m_fd stays negative and every read returns false.
ProcessMemoryReader::ProcessMemoryReader() : m_fd(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC)) {}

ProcessMemoryReader::~ProcessMemoryReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessMemoryReader::read(std::uint64_t address, void* buffer, std::size_t size) const
{
    if (m_fd < 0)
        return false;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop resumes at the advanced offset. EINTR
    // is retried, while 0 or any other error gives false with the buffer partly filled.
    while (done < size)
    {
        const ssize_t got =
            ::pread(m_fd, out + done, size - done, static_cast<off_t>(address + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
} // namespace qxwin::detail
