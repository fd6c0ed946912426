// Threads of the library: the Thread interface, the record of the thread that started the
// library (its main thread), and the library's thread-local slot.
#pragma once

#include "qx/gp/Types.h"

#include "win/Threads.h"

#include <string>

namespace QX::GP
{
class ThreadDefinitions
{
};

class Thread : public ThreadDefinitions
{
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread() = default;
    virtual void run() = 0;

    HANDLE getHandle() const { return m_hThread; }
    DWORD getId() const { return m_nThreadId; }
    const std::string& getName() const { return m_strName; }

protected:
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadId = 0;
    std::string m_strName;
};

// The thread that started the library: a real handle to it, its identifier, no name. It
// registers itself as the library's main thread while it lives.
class MainThread : public Thread
{
public:
    MainThread();
    ~MainThread() override;
    void run() override {}
};

// The library's start-up step: makes the MainThread of the calling thread; refused (false)
// when the library made one already.
bool createMainThread();
// The library's shut-down step: deletes the MainThread it made, as long as that is still the
// registered main thread.
void deleteMainThread();
// The registered main thread, or null.
Thread* getMainThread();

// The library's thread-local slot: allocated once (a failure leaves slot 0, which is not an
// error), freed at exit. Nothing is stored in it; it exists from init to exit.
void allocateThreadLocalSlot();
void freeThreadLocalSlot();
DWORD getThreadLocalSlot();
} // namespace QX::GP
