#include "vemba/OpenHandleList.h"

#include <qorx4/ControlCodes.h>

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
    if (!isListed(handle))
    {
        return;
    }
    handle->clearEvents();
    unlink(handle);
}

void OpenHandleList::ioDeviceControl(WDFREQUEST request, ULONG ioControlCode)
{
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    FileContext* handle = fileObject != nullptr ? getFileContext(fileObject) : nullptr;
    if (handle == nullptr || handle->m_hNotifyQueue == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    ListLock lock(m_hLock);
    handle->ioDeviceControl(request, ioControlCode);
}

void OpenHandleList::deliver(const USBEventData& event)
{
    ListLock lock(m_hLock);
    for (FileContext* handle = m_pHead; handle != nullptr; handle = handle->m_pNext)
    {
        handle->deliver(event);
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
    return handle == m_pHead || handle->m_pPrev != nullptr;
}

} // namespace Vemba
