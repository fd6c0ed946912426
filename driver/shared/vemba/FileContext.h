// The event queue of one open handle of the protocol device: reads that wait for the device's
// next unsolicited event, and a bounded list of events that arrived while no read waited. It
// lives in the file object's context; every operation runs under the device's handle-list
// lock (see OpenHandleList), so it needs no lock of its own. None of them completes a
// request: the reads they take out go into a RequestChain, which the caller completes once it
// released the lock.
#pragma once

#include "vemba/RequestContext.h"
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

    // IOCTL_USB_SET_EVENT_QUEUE_DEPTH: depth 1 to MAX_QUEUE_DEPTH, else
    // STATUS_INVALID_PARAMETER. Events already queued stay, even beyond a smaller depth.
    NTSTATUS setQueueDepth(ULONG depth);
    bool isActive() const { return m_bActive != 0; }
    // The oldest queued event, taken out of the list (the caller destroys it), or null.
    USBEventData* takeOldestEvent();
    // A queued event and a waiting read for it, both taken out; false when either is missing.
    bool takeEventForWaitingRead(USBEventData*& event, WDFREQUEST& read);
    // IOCTL_USB_ABORT_EVENT_READS: every waiting read into aborted, depth 0, events freed.
    void abortReads(RequestChain& aborted);
    // One device event for this handle: when no event is queued, every waiting read takes it
    // (into reads); otherwise, or when no read waited, a copy joins the list while the depth
    // allows.
    void deliver(const USBEventData& event, RequestChain& reads);
    // Frees every queued event.
    void clearEvents();
    void activate() { m_bActive = 1; }
    void deactivate() { m_bActive = 0; }

private:
    friend class OpenHandleList;

    void appendEvent(USBEventData* event);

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
