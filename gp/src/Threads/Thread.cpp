/*
 * Keeps process-wide records of the main thread and of one thread-local storage slot. A MainThread
 * captures a real handle of the thread that constructs it and registers itself as the main thread.
 * createMainThread makes at most one such object, and deleteMainThread deletes it only while it is
 * still the registered one.
 */
#include "qx/gp/Thread.h"

#include "win/Handles.h"

namespace QX::GP
{
namespace
{
Thread* g_pMainThread = nullptr;            // the registered main thread
MainThread* g_pCreatedMainThread = nullptr; // the one the library made
DWORD g_nThreadLocalSlot = 0;
bool g_bThreadLocalSlotAllocated = false;
} // namespace

MainThread::MainThread()
{
    // GetCurrentThread yields a pseudo-handle, so it is duplicated into a real one that can be
    // closed later.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_hThread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    m_nThreadId = GetCurrentThreadId();
    // The most recently constructed MainThread becomes the registered one.
    g_pMainThread = this;
}

MainThread::~MainThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nThreadId = 0;
    if (g_pMainThread == this)
        g_pMainThread = nullptr;
}

bool createMainThread()
{
    if (g_pCreatedMainThread)
        return false;
    g_pCreatedMainThread = new MainThread;
    return true;
}

void deleteMainThread()
{
    MainThread* created = g_pCreatedMainThread;
    g_pCreatedMainThread = nullptr;
    // If another MainThread has since been registered, the created one is only forgotten, not
    // deleted.
    if (created && g_pMainThread == created)
        delete created;
}

Thread* getMainThread()
{
    return g_pMainThread;
}

void allocateThreadLocalSlot()
{
    if (g_bThreadLocalSlotAllocated)
        return;
    const DWORD slot = TlsAlloc();
    // Zero stands for no slot, so an out-of-indexes failure still counts as allocated and is not
    // retried.
    g_nThreadLocalSlot = slot == TLS_OUT_OF_INDEXES ? 0 : slot;
    g_bThreadLocalSlotAllocated = true;
}

void freeThreadLocalSlot()
{
    // A slot of 0 is treated as none and is not passed to TlsFree.
    if (g_nThreadLocalSlot != 0)
        TlsFree(g_nThreadLocalSlot);
    g_nThreadLocalSlot = 0;
    g_bThreadLocalSlotAllocated = false;
}

DWORD getThreadLocalSlot()
{
    return g_nThreadLocalSlot;
}
} // namespace QX::GP
