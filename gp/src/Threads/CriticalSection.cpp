/*
 * Gives each CriticalSection object storage from a shared fixed-size pool instead of embedding it.
 * initCriticalSectionPool creates the pool's own lock and sets the pool up. create takes a node
 * under that lock and initialises a Windows critical section in it, lock and unlock enter and
 * leave that section, and destroy deletes it and returns the node. After exitCriticalSectionPool
 * the pool's memory is gone, so destroy only forgets its pointer.
 */
#include "qx/gp/CriticalSection.h"

#include "win/Synch.h"

namespace QX::GP
{
// A node of the critical-section pool.
struct CriticalSection::tLockBlock
{
    CRITICAL_SECTION m_section;
    // Lets destroy delete only a section that was initialised.
    bool m_bInitialised;
};

namespace
{
constexpr u32 kFirstBlockLocks = 40;
constexpr u32 kMaxBlockLocks = 640;

DA::RegularAllocator g_lockPool;
// The pool's own lock is a plain critical section, not one of the pool's blocks.
CRITICAL_SECTION g_lockPoolLock;
bool g_bLockPoolLockCreated = false;

class PoolLock
{
public:
    PoolLock() { EnterCriticalSection(&g_lockPoolLock); }
    ~PoolLock() { LeaveCriticalSection(&g_lockPoolLock); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
};
} // namespace

bool initCriticalSectionPool()
{
    // There is no reference count: repeated inits are harmless, and one exit ends the pool for
    // every user.
    if (!g_bLockPoolLockCreated)
    {
        InitializeCriticalSection(&g_lockPoolLock);
        g_bLockPoolLockCreated = true;
    }
    PoolLock guard;
    return g_lockPool.isInitialised() || g_lockPool.setup(sizeof(CriticalSection::tLockBlock),
                                                          kFirstBlockLocks, kMaxBlockLocks, 0);
}

void exitCriticalSectionPool()
{
    if (!g_bLockPoolLockCreated)
        return;
    {
        PoolLock guard;
        g_lockPool.freeAll();
    }
    g_bLockPoolLockCreated = false;
    DeleteCriticalSection(&g_lockPoolLock);
}

namespace DETAIL
{
const DA::RegularAllocator& getCriticalSectionPool()
{
    return g_lockPool;
}
} // namespace DETAIL

bool CriticalSection::create()
{
    if (m_pBlock)
        return true;
    // Without the pool's lock, create returns false instead of throwing.
    if (!g_bLockPoolLockCreated)
        return false;
    void* node = nullptr;
    {
        PoolLock guard;
        try
        {
            node = g_lockPool.allocate();
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    // Only taking the node needs the pool lock; the section is initialised outside it.
    auto* block = static_cast<tLockBlock*>(node);
    InitializeCriticalSection(&block->m_section);
    block->m_bInitialised = true;
    m_pBlock = block;
    return true;
}

void CriticalSection::destroy()
{
    if (!m_pBlock)
        return;
    tLockBlock* block = m_pBlock;
    m_pBlock = nullptr;
    // Once the pool has been emptied its blocks are gone, and this lock block with them.
    if (!g_bLockPoolLockCreated)
        return;
    if (block->m_bInitialised)
        DeleteCriticalSection(&block->m_section);
    block->m_bInitialised = false;
    PoolLock guard;
    g_lockPool.free(block);
}

void CriticalSection::lock()
{
    // Valid only after create has succeeded and before destroy.
    EnterCriticalSection(&m_pBlock->m_section);
}

void CriticalSection::unlock()
{
    LeaveCriticalSection(&m_pBlock->m_section);
}
} // namespace QX::GP
