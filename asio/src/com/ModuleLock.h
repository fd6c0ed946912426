// The module lock: the system's libraries are up while it is held, from the first lock to the
// last unlock. Taken by each driver object for its life and by each registration call.
#pragma once

// False (and nothing held) without a module instance or when the libraries do not start.
bool lockModule();
void unlockModule();

// Holds the module lock for a scope when it could be taken.
class ScopedModuleLock
{
public:
    ScopedModuleLock() : m_locked(lockModule()) {}
    ~ScopedModuleLock()
    {
        if (m_locked)
            unlockModule();
    }
    ScopedModuleLock(const ScopedModuleLock&) = delete;
    ScopedModuleLock& operator=(const ScopedModuleLock&) = delete;

    bool locked() const { return m_locked; }

private:
    bool m_locked;
};
