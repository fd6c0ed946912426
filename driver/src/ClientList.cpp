/*
 * Keeps the engine's clients in a doubly linked list threaded through each KSClient's m_pNext and
 * m_pPrevious, appending at the tail. The links are changed only by callers holding the spin lock.
 * The registered and active counts are updated atomically, so they can be read without the lock.
 * The lock is parented to the device and is deleted with it.
 */
#include "ClientList.h"

NTSTATUS ClientList::init(WDFDEVICE device)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    return WdfSpinLockCreate(&attributes, &m_hLock);
}

void ClientList::append(KSClient* client)
{
    client->m_pNext = nullptr;
    client->m_pPrevious = m_pTail;
    if (m_pTail != nullptr)
    {
        m_pTail->m_pNext = client;
    }
    else
    {
        m_pHead = client;
    }
    m_pTail = client;
    __atomic_add_fetch(&m_nRegistered, 1u, __ATOMIC_SEQ_CST);
    // A record that is already active when appended counts toward the active total at once.
    if (client->m_bActive)
    {
        __atomic_add_fetch(&m_nActive, 1u, __ATOMIC_SEQ_CST);
    }
}

void ClientList::unlink(KSClient* client)
{
    // The record is deactivated first, so the active count drops along with it.
    deactivate(client);
    if (client->m_pPrevious != nullptr)
    {
        client->m_pPrevious->m_pNext = client->m_pNext;
    }
    else
    {
        m_pHead = client->m_pNext;
    }
    if (client->m_pNext != nullptr)
    {
        client->m_pNext->m_pPrevious = client->m_pPrevious;
    }
    else
    {
        m_pTail = client->m_pPrevious;
    }
    client->m_pPrevious = nullptr;
    client->m_pNext = nullptr;
    __atomic_sub_fetch(&m_nRegistered, 1u, __ATOMIC_SEQ_CST);
}

KSClient* ClientList::findSharedBufferClient(WDFFILEOBJECT fileObject) const
{
    // The first match in registration order wins.
    for (KSClient* client = m_pHead; client != nullptr; client = client->m_pNext)
    {
        if (client->isSharedBuffer() && client->m_hFileObject == fileObject)
        {
            return client;
        }
    }
    return nullptr;
}

KSClient* ClientList::findKernelStreamingClient() const
{
    for (KSClient* client = m_pHead; client != nullptr; client = client->m_pNext)
    {
        if (client->isKernelStreaming())
        {
            return client;
        }
    }
    return nullptr;
}

void ClientList::activate(KSClient* client)
{
    if (!client->m_bActive)
    {
        client->m_bActive = true;
        __atomic_add_fetch(&m_nActive, 1u, __ATOMIC_SEQ_CST);
    }
}

void ClientList::deactivate(KSClient* client)
{
    if (client->m_bActive)
    {
        client->m_bActive = false;
        __atomic_sub_fetch(&m_nActive, 1u, __ATOMIC_SEQ_CST);
    }
}

KSClient* ClientList::detachAll()
{
    KSClient* head = m_pHead;
    // The flags are cleared directly and both counts are set to 0 instead of being counted down
    // per record. The m_pNext chain is left intact for the caller's walk.
    for (KSClient* client = head; client != nullptr; client = client->m_pNext)
    {
        client->m_bActive = false;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    __atomic_store_n(&m_nRegistered, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_nActive, 0u, __ATOMIC_SEQ_CST);
    return head;
}
