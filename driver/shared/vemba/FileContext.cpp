#include "vemba/FileContext.h"

#include "vemba/FillRequest.h"
#include "vemba/RequestContext.h"

#include "Diagnostics.h"

#include <qorx4/ControlCodes.h>

#include <cstring>

namespace Vemba
{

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
        m_hNotifyQueue = nullptr;
    }
    return status;
}

void FileContext::ioDeviceControl(WDFREQUEST request, ULONG ioControlCode)
{
    switch (ioControlCode)
    {
    case IOCTL_USB_SET_EVENT_QUEUE_DEPTH:
        setQueueDepth(request);
        return;
    case IOCTL_USB_READ_EVENT:
        readEvent(request, false);
        return;
    case IOCTL_USB_READ_EVENT_TIMESTAMPED:
        readEvent(request, true);
        return;
    case IOCTL_USB_ABORT_EVENT_READS:
        abortReads();
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    default:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
}

void FileContext::setQueueDepth(WDFREQUEST request)
{
    PVOID input = nullptr;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
    if (NT_SUCCESS(status))
    {
        ULONG depth;
        std::memcpy(&depth, input, sizeof(depth));
        if (depth >= 1 && depth <= MAX_QUEUE_DEPTH)
        {
            // Events already queued stay, even beyond a smaller depth.
            m_nDepth = depth;
        }
        else
        {
            status = STATUS_INVALID_PARAMETER;
        }
    }
    else
    {
        status = STATUS_INVALID_PARAMETER;
    }
    WdfRequestComplete(request, status);
}

void FileContext::readEvent(WDFREQUEST request, bool timestamped)
{
    if (!m_bActive)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    RequestContext* context = getRequestContext(request);
    if (context == nullptr)
    {
        reportDiagnostic("Vemba::FileContext::ioDeviceControl: no request context available!\n");
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    context->value = timestamped ? 1 : 0;

    if (USBEventData* event = takeOldestEvent())
    {
        fillRequest(request, *event, timestamped);
        USBEventData::destroy(event);
        return;
    }
    NTSTATUS status = WdfRequestForwardToIoQueue(request, m_hNotifyQueue);
    if (!NT_SUCCESS(status))
    {
        // A queue that was merely stopped refuses quietly.
        ULONG state = WdfIoQueueGetState(m_hNotifyQueue, nullptr, nullptr);
        if (status != STATUS_INVALID_DEVICE_REQUEST || !WDF_IO_QUEUE_STOPPED(state))
        {
            reportDiagnostic(
                "Vemba::FileContext::ioDeviceControl: WdfRequestForwardToIoQueue() failed with "
                "0x%08X!\n",
                static_cast<unsigned>(status));
        }
        WdfRequestComplete(request, status);
    }
}

void FileContext::abortReads()
{
    WDFREQUEST read = nullptr;
    while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(m_hNotifyQueue, &read)))
    {
        WdfRequestComplete(read, STATUS_REQUEST_ABORTED);
    }
    m_nDepth = 0;
    clearEvents();
}

void FileContext::deliver(const USBEventData& event)
{
    if (m_nQueuedEvents == 0)
    {
        bool taken = false;
        WDFREQUEST read = nullptr;
        while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(m_hNotifyQueue, &read)))
        {
            RequestContext* context = getRequestContext(read);
            fillRequest(read, event, context != nullptr && context->value != 0);
            taken = true;
        }
        if (taken)
        {
            return;
        }
    }
    if (m_nQueuedEvents >= m_nDepth)
    {
        return;
    }
    if (USBEventData* copy = USBEventData::clone(event))
    {
        appendEvent(copy);
    }
}

void FileContext::clearEvents()
{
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
