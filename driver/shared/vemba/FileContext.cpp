/*
 * Implements one handle's event queue: a manual-dispatch framework queue that holds waiting reads,
 * and a doubly linked list of cloned events kept with head, tail and count. deliver, abortReads
 * and takeEventForWaitingRead take reads out of the framework queue and hand them to the caller.
 * appendEvent and takeOldestEvent are the only places that change the list, and they keep head,
 * tail and m_nQueuedEvents in step. clear runs before init, and init must succeed before any queue
 * operation, because m_hNotifyQueue stays null until then.
 */
#include "vemba/FileContext.h"

#include "Diagnostics.h"

namespace Vemba
{

// With m_nDepth at 0, deliver queues no event until setQueueDepth is called, although waiting
// reads still take events.
void FileContext::clear()
{
    m_pNext = nullptr;
    m_pPrev = nullptr;
    m_hNotifyQueue = nullptr;
    m_pEventsHead = nullptr;
    m_pEventsTail = nullptr;
    m_nQueuedEvents = 0;
    m_bActive = 0;
    m_nDepth = 0;
}

NTSTATUS FileContext::init(WDFFILEOBJECT fileObject)
{
    if (fileObject == nullptr)
    {
        reportDiagnostic("Vemba::FileContext::init: nullptr file object!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDFDEVICE device = WdfFileObjectGetDevice(fileObject);
    if (device == nullptr)
    {
        reportDiagnostic("Vemba::FileContext::init: nullptr device object!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDF_IO_QUEUE_CONFIG config;
    // With manual dispatch, reads stay in the queue until WdfIoQueueRetrieveNextRequest takes them
    // out; no callback fires for them.
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // The queue goes with the handle, and the framework cancels the reads it still holds.
    attributes.ParentObject = fileObject;
    NTSTATUS status = WdfIoQueueCreate(device, &config, &attributes, &m_hNotifyQueue);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "Vemba::FileContext::init: IoQueueCreate(NotifyQueue) failed with 0x%08X!\n",
            static_cast<unsigned>(status));
        // A null queue makes OpenHandleList::ioDeviceControl refuse every request on this handle.
        m_hNotifyQueue = nullptr;
    }
    return status;
}

NTSTATUS FileContext::setQueueDepth(ULONG depth)
{
    // For example, depths 0 and 101 are refused, while 1 and 100 are accepted.
    if (depth < 1 || depth > MAX_QUEUE_DEPTH)
    {
        return STATUS_INVALID_PARAMETER;
    }
    m_nDepth = depth;
    return STATUS_SUCCESS;
}

bool FileContext::takeEventForWaitingRead(USBEventData*& event, WDFREQUEST& read)
{
    event = nullptr;
    read = nullptr;
    // The event list is checked first, so a read is never taken out of the queue when no event
    // waits for it. Once a read has been retrieved, takeOldestEvent cannot return null.
    if (m_pEventsHead == nullptr ||
        !NT_SUCCESS(WdfIoQueueRetrieveNextRequest(m_hNotifyQueue, &read)))
    {
        return false;
    }
    event = takeOldestEvent();
    return true;
}

void FileContext::abortReads(RequestChain& aborted)
{
    WDFREQUEST read = nullptr;
    while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(m_hNotifyQueue, &read)))
    {
        aborted.append(read);
    }
    // Depth 0 stops any further queuing until the depth is set again.
    m_nDepth = 0;
    clearEvents();
}

void FileContext::deliver(const USBEventData& event, RequestChain& reads)
{
    // When events are already queued, the new one goes behind them, so reads see events in the
    // order they arrived.
    if (m_nQueuedEvents == 0)
    {
        bool taken = false;
        WDFREQUEST read = nullptr;
        while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(m_hNotifyQueue, &read)))
        {
            reads.append(read);
            taken = true;
        }
        // Every waiting read gets this same event, and no copy is queued.
        if (taken)
        {
            return;
        }
    }
    // A full list drops the new event and keeps the older ones. For example, at depth 3 with 3
    // events queued, the fourth is lost.
    if (m_nQueuedEvents >= m_nDepth)
    {
        return;
    }
    // If the clone fails, the event is dropped without a report.
    if (USBEventData* copy = USBEventData::clone(event))
    {
        appendEvent(copy);
    }
}

void FileContext::clearEvents()
{
    // The loop ends when the list is empty, which leaves m_nQueuedEvents at 0.
    while (USBEventData* event = takeOldestEvent())
    {
        USBEventData::destroy(event);
    }
}

void FileContext::appendEvent(USBEventData* event)
{
    event->pNext = nullptr;
    event->pPrev = m_pEventsTail;
    if (m_pEventsTail != nullptr)
    {
        m_pEventsTail->pNext = event;
    }
    else
    {
        m_pEventsHead = event;
    }
    m_pEventsTail = event;
    ++m_nQueuedEvents;
}

USBEventData* FileContext::takeOldestEvent()
{
    USBEventData* event = m_pEventsHead;
    if (event == nullptr)
    {
        return nullptr;
    }
    m_pEventsHead = event->pNext;
    if (m_pEventsHead != nullptr)
    {
        m_pEventsHead->pPrev = nullptr;
    }
    else
    {
        m_pEventsTail = nullptr;
    }
    event->pNext = nullptr;
    event->pPrev = nullptr;
    --m_nQueuedEvents;
    return event;
}

} // namespace Vemba
