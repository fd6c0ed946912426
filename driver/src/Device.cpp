/*
 * Implements the base device object. init fills the device-init record with the framework
 * callbacks, each of which forwards to a virtual slot, and with the request and file-object
 * settings. It then creates the framework device and stores this object in its tDevicePtr context.
 * Only when getDeviceInterfaceGUID is overridden to return a non-zero GUID does it add a parallel
 * default queue and a device interface, and last it sets up the DPC latency check. The other slots
 * succeed or do nothing, except that the base fails every open and every device-control request
 * the latency check does not take, both with STATUS_INVALID_DEVICE_REQUEST.
 */
#include "Device.h"

#include "Diagnostics.h"
#include "FrameworkCallbacks.h"
#include "StatusNames.h"

Device::Device() = default;

Device::~Device()
{
    // With FALSE the desired time is ignored and only this driver's earlier request, if any, is
    // withdrawn, so no record of whether a request was made is needed.
    ExSetTimerResolution(0, FALSE);
}

const char* Device::statusName(NTSTATUS status)
{
    return statusNameOf(status);
}

NTSTATUS Device::init(PWDFDEVICE_INIT deviceInit)
{
    // Every callback setting goes into deviceInit before WdfDeviceCreate, which consumes the
    // record; settings made after creation could not reach it.
    WDF_PNPPOWER_EVENT_CALLBACKS pnpPower;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnpPower);
    pnpPower.EvtDeviceD0Entry = FrameworkCallbacks::deviceD0Entry;
    pnpPower.EvtDeviceD0Exit = FrameworkCallbacks::deviceD0Exit;
    pnpPower.EvtDevicePrepareHardware = FrameworkCallbacks::devicePrepareHardware;
    pnpPower.EvtDeviceReleaseHardware = FrameworkCallbacks::deviceReleaseHardware;
    pnpPower.EvtDeviceSelfManagedIoInit = FrameworkCallbacks::deviceSelfManagedIoInit;
    pnpPower.EvtDeviceSelfManagedIoSuspend = FrameworkCallbacks::deviceSelfManagedIoSuspend;
    pnpPower.EvtDeviceSelfManagedIoRestart = FrameworkCallbacks::deviceSelfManagedIoRestart;
    pnpPower.EvtDeviceSelfManagedIoFlush = FrameworkCallbacks::deviceSelfManagedIoFlush;
    pnpPower.EvtDeviceSelfManagedIoCleanup = FrameworkCallbacks::deviceSelfManagedIoCleanup;
    WdfDeviceInitSetPnpPowerEventCallbacks(deviceInit, &pnpPower);

    WDF_OBJECT_ATTRIBUTES requestAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&requestAttributes);
    // Requests take their execution level and synchronisation scope from their parent, and
    // setupRequestAttributes then lets a subclass add a request context before the attributes are
    // registered.
    requestAttributes.ExecutionLevel = WdfExecutionLevelInheritFromParent;
    requestAttributes.SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
    setupRequestAttributes(requestAttributes);
    WdfDeviceInitSetRequestAttributes(deviceInit, &requestAttributes);

    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, FrameworkCallbacks::deviceFileCreate,
                               FrameworkCallbacks::fileClose, FrameworkCallbacks::fileCleanup);
    fileConfig.AutoForwardCleanupClose = WdfUseDefault;
    // The framework keeps its own file-object tracking and does not use the file system context
    // fields.
    fileConfig.FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&fileAttributes);
    setupFileObjectAttributes(fileAttributes);
    WdfDeviceInitSetFileObjectConfig(deviceInit, &fileConfig, &fileAttributes);

    WdfDeviceInitSetIoType(deviceInit, WdfDeviceIoDirect);

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&deviceAttributes, tDevicePtr);
    // The object is freed when the framework device is cleaned up, after its queues, timers
    // and work items are gone, so nothing of the device can reach a freed object.
    deviceAttributes.EvtCleanupCallback = FrameworkCallbacks::deviceCleanup;
    WDFDEVICE device = nullptr;
    NTSTATUS status = WdfDeviceCreate(&deviceInit, &deviceAttributes, &device);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::init: DeviceCreate() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // m_hDevice is set before any later step can fail, so Driver::addDevice sees a framework
    // device and leaves freeing this object to deviceCleanup instead of deleting it as well.
    m_hDevice = device;
    // Until this store the context, which the framework zeroes, yields null, and
    // FrameworkCallbacks treats the device as having no object.
    getDevicePtr(device)->pDevice = this;

    WDF_DEVICE_PNP_CAPABILITIES capabilities;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
    // Tells Plug and Play that the device may be unplugged without warning.
    capabilities.SurpriseRemovalOK = WdfTrue;
    WdfDeviceSetPnpCapabilities(device, &capabilities);

    GUID interfaceGuid = getDeviceInterfaceGUID();
    // The base returns GUID{}, so only a subclass that overrides getDeviceInterfaceGUID gets a
    // default queue, and ioDeviceControl and ioStop are reached only through that queue.
    if (interfaceGuid != GUID{})
    {
        WDF_IO_QUEUE_CONFIG queueConfig;
        WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
        queueConfig.EvtIoDeviceControl = FrameworkCallbacks::ioDeviceControl;
        queueConfig.EvtIoStop = FrameworkCallbacks::ioStop;
        WDFQUEUE queue = nullptr;
        status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
        if (!NT_SUCCESS(status))
        {
            reportDiagnostic("Device::init: IoQueueCreate() failed with status %X (%s)!\n",
                             static_cast<unsigned>(status), statusName(status));
            return status;
        }
        status = WdfDeviceCreateDeviceInterface(device, &interfaceGuid, nullptr);
        if (!NT_SUCCESS(status))
        {
            reportDiagnostic("Device::init: CreateDeviceInterface() failed with status %X (%s)!\n",
                             static_cast<unsigned>(status), statusName(status));
            return status;
        }
    }
    // The latency check is set up last and its status becomes init's result.
    return m_dpcLatencyCheck.init(device);
}

NTSTATUS Device::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    return STATUS_SUCCESS;
}

NTSTATUS Device::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    return STATUS_SUCCESS;
}

NTSTATUS Device::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    return STATUS_SUCCESS;
}

NTSTATUS Device::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    return STATUS_SUCCESS;
}

void Device::setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes) {}

void Device::setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes) {}

void Device::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                             size_t inputBufferLength, ULONG ioControlCode)
{
    // The latency check reports whether it took the request; any code it declines is failed here
    // so that no request is left pending.
    if (!m_dpcLatencyCheck.ioDeviceControl(request, outputBufferLength, inputBufferLength,
                                           ioControlCode))
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

void Device::ioStop(WDFREQUEST request, ULONG actionFlags)
{
    // Every handler completes or forwards its request before it returns, so a request of the
    // default queue that is stopped is still in the hands of a running handler: it finishes
    // and completes it. Completing it here as well would complete it twice.
    WdfRequestStopAcknowledge(request, FALSE);
}

GUID Device::getDeviceInterfaceGUID()
{
    return GUID{};
}

void Device::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    // The base device accepts no open, so a subclass must override this to allow handles.
    WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
}

void Device::fileCleanup(WDFFILEOBJECT fileObject) {}

void Device::fileClose(WDFFILEOBJECT fileObject) {}

NTSTATUS Device::selfManagedIoInit()
{
    return STATUS_SUCCESS;
}

NTSTATUS Device::selfManagedIoSuspend()
{
    // The latency check is stopped whenever self-managed I/O is suspended; selfManagedIoRestart
    // does not start it again.
    m_dpcLatencyCheck.stop();
    return STATUS_SUCCESS;
}

NTSTATUS Device::selfManagedIoRestart()
{
    return STATUS_SUCCESS;
}

void Device::selfManagedIoFlush() {}

void Device::selfManagedIoCleanup() {}
