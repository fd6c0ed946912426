// The event queue of one open handle of the protocol device: reads that wait for the device's
// next unsolicited event, and a bounded list of events that arrived while no read waited. It
// lives in the file object's context; every operation runs under the device's handle-list
// lock (see OpenHandleList), so it needs no lock of its own.
#pragma once

#include "vemba/USBEventData.h"

#include <km/Wdf.h>

namespace Vemba
{

class FileContext
{
public:
    static constexpr ULONG MAX_QUEUE_DEPTH = 100;

    // As a new handle starts: no queue, no queued events, depth 0, inactive, in no list.
    void clear();
    // Creates the handle's queue of waiting reads, parented to the file object.
    NTSTATUS init(WDFFILEOBJECT fileObject);

    // The four per-handle codes; completes the request unless a read is left waiting.
    void ioDeviceControl(WDFREQUEST request, ULONG ioControlCode);
    // One device event for this handle: to every waiting read, or else into the list while
    // the depth allows.
    void deliver(const USBEventData& event);
    // Frees every queued event.
    void clearEvents();
    void activate() { m_bActive = 1; }
    void deactivate() { m_bActive = 0; }

private:
    friend class OpenHandleList;

    void setQueueDepth(WDFREQUEST request);
    void readEvent(WDFREQUEST request, bool timestamped);
    void abortReads();
    void appendEvent(USBEventData* event);
    USBEventData* takeOldestEvent();

    // Membership in the device's list of open handles.
    FileContext* m_pNext;
    FileContext* m_pPrev;
    WDFQUEUE m_hNotifyQueue;
    USBEventData* m_pEventsHead;
    USBEventData* m_pEventsTail;
    ULONG m_nQueuedEvents;
    UCHAR m_bActive;
    ULONG m_nDepth;
};

// The framework context of the device's file objects is the handle's FileContext itself.
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FileContext, getFileContext)

// Gives the device's file objects this context (from the device's file-object attribute slot).
inline void setFileContextType(WDF_OBJECT_ATTRIBUTES& attributes)
{
    WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(&attributes, FileContext);
}

} // namespace Vemba
