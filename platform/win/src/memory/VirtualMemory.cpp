/*
 * Commits fresh memory regions, each backed by its own sealed memfd and mapped shared, and records
 * each by base address with a size, writability and an identity never reused. findSharedRegion
 * finds the region holding any address inside it and hands back a duplicate of its descriptor, so
 * the caller owns that copy apart from the table. VirtualFree accepts only a whole region given by
 * its exact base. It unmaps the region and drops the entry, which closes the table's descriptor.
 */
#include "SharedRegions.h"

#include "win/Errors.h"
#include "win/VirtualMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
struct tRegion
{
    std::size_t size;
    std::uint64_t identity;
    bool writable;
    devsock::UniqueFd memory;
};

struct tRegions
{
    std::mutex lock;
    std::map<std::uintptr_t, tRegion> byBase;
    // Given to each new region, then incremented, so the first region is 1.
    std::uint64_t nextIdentity = 1;
};

tRegions& regions()
{
    static tRegions* instance = new tRegions; // lives until the process ends
    return *instance;
}

std::size_t pageSize()
{
    // Queried once on first call and kept for every later call.
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}
} // namespace

std::optional<tSharedRegion> findSharedRegion(std::uintptr_t address)
{
    tRegions& r = regions();
    std::lock_guard guard(r.lock);
    // The candidate is the last region whose base is at or below address. With regions at 0x1000
    // (size 0x2000) and 0x5000, address 0x2800 steps back to 0x1000; its offset 0x1800 is under
    // 0x2000, so it is found. Address 0x3000 has offset 0x2000 and is not.
    auto it = r.byBase.upper_bound(address);
    if (it == r.byBase.begin())
        return std::nullopt;
    --it;
    if (address - it->first >= it->second.size)
        return std::nullopt;
    tSharedRegion found;
    found.base = it->first;
    found.size = it->second.size;
    found.identity = it->second.identity;
    found.writable = it->second.writable;
    // A close-on-exec duplicate the caller owns. If it cannot be made, no region is returned.
    found.memory.reset(::fcntl(it->second.memory.get(), F_DUPFD_CLOEXEC, 0));
    if (!found.memory)
        return std::nullopt;
    return found;
}
} // namespace qxwin::detail

using namespace qxwin::detail;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    // The system always chooses the address; asking for a given one fails.
    if (address != nullptr)
    {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // MEM_COMMIT is required, MEM_RESERVE may come with it, and any other flag is rejected.
    const bool commit =
        (allocationType & MEM_COMMIT) != 0 && (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) == 0;
    if (!commit || size == 0 || (protect != PAGE_READWRITE && protect != PAGE_READONLY))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t page = pageSize();
    // Keeps the rounding below from overflowing.
    if (size > SIZE_MAX - page)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // With 4096-byte pages, a size of 5000 rounds to 8192.
    const std::size_t rounded = (size + page - 1) / page * page;

    // Sealed against shrinking and growing, so whoever maps it can rely on its size.
    devsock::UniqueFd memory(::memfd_create("qxwin-virtual", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory || ::ftruncate(memory.get(), static_cast<off_t>(rounded)) != 0 ||
        ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool writable = protect == PAGE_READWRITE;
    // Shared, so writes land in the memfd and are seen through any other mapping of its
    // descriptor.
    void* mapped = ::mmap(nullptr, rounded, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                          MAP_SHARED, memory.get(), 0);
    if (mapped == MAP_FAILED)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    tRegions& r = regions();
    {
        std::lock_guard guard(r.lock);
        r.byBase.emplace(reinterpret_cast<std::uintptr_t>(mapped),
                         tRegion{rounded, r.nextIdentity++, writable, std::move(memory)});
    }
    SetLastError(ERROR_SUCCESS);
    return mapped;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    if (freeType != MEM_RELEASE || size != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tRegions& r = regions();
    std::size_t length;
    {
        std::lock_guard guard(r.lock);
        // Only a region's exact base matches; an address inside a region is rejected.
        const auto it = r.byBase.find(reinterpret_cast<std::uintptr_t>(address));
        if (it == r.byBase.end())
        {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second.size;
        r.byBase.erase(it);
        // Unmapped under the lock: no other thread can be handed the range while it goes.
        ::munmap(address, length);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
