// The small functions the framework calls: each finds the driver's own object for the
// framework object (or the single driver instance) and calls its slot. When no object is
// found, those that return a status return STATUS_INVALID_PARAMETER and the others do nothing,
// except that a request is never left without an answer: it completes with
// STATUS_INVALID_PARAMETER (or, when stopped, is acknowledged).
#pragma once

#include <km/Wdf.h>

class Device;

namespace FrameworkCallbacks
{

Device* deviceOf(WDFDEVICE device);

EVT_WDF_DRIVER_DEVICE_ADD driverDeviceAdd;
EVT_WDF_DRIVER_UNLOAD driverUnload;

EVT_WDF_DEVICE_D0_ENTRY deviceD0Entry;
EVT_WDF_DEVICE_D0_EXIT deviceD0Exit;
EVT_WDF_DEVICE_PREPARE_HARDWARE devicePrepareHardware;
EVT_WDF_DEVICE_RELEASE_HARDWARE deviceReleaseHardware;
EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT deviceSelfManagedIoInit;
EVT_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND deviceSelfManagedIoSuspend;
EVT_WDF_DEVICE_SELF_MANAGED_IO_RESTART deviceSelfManagedIoRestart;
EVT_WDF_DEVICE_SELF_MANAGED_IO_FLUSH deviceSelfManagedIoFlush;
EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP deviceSelfManagedIoCleanup;
// Cleanup of the framework device: the last moment the device object is reachable, so it is
// freed here and its context cleared.
EVT_WDF_OBJECT_CONTEXT_CLEANUP deviceCleanup;

EVT_WDF_DEVICE_FILE_CREATE deviceFileCreate;
EVT_WDF_FILE_CLEANUP fileCleanup;
EVT_WDF_FILE_CLOSE fileClose;

EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL ioDeviceControl;
EVT_WDF_IO_QUEUE_IO_STOP ioStop;

} // namespace FrameworkCallbacks
