// Locks of the library: critical sections whose lock blocks come from the critical-section pool,
// and the guard that holds one for a scope.
//
// A lock block never moves, so a created CriticalSection stays valid wherever it is used from.
// Locks must be created before use and destroyed before the pool is emptied (the library's
// exit).
#pragma once

#include "qx/gp/RegularAllocator.h"

namespace QX::GP
{
class CriticalSection
{
public:
    // A lock block: the system lock and its initialised flag, one node of the pool.
    struct tLockBlock;

    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { destroy(); }

    // Takes a lock block from the pool (nothing when created already); false when the pool
    // cannot supply one.
    bool create();
    // Returns the lock block; nothing for a lock that was never created.
    void destroy();
    bool isCreated() const { return m_pBlock != nullptr; }

    // Recursive: the owning thread may enter again. Only for a created lock.
    void lock();
    void unlock();

private:
    tLockBlock* m_pBlock = nullptr;
};

// Enters a lock for the lifetime of the guard.
class ScopedLock
{
public:
    explicit ScopedLock(CriticalSection* section) : m_pSection(section) { m_pSection->lock(); }
    ~ScopedLock() { m_pSection->unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* m_pSection;
};

// Set-up and tear-down of the critical-section pool (the library's init and exit); each runs
// once however often it is called. Set-up fails when the pool's first block cannot be had.
bool initCriticalSectionPool();
void exitCriticalSectionPool();

namespace DETAIL
{
// The critical-section pool, for inspection.
const DA::RegularAllocator& getCriticalSectionPool();
} // namespace DETAIL
} // namespace QX::GP
