/*
 * Implements the driver object's lifetime. entry creates the framework driver with the add and
 * unload callbacks and records the single instance. addDevice asks the subclass for a device
 * object and runs its init, and AudioDriver supplies a USB device object with its command mask and
 * stream format set.
 */
#include "Driver.h"

#include "Device.h"
#include "Diagnostics.h"
#include "FrameworkCallbacks.h"
#include "vemba/MessageIds.h"
#include "vemba/USBDevice.h"

#include <qorx4/USBAudioFormat.h>

namespace
{
Driver* g_pDriverInstance = nullptr;
} // namespace

Driver::Driver() = default;

Driver::~Driver() = default;

Driver* Driver::getInstance()
{
    return g_pDriverInstance;
}

NTSTATUS Driver::entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, FrameworkCallbacks::driverDeviceAdd);
    config.EvtDriverUnload = FrameworkCallbacks::driverUnload;
    config.DriverInitFlags = 0;
    config.DriverPoolTag = 0;
    NTSTATUS status =
        WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, &m_hDriver);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Driver::entry: DriverCreate() failed!\n");
        return status;
    }
    // The instance is recorded only after the framework driver exists, so a failed entry leaves
    // getInstance null while DriverEntry deletes the object.
    g_pDriverInstance = this;
    return STATUS_SUCCESS;
}

void Driver::unload()
{
    // The instance is cleared only if it is this object, so unloading another Driver leaves the
    // recorded one in place.
    if (g_pDriverInstance == this)
    {
        g_pDriverInstance = nullptr;
    }
}

NTSTATUS Driver::addDevice(PWDFDEVICE_INIT deviceInit)
{
    // A null record is refused before any allocation.
    if (deviceInit == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    Device* device = createDevice();
    if (device == nullptr)
    {
        reportDiagnostic("Driver::addDevice: Allocation of Device failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = device->init(deviceInit);
    if (!NT_SUCCESS(status) && device->getDevice() == nullptr)
    {
        // Without a framework device nothing else will free it. Once the framework device
        // exists, the framework deletes it after the failed add and its cleanup frees the
        // object.
        delete device;
    }
    return status;
}

Device* AudioDriver::createDevice()
{
    auto* device = new Vemba::USBDevice(0);
    if (device == nullptr)
    {
        return nullptr;
    }
    device->setAllowedCommandMask(Vemba::DEFAULT_ALLOWED_COMMAND_MASK);
    device->setStreamFormat({44100, USBAudioFormat::FORMAT_VEMBA2, 0, 4});
    return device;
}
