/*
 * Keeps the device's open handles in a doubly linked list of FileContext objects under one spin
 * lock, and routes per-handle control requests and device events to them. Handle state changes
 * only while the lock is held. Requests are completed after it is released, either gathered in a
 * RequestChain or taken out one at a time. add and remove pair with handle open and close.
 * activateAll, deactivateAll and forgetAll switch every listed handle at once, and deliver fans
 * one event out to all of them.
 */
#include "vemba/OpenHandleList.h"

#include "vemba/FillRequest.h"
#include "vemba/RequestContext.h"

#include "Diagnostics.h"

#include <qorx4/ControlCodes.h>

#include <cstring>

namespace Vemba
{

namespace
{

class ListLock
{
public:
    explicit ListLock(WDFSPINLOCK lock) : m_hLock(lock) { WdfSpinLockAcquire(m_hLock); }
    ~ListLock() { WdfSpinLockRelease(m_hLock); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    WDFSPINLOCK m_hLock;
};

} // namespace

bool OpenHandleList::isPerHandleCode(ULONG ioControlCode)
{
    return ioControlCode == IOCTL_USB_SET_EVENT_QUEUE_DEPTH ||
           ioControlCode == IOCTL_USB_READ_EVENT || ioControlCode == IOCTL_USB_ABORT_EVENT_READS ||
           ioControlCode == IOCTL_USB_READ_EVENT_TIMESTAMPED;
}

NTSTATUS OpenHandleList::init(WDFDEVICE device)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    return WdfSpinLockCreate(&attributes, &m_hLock);
}

NTSTATUS OpenHandleList::add(WDFFILEOBJECT fileObject, const volatile UCHAR& deviceReady)
{
    FileContext* handle = fileObject != nullptr ? getFileContext(fileObject) : nullptr;
    if (handle == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The handle joins the list only after its queue exists, so deliver never meets a handle
    // without a queue.
    handle->clear();
    NTSTATUS status = handle->init(fileObject);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    ListLock lock(m_hLock);
    if (deviceReady != 0)
    {
        // Restarts activate the handles already open; one opened while the device works
        // would otherwise refuse reads until the next low-power period.
        handle->activate();
    }
    append(handle);
    return STATUS_SUCCESS;
}

void OpenHandleList::remove(WDFFILEOBJECT fileObject)
{
    FileContext* handle = fileObject != nullptr ? getFileContext(fileObject) : nullptr;
    if (handle == nullptr)
    {
        return;
    }
    ListLock lock(m_hLock);
    // Removing a handle that is not listed, such as a second remove or one after forgetAll, does
    // nothing.
    if (!isListed(handle))
    {
        return;
    }
    // Reads still waiting stay in the handle's queue, which belongs to the file object.
    handle->clearEvents();
    unlink(handle);
}

void OpenHandleList::ioDeviceControl(WDFREQUEST request, ULONG ioControlCode)
{
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    FileContext* handle = fileObject != nullptr ? getFileContext(fileObject) : nullptr;
    // A handle whose init failed has no queue and is refused here.
    if (handle == nullptr || handle->m_hNotifyQueue == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // The queue's state changes under the lock; every request, this one and the reads it
    // ends, completes after the lock is released.
    switch (ioControlCode)
    {
    case IOCTL_USB_SET_EVENT_QUEUE_DEPTH:
    {
        PVOID input = nullptr;
        // An input buffer shorter than a ULONG is reported as STATUS_INVALID_PARAMETER.
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
        if (NT_SUCCESS(status))
        {
            ULONG depth;
            // The value is copied out because the input buffer need not be aligned for a ULONG.
            std::memcpy(&depth, input, sizeof(depth));
            ListLock lock(m_hLock);
            status = handle->setQueueDepth(depth);
        }
        else
        {
            status = STATUS_INVALID_PARAMETER;
        }
        WdfRequestComplete(request, status);
        return;
    }
    case IOCTL_USB_READ_EVENT:
        readEvent(*handle, request, false);
        return;
    case IOCTL_USB_READ_EVENT_TIMESTAMPED:
        readEvent(*handle, request, true);
        return;
    case IOCTL_USB_ABORT_EVENT_READS:
    {
        RequestChain aborted;
        {
            ListLock lock(m_hLock);
            handle->abortReads(aborted);
        }
        // The aborted reads complete with STATUS_REQUEST_ABORTED outside the lock, before the
        // abort request itself completes.
        while (WDFREQUEST read = aborted.take())
        {
            WdfRequestComplete(read, STATUS_REQUEST_ABORTED);
        }
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    default:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
}

void OpenHandleList::readEvent(FileContext& handle, WDFREQUEST request, bool timestamped)
{
    RequestContext* context = getRequestContext(request);
    if (context == nullptr)
    {
        reportDiagnostic("Vemba::FileContext::ioDeviceControl: no request context available!\n");
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    // The format is stored in the request, so that whichever path later completes this read from
    // the queue writes it the same way.
    context->value = timestamped ? 1 : 0;
    bool active;
    USBEventData* event = nullptr;
    {
        ListLock lock(m_hLock);
        active = handle.isActive();
        if (active)
        {
            event = handle.takeOldestEvent();
        }
    }
    // An inactive handle refuses the read and leaves its queued events in place.
    if (!active)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    if (event != nullptr)
    {
        // The event was taken out of the list, so it is freed once the request has been filled.
        fillRequest(request, *event, timestamped);
        USBEventData::destroy(event);
        return;
    }
    // Forwarded after the lock: an event that came in between is queued (as far as the depth
    // allows) and goes to the waiting reads below.
    NTSTATUS status = WdfRequestForwardToIoQueue(request, handle.m_hNotifyQueue);
    if (!NT_SUCCESS(status))
    {
        // A queue that was merely stopped refuses quietly.
        ULONG state = WdfIoQueueGetState(handle.m_hNotifyQueue, nullptr, nullptr);
        // The diagnostic is skipped only for STATUS_INVALID_DEVICE_REQUEST from a stopped queue.
        // Either way, the request completes with the forwarding status.
        if (status != STATUS_INVALID_DEVICE_REQUEST || !WDF_IO_QUEUE_STOPPED(state))
        {
            reportDiagnostic(
                "Vemba::FileContext::ioDeviceControl: WdfRequestForwardToIoQueue() failed with "
                "0x%08X!\n",
                static_cast<unsigned>(status));
        }
        WdfRequestComplete(request, status);
        return;
    }
    // Pairs each queued event with a waiting read until either runs out, possibly completing reads
    // other than this one. For example, with two reads waiting and one event queued, one read
    // completes and the loop ends.
    for (;;)
    {
        WDFREQUEST read = nullptr;
        {
            ListLock lock(m_hLock);
            if (!handle.takeEventForWaitingRead(event, read))
            {
                return;
            }
        }
        RequestContext* readContext = getRequestContext(read);
        fillRequest(read, *event, readContext != nullptr && readContext->value != 0);
        USBEventData::destroy(event);
    }
}

// All handles are visited under one lock hold, so each handle either queues this event or hands it
// to its reads. The filling happens afterwards.
void OpenHandleList::deliver(const USBEventData& event)
{
    RequestChain reads;
    {
        ListLock lock(m_hLock);
        for (FileContext* handle = m_pHead; handle != nullptr; handle = handle->m_pNext)
        {
            handle->deliver(event, reads);
        }
    }
    // The event's payload stays the caller's until this returns.
    while (WDFREQUEST read = reads.take())
    {
        RequestContext* context = getRequestContext(read);
        fillRequest(read, event, context->value != 0);
    }
}

bool OpenHandleList::hasOpenHandles()
{
    ListLock lock(m_hLock);
    return m_pHead != nullptr;
}

void OpenHandleList::activateAll()
{
    ListLock lock(m_hLock);
    for (FileContext* handle = m_pHead; handle != nullptr; handle = handle->m_pNext)
    {
        handle->activate();
    }
}

void OpenHandleList::deactivateAll()
{
    ListLock lock(m_hLock);
    for (FileContext* handle = m_pHead; handle != nullptr; handle = handle->m_pNext)
    {
        handle->deactivate();
        handle->clearEvents();
    }
}

void OpenHandleList::forgetAll()
{
    ListLock lock(m_hLock);
    // Unlinked handles keep any reads in their queues, and remove then finds them unlisted.
    while (FileContext* handle = m_pHead)
    {
        handle->deactivate();
        handle->clearEvents();
        unlink(handle);
    }
}

void OpenHandleList::append(FileContext* handle)
{
    handle->m_pNext = nullptr;
    handle->m_pPrev = m_pTail;
    if (m_pTail != nullptr)
    {
        m_pTail->m_pNext = handle;
    }
    else
    {
        m_pHead = handle;
    }
    m_pTail = handle;
}

// Updates head or tail when the handle sits at either end. For a lone handle, both become null.
void OpenHandleList::unlink(FileContext* handle)
{
    if (handle->m_pPrev != nullptr)
    {
        handle->m_pPrev->m_pNext = handle->m_pNext;
    }
    else
    {
        m_pHead = handle->m_pNext;
    }
    if (handle->m_pNext != nullptr)
    {
        handle->m_pNext->m_pPrev = handle->m_pPrev;
    }
    else
    {
        m_pTail = handle->m_pPrev;
    }
    handle->m_pNext = nullptr;
    handle->m_pPrev = nullptr;
}

bool OpenHandleList::isListed(const FileContext* handle) const
{
    // A listed handle is either the head or has a predecessor, because clear and unlink leave the
    // links of an unlisted handle null.
    return handle == m_pHead || handle->m_pPrev != nullptr;
}

} // namespace Vemba
