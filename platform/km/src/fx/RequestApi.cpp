/*
 * Implements the framework's request entry points over FxRequest. Request fields such as
 * information, status, queue, cancel state and the completion routine are read and written under
 * frameworkMutex. Requests of Io origin come from queues, and the driver must hold them
 * (Place::Owned) before reading their buffers or forwarding, requeueing or marking them
 * cancelable. Requests of Driver origin come from WdfRequestCreate, can be reused only while
 * unsent (Place::None), and are sent through an FxIoTarget. The lock is released before
 * completion, forwarding, requeueing, sending or a driver cancel routine is handed to FxRequest,
 * FxQueue, FxIoTarget or the driver.
 */
#include "../Internal.h"
#include "../nt/Process.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxDriver.h>
#include <km/fx/FxFileObject.h>
#include <km/fx/FxIoTarget.h>
#include <km/fx/FxQueue.h>
#include <km/fx/FxRequest.h>

using namespace km;
using namespace km::fx;

namespace
{

// A request the driver holds (presented, retrieved); anything else is a framework violation.
bool checkHeld(FxRequest* request, const char* routine)
{
    std::lock_guard lock(frameworkMutex());
    // Requests of Driver origin always pass. Only an Io request outside Place::Owned is reported
    // and refused.
    if (request->origin() == FxRequest::Origin::Io && request->place != FxRequest::Place::Owned)
    {
        violation(std::string(routine) + " of a request the driver does not hold");
        return false;
    }
    return true;
}

// Both outputs are cleared first, so each failure leaves a null buffer and a zero length.
// Device-control requests give either direction. A read gives only the output buffer and a write
// only the input buffer. Both directions return the same systemBuffer.
NTSTATUS retrieveBuffer(WDFREQUEST request, size_t minimumRequiredSize, PVOID* buffer,
                        size_t* length, bool input, const char* routine)
{
    *buffer = nullptr;
    if (length != nullptr)
    {
        *length = 0;
    }
    FxRequest* object = resolve<FxRequest>(request, routine);
    // A request the driver does not hold is answered with STATUS_INVALID_HANDLE here, as if the
    // handle were bad.
    if (object == nullptr || !checkHeld(object, routine))
    {
        return STATUS_INVALID_HANDLE;
    }
    // checkHeld lets driver-created requests through, so this step is what refuses them: they have
    // no buffers to retrieve here.
    if (object->origin() != FxRequest::Origin::Io)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    size_t available;
    switch (object->type())
    {
    case WdfRequestTypeDeviceControl:
    case WdfRequestTypeDeviceControlInternal:
        available = input ? object->inputLength() : object->outputLength();
        break;
    case WdfRequestTypeRead:
        if (input)
        {
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        available = object->outputLength();
        break;
    case WdfRequestTypeWrite:
        if (!input)
        {
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        available = object->inputLength();
        break;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // A zero-length buffer is too small even when the minimum is 0. For example, a write of 16
    // bytes with a minimum of 32 fails, and so does a write of 0 bytes with a minimum of 0.
    if (available == 0 || available < minimumRequiredSize)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    *buffer = object->systemBuffer();
    if (length != nullptr)
    {
        *length = available;
    }
    return STATUS_SUCCESS;
}

} // namespace

VOID WdfRequestComplete(WDFREQUEST request, NTSTATUS status)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestComplete"))
    {
        // The information stored by WdfRequestSetInformation, or 0 after a reuse, is copied under
        // the lock. complete then runs outside it.
        ULONG_PTR information;
        {
            std::lock_guard lock(frameworkMutex());
            information = object->information;
        }
        object->complete(status, information, "WdfRequestComplete");
    }
}

VOID WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestCompleteWithInformation"))
    {
        object->complete(status, information, "WdfRequestCompleteWithInformation");
    }
}

VOID WdfRequestCompleteWithPriorityBoost(WDFREQUEST request, NTSTATUS status, CCHAR priorityBoost)
{
    WdfRequestComplete(request, status);
}

VOID WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestSetInformation"))
    {
        std::lock_guard lock(frameworkMutex());
        object->information = information;
    }
}

ULONG_PTR WdfRequestGetInformation(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetInformation");
    if (object == nullptr)
    {
        return 0;
    }
    std::lock_guard lock(frameworkMutex());
    return object->information;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetStatus");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    std::lock_guard lock(frameworkMutex());
    return object->status;
}

VOID WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetParameters"))
    {
        // parameters must be non-null. A record of the wrong size is reported and left unfilled.
        if (parameters->Size != sizeof(WDF_REQUEST_PARAMETERS))
        {
            violation("WdfRequestGetParameters with a record of the wrong size");
            return;
        }
        object->fillParameters(*parameters);
    }
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimumRequiredSize,
                                       PVOID* buffer, size_t* length)
{
    return retrieveBuffer(request, minimumRequiredSize, buffer, length, true,
                          "WdfRequestRetrieveInputBuffer");
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumRequiredSize,
                                        PVOID* buffer, size_t* length)
{
    return retrieveBuffer(request, minimumRequiredSize, buffer, length, false,
                          "WdfRequestRetrieveOutputBuffer");
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetFileObject");
    if (object == nullptr || object->file() == nullptr)
    {
        return nullptr;
    }
    return static_cast<WDFFILEOBJECT>(object->file()->handle());
}

WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetIoQueue");
    if (object == nullptr)
    {
        return nullptr;
    }
    std::lock_guard lock(frameworkMutex());
    return object->queue == nullptr ? nullptr : static_cast<WDFQUEUE>(object->queue->handle());
}

BOOLEAN WdfRequestIsFrom32BitProcess(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestIsFrom32BitProcess");
    // A request with no process counts as a kernel request, so it is never reported as 32-bit.
    return object != nullptr && object->process() != nullptr && object->process()->is32Bit ? TRUE
                                                                                           : FALSE;
}

KPROCESSOR_MODE WdfRequestGetRequestorMode(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetRequestorMode");
    // UserMode is reported exactly when the request carries a process. A bad handle gives
    // KernelMode.
    return object != nullptr && object->process() != nullptr ? UserMode : KernelMode;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destinationQueue)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestForwardToIoQueue");
    FxQueue* destination = resolve<FxQueue>(destinationQueue, "WdfRequestForwardToIoQueue");
    if (object == nullptr || destination == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // Checks run in order: handle, Io origin and held, same device as the destination, then not
    // cancelable. Each failure past the handles returns STATUS_INVALID_DEVICE_REQUEST.
    if (object->origin() != FxRequest::Origin::Io ||
        !checkHeld(object, "WdfRequestForwardToIoQueue"))
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (destination->queueDevice() != object->ioDevice())
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    {
        std::lock_guard lock(frameworkMutex());
        // The cancel routine must be removed with WdfRequestUnmarkCancelable before forwarding.
        // Otherwise the request is left where it is and the violation is reported.
        if (object->cancelRoutine != nullptr)
        {
            violation("WdfRequestForwardToIoQueue of a request still marked cancelable");
            return STATUS_INVALID_DEVICE_REQUEST;
        }
    }
    return destination->acceptForwarded(object);
}

NTSTATUS WdfRequestRequeue(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestRequeue");
    if (object == nullptr || !checkHeld(object, "WdfRequestRequeue"))
    {
        return STATUS_INVALID_HANDLE;
    }
    FxQueue* queue;
    {
        std::lock_guard lock(frameworkMutex());
        queue = object->queue;
    }
    // Requeueing is allowed only back into a manual queue. The queue pointer is read under the
    // lock and requeue is called after the lock is released.
    if (queue == nullptr || queue->config().DispatchType != WdfIoQueueDispatchManual)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    queue->requeue(object);
    return STATUS_SUCCESS;
}

VOID WdfRequestStopAcknowledge(WDFREQUEST request, BOOLEAN requeue)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestStopAcknowledge");
    if (object == nullptr)
    {
        return;
    }
    FxQueue* queue;
    {
        std::lock_guard lock(frameworkMutex());
        // Acknowledging is valid only for a held request whose stop has been notified. Anything
        // else is reported and ignored.
        if (!object->stopNotified || object->place != FxRequest::Place::Owned)
        {
            violation("WdfRequestStopAcknowledge of a request that is not being stopped");
            return;
        }
        queue = object->queue;
        // Without requeue the request stays with the driver and is only marked acknowledged. The
        // scheduler, if one runs, is then woken so blocked waits are checked again.
        if (!requeue)
        {
            object->stopAcknowledged = true;
        }
    }
    if (requeue)
    {
        queue->requeue(object);
    }
    else if (detail::hasScheduler())
    {
        detail::currentScheduler().wake();
    }
}

namespace
{
// If the request is not yet cancelled, the routine is stored and cancelRoutineCalled is cleared.
// If it is already cancelled, nothing is stored and cancelRoutineCalled records whether the
// routine will be called. WdfRequestMarkCancelable calls it at once at DISPATCH_LEVEL.
// WdfRequestMarkCancelableEx does not, and returns STATUS_CANCELLED so the driver handles the
// request itself.
NTSTATUS markCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel,
                        bool callIfCancelled, const char* routine)
{
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (object == nullptr || !checkHeld(object, routine))
    {
        return STATUS_INVALID_HANDLE;
    }
    bool alreadyCancelled;
    {
        std::lock_guard lock(frameworkMutex());
        // Marking twice without unmarking in between is a violation. The stored routine stays as
        // it was.
        if (object->cancelRoutine != nullptr)
        {
            violation(std::string(routine) + " of a request already marked cancelable");
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        alreadyCancelled = object->cancelled;
        if (alreadyCancelled)
        {
            object->cancelRoutineCalled = callIfCancelled;
        }
        else
        {
            object->cancelRoutine = evtRequestCancel;
            object->cancelRoutineCalled = false;
        }
    }
    if (alreadyCancelled && callIfCancelled)
    {
        detail::IrqlScope dispatch(DISPATCH_LEVEL);
        // The routine runs after the lock is released, so it can call back into these entry
        // points.
        evtRequestCancel(request);
    }
    return alreadyCancelled ? STATUS_CANCELLED : STATUS_SUCCESS;
}
} // namespace

VOID WdfRequestMarkCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel)
{
    markCancelable(request, evtRequestCancel, true, "WdfRequestMarkCancelable");
}

NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel)
{
    return markCancelable(request, evtRequestCancel, false, "WdfRequestMarkCancelableEx");
}

NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestUnmarkCancelable");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    std::lock_guard lock(frameworkMutex());
    // A null routine with cancelRoutineCalled set means the request was already cancelled while
    // being marked and its routine was called. That case returns STATUS_CANCELLED rather than a
    // violation.
    if (object->cancelRoutine == nullptr)
    {
        if (object->cancelRoutineCalled)
        {
            return STATUS_CANCELLED; // the cancel routine has it
        }
        violation("WdfRequestUnmarkCancelable of a request that is not cancelable");
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    object->cancelRoutine = nullptr;
    return STATUS_SUCCESS;
}

BOOLEAN WdfRequestIsCanceled(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestIsCanceled");
    if (object == nullptr)
    {
        return FALSE;
    }
    std::lock_guard lock(frameworkMutex());
    return object->cancelled ? TRUE : FALSE;
}

NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES requestAttributes, WDFIOTARGET ioTarget,
                          WDFREQUEST* request)
{
    *request = nullptr;
    // The I/O target is only validated here; it is not stored on the new request.
    if (ioTarget != nullptr && FxIoTarget::fromHandle(ioTarget, "WdfRequestCreate") == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // The current driver is the default parent. An explicit parent that does not resolve, or no
    // current driver, gives STATUS_INVALID_PARAMETER.
    FxObject* parent = FxDriver::current();
    if (requestAttributes != nullptr && requestAttributes->ParentObject != nullptr)
    {
        parent = lookup(requestAttributes->ParentObject, nullptr, "WdfRequestCreate");
    }
    if (parent == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // If attach fails, the request was never attached, so it is deleted directly.
    auto* created = new FxRequest(FxRequest::Origin::Driver);
    NTSTATUS status = created->attach(parent, requestAttributes);
    if (!NT_SUCCESS(status))
    {
        delete created;
        return status;
    }
    *request = static_cast<WDFREQUEST>(created->handle());
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS reuseParams)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestReuse");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (reuseParams == nullptr || reuseParams->Size != sizeof(WDF_REQUEST_REUSE_PARAMS))
    {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    std::lock_guard lock(frameworkMutex());
    // Only a driver-created request that is not sent or queued may be reused. The completion
    // routine and context are left as they were set.
    if (object->origin() != FxRequest::Origin::Driver || object->place != FxRequest::Place::None)
    {
        violation("WdfRequestReuse of a request that is sent or not the driver's own");
        return STATUS_INVALID_DEVICE_STATE;
    }
    object->status = reuseParams->Status;
    object->information = 0;
    object->format = RequestFormat{};
    object->cancelled = false;
    object->timedOut = false;
    object->completionParams = WDF_REQUEST_COMPLETION_PARAMS{};
    return STATUS_SUCCESS;
}

VOID WdfRequestSetCompletionRoutine(WDFREQUEST request,
                                    PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine,
                                    WDFCONTEXT completionContext)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestSetCompletionRoutine"))
    {
        std::lock_guard lock(frameworkMutex());
        object->completionRoutine = completionRoutine;
        object->completionContext = completionContext;
    }
}

BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target,
                       PWDF_REQUEST_SEND_OPTIONS requestOptions)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestSend");
    FxIoTarget* to = FxIoTarget::fromHandle(target, "WdfRequestSend");
    if (object == nullptr || to == nullptr)
    {
        return FALSE;
    }
    // A bad options size is stored as the request's status, so after FALSE the driver can read the
    // cause with WdfRequestGetStatus.
    if (requestOptions != nullptr && requestOptions->Size != sizeof(WDF_REQUEST_SEND_OPTIONS))
    {
        std::lock_guard lock(frameworkMutex());
        object->status = STATUS_INFO_LENGTH_MISMATCH;
        return FALSE;
    }
    return to->send(object, requestOptions) ? TRUE : FALSE;
}

BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST request)
{
    FxRequest* object = resolve<FxRequest>(request, "WdfRequestCancelSentRequest");
    if (object == nullptr)
    {
        return FALSE;
    }
    FxIoTarget* target;
    {
        std::lock_guard lock(frameworkMutex());
        target = object->sentTo;
    }
    // sentTo is null for a request not currently sent, which gives FALSE without asking any
    // target.
    return target != nullptr && target->cancelSent(object) ? TRUE : FALSE;
}

VOID WdfRequestGetCompletionParams(WDFREQUEST request, PWDF_REQUEST_COMPLETION_PARAMS params)
{
    if (FxRequest* object = resolve<FxRequest>(request, "WdfRequestGetCompletionParams"))
    {
        // params must be non-null. It receives a copy taken under the lock, which is zeroed after
        // a reuse.
        std::lock_guard lock(frameworkMutex());
        *params = object->completionParams;
    }
}
