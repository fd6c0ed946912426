// The engine's clients in registration order, with the registered and active counts and the
// spin lock that guards them. The output step holds the lock for its whole walk, so a handler
// that changes a client under the lock never meets a half-served record.
#pragma once

#include "KSClient.h"

#include <km/Wdf.h>

class ClientList
{
public:
    NTSTATUS init(WDFDEVICE device);

    void lock() { WdfSpinLockAcquire(m_hLock); }
    void unlock() { WdfSpinLockRelease(m_hLock); }

    // With the lock held.
    KSClient* first() const { return m_pHead; }
    bool isEmpty() const { return m_pHead == nullptr; }
    void append(KSClient* client);
    void unlink(KSClient* client);
    KSClient* findSharedBufferClient(WDFFILEOBJECT fileObject) const;
    KSClient* findKernelStreamingClient() const;
    // Marks a record active or inactive, keeping the active count.
    void activate(KSClient* client);
    void deactivate(KSClient* client);
    // Unlinks every record and returns the first of them, still chained by m_pNext, for the
    // caller to free once the lock is released; both counts become 0.
    KSClient* detachAll();

    // Read at any time (a snapshot).
    ULONG registeredCount() const { return __atomic_load_n(&m_nRegistered, __ATOMIC_SEQ_CST); }
    ULONG activeCount() const { return __atomic_load_n(&m_nActive, __ATOMIC_SEQ_CST); }
    void setActiveCount(ULONG count) { __atomic_store_n(&m_nActive, count, __ATOMIC_SEQ_CST); }

private:
    WDFSPINLOCK m_hLock = nullptr;
    KSClient* m_pHead = nullptr;
    KSClient* m_pTail = nullptr;
    volatile ULONG m_nRegistered = 0; // records of every kind
    volatile ULONG m_nActive = 0;     // active records of every kind
};

// Holds the client-list lock for a scope.
class ClientListLock
{
public:
    explicit ClientListLock(ClientList& list) : m_list(list) { m_list.lock(); }
    ~ClientListLock() { m_list.unlock(); }
    ClientListLock(const ClientListLock&) = delete;
    ClientListLock& operator=(const ClientListLock&) = delete;

private:
    ClientList& m_list;
};
