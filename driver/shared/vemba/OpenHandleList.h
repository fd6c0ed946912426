// The protocol device's list of open handles and the spin lock that guards it. Every handle's
// event queue is reached only through here, under that lock: from the handlers of the
// per-handle codes, from the device's event delivery (dispatch level) and from the power
// and file-object callbacks. Requests are taken out of the queues under the lock and completed
// after it is released.
#pragma once

#include "vemba/FileContext.h"
#include "vemba/USBEventData.h"

#include <km/Wdf.h>

namespace Vemba
{

class OpenHandleList
{
public:
    // Whether the code is one that a handle's event queue answers.
    static bool isPerHandleCode(ULONG ioControlCode);

    // Creates the handle-list lock, parented to the device; the caller reports a failure.
    NTSTATUS init(WDFDEVICE device);

    // A new handle: its context is cleared and initialised, then appended at the tail. It
    // starts active when deviceReady is set at that moment (read under the lock, so that a
    // suspend that clears it first then deactivates the new handle as well).
    NTSTATUS add(WDFFILEOBJECT fileObject, const volatile UCHAR& deviceReady);
    // Handle cleanup: its queued events are freed and it leaves the list. A handle that is no
    // longer listed is left alone.
    void remove(WDFFILEOBJECT fileObject);

    // A per-handle code, handed to the request's handle; STATUS_INVALID_PARAMETER for a
    // request without a file object or context.
    void ioDeviceControl(WDFREQUEST request, ULONG ioControlCode);

    // One device event to every open handle, in the order they were opened.
    void deliver(const USBEventData& event);
    bool hasOpenHandles();

    // Self-managed I/O restart: every open handle accepts reads.
    void activateAll();
    // Self-managed I/O suspend: no open handle accepts reads, and every queued event is freed.
    void deactivateAll();
    // Forgets every handle: each is deactivated, loses its queued events and leaves the list,
    // so that nothing it held is lost when its cleanup comes later.
    void forgetAll();

private:
    // An event read: the oldest queued event at once, else the read waits in the handle's
    // queue.
    void readEvent(FileContext& handle, WDFREQUEST request, bool timestamped);
    void append(FileContext* handle);
    void unlink(FileContext* handle);
    bool isListed(const FileContext* handle) const;

    WDFSPINLOCK m_hLock = nullptr;
    FileContext* m_pHead = nullptr;
    FileContext* m_pTail = nullptr;
};

} // namespace Vemba
