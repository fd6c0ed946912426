/*
 * Bridges framework events to the driver's objects. Driver events go to the instance from
 * Driver::getInstance, and device events go to the Device found through the tDevicePtr context.
 * File and queue events first map their file object or queue to its device. Unload deletes the
 * driver instance, and deviceCleanup deletes the Device and clears the context.
 */
#include "FrameworkCallbacks.h"

#include "Device.h"
#include "Driver.h"

#include <qorx4/CommonServices.h>

namespace FrameworkCallbacks
{

Device* deviceOf(WDFDEVICE device)
{
    if (device == nullptr)
    {
        return nullptr;
    }
    tDevicePtr* context = getDevicePtr(device);
    // pDevice is null before Device::init stores it and after deviceCleanup clears it.
    return context == nullptr ? nullptr : context->pDevice;
}

NTSTATUS driverDeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit)
{
    Driver* instance = Driver::getInstance();
    return instance == nullptr ? STATUS_INVALID_PARAMETER : instance->addDevice(deviceInit);
}

VOID driverUnload(WDFDRIVER driver)
{
    Driver* instance = Driver::getInstance();
    if (instance != nullptr)
    {
        instance->unload();
        // unload clears the recorded instance first, so getInstance is already null by the time
        // the object is freed.
        delete instance;
    }
    // The shared audio library goes back to its own memory and silence.
    setCommonServices({});
}

NTSTATUS deviceD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER : object->deviceD0Entry(previousState);
}

NTSTATUS deviceD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER : object->deviceD0Exit(targetState);
}

NTSTATUS devicePrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                               WDFCMRESLIST resourcesTranslated)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER
                             : object->prepareHardware(resourcesRaw, resourcesTranslated);
}

NTSTATUS deviceReleaseHardware(WDFDEVICE device, WDFCMRESLIST resourcesTranslated)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER
                             : object->releaseHardware(resourcesTranslated);
}

NTSTATUS deviceSelfManagedIoInit(WDFDEVICE device)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER : object->selfManagedIoInit();
}

NTSTATUS deviceSelfManagedIoSuspend(WDFDEVICE device)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER : object->selfManagedIoSuspend();
}

NTSTATUS deviceSelfManagedIoRestart(WDFDEVICE device)
{
    Device* object = deviceOf(device);
    return object == nullptr ? STATUS_INVALID_PARAMETER : object->selfManagedIoRestart();
}

VOID deviceSelfManagedIoFlush(WDFDEVICE device)
{
    if (Device* object = deviceOf(device))
    {
        object->selfManagedIoFlush();
    }
}

VOID deviceSelfManagedIoCleanup(WDFDEVICE device)
{
    if (Device* object = deviceOf(device))
    {
        object->selfManagedIoCleanup();
    }
}

VOID deviceCleanup(WDFOBJECT device)
{
    tDevicePtr* context = getDevicePtr(device);
    // Runs once per framework device; a device whose init never stored an object has nothing to
    // free.
    if (context != nullptr && context->pDevice != nullptr)
    {
        Device* object = context->pDevice;
        // The context is cleared before the delete so that a lookup made while the destructor runs
        // finds no object instead of one being torn down.
        context->pDevice = nullptr;
        delete object;
    }
}

VOID deviceFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    if (Device* object = deviceOf(device))
    {
        object->fileCreate(request, fileObject);
        return;
    }
    // A create must be completed by someone, so with no device object it is failed here.
    WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
}

VOID fileCleanup(WDFFILEOBJECT fileObject)
{
    // The device object is reached through the framework device that owns the file object.
    if (Device* object = deviceOf(WdfFileObjectGetDevice(fileObject)))
    {
        object->fileCleanup(fileObject);
    }
}

VOID fileClose(WDFFILEOBJECT fileObject)
{
    if (Device* object = deviceOf(WdfFileObjectGetDevice(fileObject)))
    {
        object->fileClose(fileObject);
    }
}

VOID ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                     size_t inputBufferLength, ULONG ioControlCode)
{
    // The queue's device leads to the object, and ioDeviceControl then holds the request and must
    // complete it.
    if (Device* object = deviceOf(WdfIoQueueGetDevice(queue)))
    {
        object->ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode);
        return;
    }
    WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
}

VOID ioStop(WDFQUEUE queue, WDFREQUEST request, ULONG actionFlags)
{
    if (Device* object = deviceOf(WdfIoQueueGetDevice(queue)))
    {
        object->ioStop(request, actionFlags);
        return;
    }
    // FALSE does not requeue the request; it stays with the handler that holds it.
    WdfRequestStopAcknowledge(request, FALSE);
}

} // namespace FrameworkCallbacks
