/*
 * Implements the framework's I/O queue entry points. Each one turns its WDFQUEUE, WDFDEVICE,
 * WDFREQUEST or WDFFILEOBJECT handle into a framework object through resolve, then hands the work
 * to FxQueue. Creation validates the configuration, attaches the new queue to its parent,
 * optionally makes it the device's default queue, and only then registers it with the device.
 * Stop, purge and drain each come in two forms. The callback form wraps the driver callback into a
 * std::function bound to the queue handle. The synchronous form passes no callback and then waits
 * on waitIdle. The retrieval and find calls clear the caller's output first and turn the returned
 * FxRequest back into a handle only when one came back.
 */
#include "../Internal.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxFileObject.h>
#include <km/fx/FxQueue.h>
#include <km/fx/FxRequest.h>

using namespace km::fx;

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config,
                          PWDF_OBJECT_ATTRIBUTES queueAttributes, WDFQUEUE* queue)
{
    // Clearing the output first means every failure return leaves the caller holding a null queue
    // handle.
    if (queue != nullptr)
    {
        *queue = nullptr;
    }
    FxDevice* owner = resolve<FxDevice>(device, "WdfIoQueueCreate");
    // resolve yields null for a handle that does not name an FxDevice, so a bad device and a
    // missing config both give STATUS_INVALID_PARAMETER.
    if (owner == nullptr || config == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // A record of any other size is refused before DispatchType or the callbacks are read from it.
    if (config->Size != sizeof(WDF_IO_QUEUE_CONFIG))
    {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    // Only dispatch types above WdfIoQueueDispatchInvalid and no higher than
    // WdfIoQueueDispatchManual are accepted.
    if (config->DispatchType == WdfIoQueueDispatchInvalid ||
        config->DispatchType > WdfIoQueueDispatchManual)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // A manual queue may have no handlers, because the driver pulls its requests through the
    // retrieve calls below. Any other dispatch type needs at least one of the five callbacks.
    if (config->DispatchType != WdfIoQueueDispatchManual && config->EvtIoDefault == nullptr &&
        config->EvtIoDeviceControl == nullptr && config->EvtIoInternalDeviceControl == nullptr &&
        config->EvtIoRead == nullptr && config->EvtIoWrite == nullptr)
    {
        return STATUS_WDF_NO_CALLBACK;
    }
    // The device is the default parent. An explicit parent must resolve and must belong to the
    // same device, otherwise the queue is not created.
    FxObject* parent = owner;
    if (queueAttributes != nullptr && queueAttributes->ParentObject != nullptr)
    {
        parent = lookup(queueAttributes->ParentObject, nullptr, "WdfIoQueueCreate");
        if (parent == nullptr || parent->device() != owner)
        {
            return STATUS_WDF_PARENT_ASSIGNMENT_NOT_ALLOWED;
        }
    }
    // If attach fails, the queue was never attached and is deleted directly. After attaching, a
    // failure is torn down through deleteObject instead.
    auto* created = new FxQueue(owner, *config);
    NTSTATUS status = created->attach(parent, queueAttributes);
    if (!NT_SUCCESS(status))
    {
        delete created;
        return status;
    }
    if (config->DefaultQueue)
    {
        status = owner->setDefaultQueue(created);
        if (!NT_SUCCESS(status))
        {
            created->deleteObject();
            return status;
        }
    }
    // Registration happens only after every failure point, so a failed creation never leaves a
    // queue registered with the device.
    owner->registerQueue(created);
    if (queue != nullptr)
    {
        *queue = static_cast<WDFQUEUE>(created->handle());
    }
    return STATUS_SUCCESS;
}

VOID WdfIoQueueStart(WDFQUEUE queue)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueStart"))
    {
        object->start();
    }
}

namespace
{
// With no driver callback this returns an empty function, which FxQueue receives the same way as
// the nullptr passed by the synchronous forms. The lambda captures the queue's handle and the
// context, not the FxQueue pointer.
std::function<void()> stateCallback(FxQueue* queue, PFN_WDF_IO_QUEUE_STATE callback,
                                    WDFCONTEXT context)
{
    if (callback == nullptr)
    {
        return nullptr;
    }
    WDFQUEUE handle = static_cast<WDFQUEUE>(queue->handle());
    return [callback, handle, context] { callback(handle, context); };
}
} // namespace

VOID WdfIoQueueStop(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE stopComplete, WDFCONTEXT context)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueStop"))
    {
        object->stop(stateCallback(object, stopComplete, context));
    }
}

VOID WdfIoQueueStopSynchronously(WDFQUEUE queue)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueStopSynchronously"))
    {
        // The stop is started with no callback and then waited out. The flag to waitIdle is false
        // for stop and purge and true for drain.
        object->stop(nullptr);
        object->waitIdle(false);
    }
}

VOID WdfIoQueuePurge(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE purgeComplete, WDFCONTEXT context)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueuePurge"))
    {
        object->purge(stateCallback(object, purgeComplete, context));
    }
}

VOID WdfIoQueuePurgeSynchronously(WDFQUEUE queue)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueuePurgeSynchronously"))
    {
        object->purge(nullptr);
        object->waitIdle(false);
    }
}

VOID WdfIoQueueDrain(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE drainComplete, WDFCONTEXT context)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueDrain"))
    {
        object->drain(stateCallback(object, drainComplete, context));
    }
}

VOID WdfIoQueueDrainSynchronously(WDFQUEUE queue)
{
    if (FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueDrainSynchronously"))
    {
        object->drain(nullptr);
        object->waitIdle(true);
    }
}

ULONG WdfIoQueueGetState(WDFQUEUE queue, PULONG queueRequests, PULONG driverRequests)
{
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueGetState");
    // An unresolvable handle gives state 0 and leaves both count outputs untouched.
    return object == nullptr ? 0 : object->state(queueRequests, driverRequests);
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue)
{
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueGetDevice");
    return object == nullptr ? nullptr : static_cast<WDFDEVICE>(object->queueDevice()->handle());
}

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* outRequest)
{
    *outRequest = nullptr;
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueRetrieveNextRequest");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxRequest* request = nullptr;
    // A null file object lets retrieveNext take a request without a file filter. Its status is
    // returned as is, whether or not a request came back.
    NTSTATUS status = object->retrieveNext(nullptr, &request);
    if (request != nullptr)
    {
        *outRequest = static_cast<WDFREQUEST>(request->handle());
    }
    return status;
}

NTSTATUS WdfIoQueueRetrieveRequestByFileObject(WDFQUEUE queue, WDFFILEOBJECT fileObject,
                                               WDFREQUEST* outRequest)
{
    *outRequest = nullptr;
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueRetrieveRequestByFileObject");
    FxFileObject* file = resolve<FxFileObject>(fileObject, "WdfIoQueueRetrieveRequestByFileObject");
    if (object == nullptr || file == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxRequest* request = nullptr;
    NTSTATUS status = object->retrieveNext(file, &request);
    if (request != nullptr)
    {
        *outRequest = static_cast<WDFREQUEST>(request->handle());
    }
    return status;
}

NTSTATUS WdfIoQueueFindRequest(WDFQUEUE queue, WDFREQUEST foundRequest, WDFFILEOBJECT fileObject,
                               PWDF_REQUEST_PARAMETERS parameters, WDFREQUEST* outRequest)
{
    *outRequest = nullptr;
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueFindRequest");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxRequest* after = nullptr;
    // A null foundRequest or fileObject is passed to find as null. A non-null handle that fails to
    // resolve is rejected rather than treated as absent.
    if (foundRequest != nullptr &&
        (after = resolve<FxRequest>(foundRequest, "WdfIoQueueFindRequest")) == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxFileObject* file = nullptr;
    if (fileObject != nullptr &&
        (file = resolve<FxFileObject>(fileObject, "WdfIoQueueFindRequest")) == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxRequest* request = nullptr;
    NTSTATUS status = object->find(after, file, parameters, &request);
    if (request != nullptr)
    {
        *outRequest = static_cast<WDFREQUEST>(request->handle());
    }
    return status;
}

NTSTATUS WdfIoQueueRetrieveFoundRequest(WDFQUEUE queue, WDFREQUEST foundRequest,
                                        WDFREQUEST* outRequest)
{
    *outRequest = nullptr;
    FxQueue* object = resolve<FxQueue>(queue, "WdfIoQueueRetrieveFoundRequest");
    FxRequest* found = resolve<FxRequest>(foundRequest, "WdfIoQueueRetrieveFoundRequest");
    if (object == nullptr || found == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    FxRequest* request = nullptr;
    // The found request must resolve. retrieveFound decides whether it can still be taken, and its
    // status is passed through unchanged.
    NTSTATUS status = object->retrieveFound(found, &request);
    if (request != nullptr)
    {
        *outRequest = static_cast<WDFREQUEST>(request->handle());
    }
    return status;
}
