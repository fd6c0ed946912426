// Child devices a function driver enumerates itself (static children, as physical device
// objects of their own), the bus information it gives them, the query interfaces a device
// offers to the drivers above it, and the state a driver reports for its device.
#pragma once

#include <km/nt/PnpInterface.h>
#include <km/wdf/Device.h>

// ---- physical device objects of static children ----

// A device initialisation record for a child of parentDevice, or null without memory.
PWDFDEVICE_INIT WdfPdoInitAllocate(WDFDEVICE parentDevice);
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING deviceID);
NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING instanceID);
NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING hardwareID);
NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING compatibleID);
NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING deviceDescription,
                                 PCUNICODE_STRING deviceLocation, LCID localeId);
VOID WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT deviceInit, LCID localeId);

// Makes child, created from a record of WdfPdoInitAllocate, a static child of device; the child
// goes with its parent.
NTSTATUS WdfFdoAddStaticChild(WDFDEVICE device, WDFDEVICE child);
VOID WdfDeviceSetBusInformationForChildren(WDFDEVICE device, PPNP_BUS_INFORMATION busInformation);

// ---- device state ----

struct WDF_DEVICE_STATE
{
    ULONG Size;
    WDF_TRI_STATE Disabled;
    WDF_TRI_STATE DontDisplayInUI;
    WDF_TRI_STATE Failed;
    WDF_TRI_STATE NotDisableable;
    WDF_TRI_STATE Removed;
    WDF_TRI_STATE ResourcesChanged;
};
using PWDF_DEVICE_STATE = WDF_DEVICE_STATE*;

inline VOID WDF_DEVICE_STATE_INIT(PWDF_DEVICE_STATE state)
{
    std::memset(state, 0, sizeof(*state));
    state->Size = sizeof(*state);
    state->Disabled = WdfUseDefault;
    state->DontDisplayInUI = WdfUseDefault;
    state->Failed = WdfUseDefault;
    state->NotDisableable = WdfUseDefault;
    state->Removed = WdfUseDefault;
    state->ResourcesChanged = WdfUseDefault;
}

// Removed = WdfTrue on a static child: the PnP manager removes the child (its drivers are told,
// then the device object goes).
VOID WdfDeviceSetDeviceState(WDFDEVICE device, PWDF_DEVICE_STATE deviceState);

// ---- query interfaces ----

using EVT_WDF_DEVICE_PROCESS_QUERY_INTERFACE = NTSTATUS(WDFDEVICE device, LPGUID interfaceType,
                                                        PINTERFACE exposedInterface,
                                                        PVOID exposedInterfaceSpecificData);
using PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE = EVT_WDF_DEVICE_PROCESS_QUERY_INTERFACE*;

struct WDF_QUERY_INTERFACE_CONFIG
{
    ULONG Size;
    PINTERFACE Interface;
    const GUID* InterfaceType;
    BOOLEAN SendQueryToParentStack;
    PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE EvtDeviceProcessQueryInterface;
    BOOLEAN ImportInterface;
};
using PWDF_QUERY_INTERFACE_CONFIG = WDF_QUERY_INTERFACE_CONFIG*;

inline VOID WDF_QUERY_INTERFACE_CONFIG_INIT(
    PWDF_QUERY_INTERFACE_CONFIG config, PINTERFACE interface, const GUID* interfaceType,
    PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE evtDeviceProcessQueryInterface)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->Interface = interface;
    config->InterfaceType = interfaceType;
    config->EvtDeviceProcessQueryInterface = evtDeviceProcessQueryInterface;
}

// The framework keeps a copy of the record (Interface->Size bytes) and hands it to every driver
// that queries the type on device.
NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE device, PWDF_QUERY_INTERFACE_CONFIG interfaceConfig);
