// The framework driver.
#pragma once

#include <km/wdf/Types.h>

// Opaque here and used only through PWDFDEVICE_INIT, the record that EvtDriverDeviceAdd receives
// and WdfDeviceCreate consumes.
struct WDFDEVICE_INIT;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;

using EVT_WDF_DRIVER_DEVICE_ADD = NTSTATUS(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit);
using PFN_WDF_DRIVER_DEVICE_ADD = EVT_WDF_DRIVER_DEVICE_ADD*;
using EVT_WDF_DRIVER_UNLOAD = VOID(WDFDRIVER driver);
using PFN_WDF_DRIVER_UNLOAD = EVT_WDF_DRIVER_UNLOAD*;

// Separate bits of DriverInitFlags, combined with OR: both together give 0x3.
inline constexpr ULONG WdfDriverInitNonPnpDriver = 0x00000001;
inline constexpr ULONG WdfDriverInitNoDispatchOverride = 0x00000002;

struct WDF_DRIVER_CONFIG
{
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
};
using PWDF_DRIVER_CONFIG = WDF_DRIVER_CONFIG*;

// The memset leaves EvtDriverUnload null and DriverInitFlags and DriverPoolTag at 0. Only Size and
// the device-add callback are set here, so the other fields are filled in afterwards.
inline VOID WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG config,
                                   PFN_WDF_DRIVER_DEVICE_ADD evtDriverDeviceAdd)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->EvtDriverDeviceAdd = evtDriverDeviceAdd;
}

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath,
                         PWDF_OBJECT_ATTRIBUTES driverAttributes, PWDF_DRIVER_CONFIG driverConfig,
                         WDFDRIVER* driver);
WDFDRIVER WdfGetDriver();
PWSTR WdfDriverGetRegistryPath(WDFDRIVER driver);
PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER driver);
