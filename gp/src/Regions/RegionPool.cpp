/*
 * Keeps one process-wide pool of region nodes, guarded by a critical section and shared through a
 * reference count. Only the first init creates the lock and sets up the pool, and only the last
 * exit frees every block and deletes the lock. Node allocation and release both run under that
 * lock.
 */
#include "RegionPool.h"

#include "win/Synch.h"

namespace QX::GP
{
namespace
{
constexpr u32 kFirstBlockNodes = 8192;
constexpr u32 kMaxBlockNodes = 9586980;

DA::RegularAllocator g_regionPool;
CRITICAL_SECTION g_regionPoolLock;
bool g_bLockCreated = false;
int g_nReferences = 0;

class PoolLock
{
public:
    PoolLock() { EnterCriticalSection(&g_regionPoolLock); }
    ~PoolLock() { LeaveCriticalSection(&g_regionPoolLock); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
};
} // namespace

bool initRegionPool()
{
    // Only the first caller gets past this; each successful init must be paired with one exit.
    if (g_nReferences++ > 0)
        return true;
    InitializeCriticalSection(&g_regionPoolLock);
    g_bLockCreated = true;
    bool ready = true;
    {
        PoolLock guard;
        if (!g_regionPool.isInitialised())
            ready = g_regionPool.setup(sizeof(Region::tNode), kFirstBlockNodes, kMaxBlockNodes, 0);
    }
    // Drops the reference just taken, which also deletes the lock again.
    if (!ready)
        exitRegionPool();
    return ready;
}

void exitRegionPool()
{
    if (g_nReferences < 1)
        return;
    if (--g_nReferences > 0)
        return;
    {
        PoolLock guard;
        g_regionPool.freeAll();
    }
    g_bLockCreated = false;
    DeleteCriticalSection(&g_regionPoolLock);
}

namespace DETAIL
{
const DA::RegularAllocator& getRegionPool()
{
    return g_regionPool;
}

Region::tNode* allocateRegionNode()
{
    // After the last exit, allocation throws instead of entering a deleted lock.
    if (!g_bLockCreated)
        throw PoolBadAlloc();
    PoolLock guard;
    return static_cast<Region::tNode*>(g_regionPool.allocate());
}

void freeRegionNode(Region::tNode* node)
{
    // After the pool's last exit its blocks are gone, and with them the node.
    if (!node || !g_bLockCreated)
        return;
    PoolLock guard;
    g_regionPool.free(node);
}
} // namespace DETAIL
} // namespace QX::GP
