// The library-wide registry lock: every RegistryKey operation, and the settings read, hold it.
// It exists from the library's init to its exit.
#pragma once

namespace QX::GP::DETAIL
{
// olderThanVista: the operating system's major version is below 6.
void createRegistryLock(bool olderThanVista);
void deleteRegistryLock();
bool isRegistryLockCreated();
bool isWindowsOlderThanVista();

// Holds the lock for a scope; owns() is false when the lock does not exist.
class RegistryLockGuard
{
public:
    RegistryLockGuard();
    ~RegistryLockGuard();
    RegistryLockGuard(const RegistryLockGuard&) = delete;
    RegistryLockGuard& operator=(const RegistryLockGuard&) = delete;
    bool owns() const { return m_bOwns; }

private:
    bool m_bOwns = false;
};
} // namespace QX::GP::DETAIL
