// Tagged pool: every block is charged to its tag until it is returned, so a driver's leaks
// show per tag; returning a block twice, with the wrong tag, or one never allocated stops the
// system as a real pool does.
#include "../Internal.h"

#include <km/PoolAudit.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace km
{
namespace
{

struct Block
{
    // The requested size, not the allocated one, so usage bytes match what drivers asked for.
    size_t size;
    ULONG tag;
};

// Fails count allocations of tag after letting skip of them pass; tag 0 matches every tag.
struct FailurePlan
{
    ULONG tag = 0;
    uint32_t skip = 0;
    uint32_t count = 0;
};

struct PoolState
{
    std::mutex mutex;
    std::map<uintptr_t, Block> blocks;
    std::map<ULONG, PoolUsage> usage;
    FailurePlan plan;
};

PoolState& pool()
{
    static PoolState state;
    return state;
}

// New blocks are filled with a pattern so that code relying on zeroed pool shows up.
constexpr uint8_t FRESH_POOL_FILL = 0xA5;

// With plan tag T, skip 2, count 1: the first two T allocations succeed, the third fails, and
// later ones succeed since count reached zero. Other tags never touch skip or count.
bool shouldFail(PoolState& state, ULONG tag)
{
    FailurePlan& plan = state.plan;
    if (plan.count == 0 || (plan.tag != 0 && plan.tag != tag))
    {
        return false;
    }
    if (plan.skip > 0)
    {
        --plan.skip;
        return false;
    }
    --plan.count;
    return true;
}

} // namespace

std::string poolTagName(ULONG tag)
{
    std::string name;
    for (int i = 0; i < 4; ++i)
    {
        // Reads the lowest byte first: tag 0x64636261 prints as 'abcd'; bytes outside printable
        // ASCII show as '.'.
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return name;
}

PoolUsage poolUsage(ULONG tag)
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    auto it = state.usage.find(tag);
    return it == state.usage.end() ? PoolUsage{} : it->second;
}

std::map<ULONG, PoolUsage> outstandingPool()
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    std::map<ULONG, PoolUsage> result;
    for (const auto& [tag, usage] : state.usage)
    {
        // Tags whose blocks were all returned keep a usage entry, including tags that only failed,
        // and are left out here.
        if (usage.blocks > 0)
        {
            result[tag] = usage;
        }
    }
    return result;
}

std::string describeOutstandingPool()
{
    std::ostringstream out;
    for (const auto& [tag, usage] : outstandingPool())
    {
        out << "tag '" << poolTagName(tag) << "': " << usage.blocks << " block(s), " << usage.bytes
            << " byte(s)\n";
    }
    return out.str();
}

void failPoolAllocations(ULONG tag, uint32_t skip, uint32_t count)
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    state.plan = {tag, skip, count};
}

void clearPoolFailures()
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    state.plan = {};
}

namespace detail
{

bool isPoolRange(const void* address, size_t length)
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    auto it = state.blocks.upper_bound(start);
    if (it == state.blocks.begin())
    {
        return false;
    }
    --it;
    // Only the block starting at or below address can contain it, and the range must end within
    // that block's recorded size, so a zero-byte block contains only zero-length ranges.
    return start >= it->first && start + length <= it->first + it->second.size;
}

// Frees every block outright, charging nothing and reporting no leaks.
void resetPool()
{
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    for (auto& [address, block] : state.blocks)
    {
        std::free(reinterpret_cast<void*>(address));
    }
    state.blocks.clear();
    state.usage.clear();
    state.plan = {};
}

} // namespace detail
} // namespace km

using namespace km;
using namespace km::detail;

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag)
{
    // Paged pool is allowed only up to APC_LEVEL, nonpaged up to DISPATCH_LEVEL.
    KIRQL allowed = poolType == PagedPool ? APC_LEVEL : DISPATCH_LEVEL;
    if (!checkIrqlAtMost(allowed, "ExAllocatePoolWithTag"))
    {
        return nullptr;
    }
    if (tag == 0)
    {
        bugCheck(BAD_POOL_CALLER, "ExAllocatePoolWithTag with tag 0");
        return nullptr;
    }
    PoolState& state = pool();
    std::lock_guard lock(state.mutex);
    // The usage entry is created even when the allocation then fails, so failed counts per tag are
    // kept.
    PoolUsage& usage = state.usage[tag];
    if (shouldFail(state, tag))
    {
        ++usage.failed;
        return nullptr;
    }
    // Sizes round up to 16 because aligned_alloc takes a multiple of the alignment: 20 bytes
    // allocates 32, 0 allocates 16. Only the requested bytes get the fill pattern, and 0 gets one
    // byte.
    size_t size = numberOfBytes == 0 ? 1 : numberOfBytes;
    void* block = std::aligned_alloc(16, (size + 15) & ~size_t(15));
    if (block == nullptr)
    {
        ++usage.failed;
        return nullptr;
    }
    std::memset(block, FRESH_POOL_FILL, size);
    state.blocks[reinterpret_cast<uintptr_t>(block)] = {numberOfBytes, tag};
    ++usage.blocks;
    ++usage.total;
    usage.bytes += numberOfBytes;
    return block;
}

namespace
{
void freeBlock(PVOID block, const ULONG* expectedTag, const char* routine)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, routine))
    {
        return;
    }
    if (block == nullptr)
    {
        bugCheck(BAD_POOL_CALLER, std::string(routine) + " of a null pointer");
        return;
    }
    PoolState& state = pool();
    std::unique_lock lock(state.mutex);
    auto it = state.blocks.find(reinterpret_cast<uintptr_t>(block));
    if (it == state.blocks.end())
    {
        // The pool mutex is released before bugCheck so it is not held while the report runs.
        lock.unlock();
        bugCheck(BAD_POOL_CALLER,
                 std::string(routine) + " of a block that is not allocated (freed twice?)");
        return;
    }
    // ExFreePool passes no tag and skips this check.
    if (expectedTag != nullptr && *expectedTag != it->second.tag)
    {
        std::string message = std::string(routine) + " with tag '" + poolTagName(*expectedTag) +
                              "' of a block allocated with '" + poolTagName(it->second.tag) + "'";
        lock.unlock();
        bugCheck(BAD_POOL_CALLER, message);
        return;
    }
    PoolUsage& usage = state.usage[it->second.tag];
    --usage.blocks;
    usage.bytes -= it->second.size;
    state.blocks.erase(it);
    std::free(block);
}
} // namespace

VOID ExFreePoolWithTag(PVOID block, ULONG tag)
{
    freeBlock(block, &tag, "ExFreePoolWithTag");
}

VOID ExFreePool(PVOID block)
{
    freeBlock(block, nullptr, "ExFreePool");
}

// Throws, so it never returns to its caller; MmProbeAndLockPages relies on this for its failures.
VOID ExRaiseStatus(NTSTATUS status)
{
    throw NtStatusException(status);
}
