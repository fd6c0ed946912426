/*
 * Emulates global memory blocks with one process-wide table keyed by handle. A fixed block's
 * handle is its own malloc address, while a movable block gets an odd number from a counter, so
 * the two kinds of handle can share the table. GlobalLock turns a handle into its data and counts
 * locks only on movable blocks. GlobalFree releases the data and drops the entry, after which
 * every call on that handle fails with ERROR_INVALID_HANDLE.
 */
#include "win/GlobalMemory.h"

#include "win/Errors.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
struct tBlock
{
    void* data = nullptr; // null for a discarded block
    SIZE_T size = 0;
    bool movable = false;
    int locks = 0;
};

struct tBlocks
{
    std::mutex lock;
    // Every handle handed out and not yet freed, with its block.
    std::map<HGLOBAL, tBlock> live;
    // Movable handles are numbered apart from addresses: odd values never returned by malloc.
    std::uintptr_t nextMovableHandle = 0x10001;
};

tBlocks& blocks()
{
    static tBlocks* instance = new tBlocks; // lives until the process ends
    return *instance;
}

// The caller must hold table.lock; a miss sets ERROR_INVALID_HANDLE so each caller only has to
// return.
tBlock* find(tBlocks& table, HGLOBAL memory)
{
    const auto it = table.live.find(memory);
    if (it == table.live.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}
} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    tBlock block;
    block.movable = (flags & GMEM_MOVEABLE) != 0;
    block.size = bytes;
    // A movable block of size 0 gets no data: it is a discarded block, so GlobalLock gives null
    // and GlobalSize gives 0.
    if (bytes > 0 || !block.movable)
    {
        // A fixed block of size 0 still needs an address of its own to be its handle.
        block.data = std::malloc(bytes > 0 ? bytes : 1);
        if (!block.data)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (flags & GMEM_ZEROINIT)
            std::memset(block.data, 0, bytes);
    }
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    HGLOBAL handle = block.data;
    if (block.movable)
    {
        // Starting odd and stepping by 2 keeps every movable handle odd: 0x10001, 0x10003,
        // 0x10005.
        handle = reinterpret_cast<HGLOBAL>(table.nextMovableHandle);
        table.nextMovableHandle += 2;
    }
    table.live.emplace(handle, block);
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    tBlock* block = find(table, memory);
    if (!block || !block->data)
        return nullptr;
    // Fixed blocks keep a lock count of 0, so GlobalUnlock on them always returns FALSE.
    if (block->movable)
        ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    tBlock* block = find(table, memory);
    if (!block)
        return FALSE;
    if (block->movable && block->locks > 0)
        --block->locks;
    // Clearing the last error lets a caller tell "now unlocked" from a failure. A movable block
    // locked twice returns TRUE on the first unlock and FALSE, with error 0, on the second.
    SetLastError(0);
    return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    const tBlock* block = find(table, memory);
    return block && block->data ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    const auto it = table.live.find(memory);
    if (it == table.live.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    // The block is freed whatever its lock count. For a discarded block the data is null, and free
    // does nothing.
    std::free(it->second.data);
    table.live.erase(it);
    return nullptr;
}

namespace qxwin
{
// The number of handles allocated and not yet freed.
int liveGlobalBlockCount()
{
    tBlocks& table = blocks();
    std::lock_guard guard(table.lock);
    return static_cast<int>(table.live.size());
}
} // namespace qxwin
