/*
 * Holds the single critical section behind RegistryLockGuard, plus the older-than-Vista flag
 * recorded when it is created. Guards enter the lock only between createRegistryLock and
 * deleteRegistryLock. At other times they own nothing and do not block.
 */
#include "qx/gp/RegistryLock.h"

#include "win/Synch.h"

#include <atomic>

namespace QX::GP::DETAIL
{
namespace
{
CRITICAL_SECTION g_registryLock;
std::atomic<bool> g_created{false};
bool g_olderThanVista = false;
} // namespace

void createRegistryLock(bool olderThanVista)
{
    // A second call keeps the first lock and the first flag.
    if (g_created)
        return;
    InitializeCriticalSection(&g_registryLock);
    g_olderThanVista = olderThanVista;
    g_created = true;
}

void deleteRegistryLock()
{
    if (!g_created)
        return;
    // The flag is cleared first so that later guards stop entering the section being deleted.
    g_created = false;
    DeleteCriticalSection(&g_registryLock);
}

bool isRegistryLockCreated()
{
    return g_created;
}

bool isWindowsOlderThanVista()
{
    return g_olderThanVista;
}

RegistryLockGuard::RegistryLockGuard()
{
    if (g_created)
    {
        EnterCriticalSection(&g_registryLock);
        m_bOwns = true;
    }
}

RegistryLockGuard::~RegistryLockGuard()
{
    if (m_bOwns)
        LeaveCriticalSection(&g_registryLock);
}
} // namespace QX::GP::DETAIL
