// Framework devices: initialisation, PnP and power callbacks, file objects, interfaces.
#pragma once

#include <km/wdf/Driver.h>

// Numbered upward from 0, so a zeroed field reads as WdfPowerDeviceInvalid. As the callback
// parameter names show, D0 entry receives the state the device is leaving and D0 exit receives the
// state it is going to. WdfPowerDeviceMaximum follows the last real state, so any value above
// Invalid and below it is one of the listed states.
enum WDF_POWER_DEVICE_STATE
{
    WdfPowerDeviceInvalid = 0,
    WdfPowerDeviceD0,
    WdfPowerDeviceD1,
    WdfPowerDeviceD2,
    WdfPowerDeviceD3,
    WdfPowerDeviceD3Final,
    WdfPowerDevicePrepareForHibernation,
    WdfPowerDeviceMaximum,
};

using EVT_WDF_DEVICE_D0_ENTRY = NTSTATUS(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState);
using PFN_WDF_DEVICE_D0_ENTRY = EVT_WDF_DEVICE_D0_ENTRY*;
using EVT_WDF_DEVICE_D0_EXIT = NTSTATUS(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState);
using PFN_WDF_DEVICE_D0_EXIT = EVT_WDF_DEVICE_D0_EXIT*;
using EVT_WDF_DEVICE_PREPARE_HARDWARE = NTSTATUS(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                                 WDFCMRESLIST resourcesTranslated);
using PFN_WDF_DEVICE_PREPARE_HARDWARE = EVT_WDF_DEVICE_PREPARE_HARDWARE*;
using EVT_WDF_DEVICE_RELEASE_HARDWARE = NTSTATUS(WDFDEVICE device,
                                                 WDFCMRESLIST resourcesTranslated);
using PFN_WDF_DEVICE_RELEASE_HARDWARE = EVT_WDF_DEVICE_RELEASE_HARDWARE*;
using EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT = NTSTATUS(WDFDEVICE device);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT = EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT*;
using EVT_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND = NTSTATUS(WDFDEVICE device);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND = EVT_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND*;
using EVT_WDF_DEVICE_SELF_MANAGED_IO_RESTART = NTSTATUS(WDFDEVICE device);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_RESTART = EVT_WDF_DEVICE_SELF_MANAGED_IO_RESTART*;
using EVT_WDF_DEVICE_SELF_MANAGED_IO_FLUSH = VOID(WDFDEVICE device);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_FLUSH = EVT_WDF_DEVICE_SELF_MANAGED_IO_FLUSH*;
using EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP = VOID(WDFDEVICE device);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP = EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP*;
using EVT_WDF_DEVICE_SURPRISE_REMOVAL = VOID(WDFDEVICE device);
using PFN_WDF_DEVICE_SURPRISE_REMOVAL = EVT_WDF_DEVICE_SURPRISE_REMOVAL*;
using EVT_WDF_DEVICE_QUERY_REMOVE = NTSTATUS(WDFDEVICE device);
using PFN_WDF_DEVICE_QUERY_REMOVE = EVT_WDF_DEVICE_QUERY_REMOVE*;
using EVT_WDF_DEVICE_QUERY_STOP = NTSTATUS(WDFDEVICE device);
using PFN_WDF_DEVICE_QUERY_STOP = EVT_WDF_DEVICE_QUERY_STOP*;

// Fill this only after WDF_PNPPOWER_EVENT_CALLBACKS_INIT, which sets Size and leaves every
// callback null, then set just the members the driver handles before passing it to
// WdfDeviceInitSetPnpPowerEventCallbacks.
struct WDF_PNPPOWER_EVENT_CALLBACKS
{
    ULONG Size;
    PFN_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
    PVOID EvtDeviceD0EntryPostInterruptsEnabled;
    PFN_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
    PVOID EvtDeviceD0ExitPreInterruptsDisabled;
    PFN_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
    PFN_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP EvtDeviceSelfManagedIoCleanup;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_FLUSH EvtDeviceSelfManagedIoFlush;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT EvtDeviceSelfManagedIoInit;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND EvtDeviceSelfManagedIoSuspend;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_RESTART EvtDeviceSelfManagedIoRestart;
    PFN_WDF_DEVICE_SURPRISE_REMOVAL EvtDeviceSurpriseRemoval;
    PFN_WDF_DEVICE_QUERY_REMOVE EvtDeviceQueryRemove;
    PFN_WDF_DEVICE_QUERY_STOP EvtDeviceQueryStop;
    PVOID EvtDeviceUsageNotification;
    PVOID EvtDeviceRelationsQuery;
};
using PWDF_PNPPOWER_EVENT_CALLBACKS = WDF_PNPPOWER_EVENT_CALLBACKS*;

// The record is zeroed before Size is set, because the memset covers the whole record and would
// wipe Size again; afterwards each callback pointer is null.
inline VOID WDF_PNPPOWER_EVENT_CALLBACKS_INIT(PWDF_PNPPOWER_EVENT_CALLBACKS callbacks)
{
    std::memset(callbacks, 0, sizeof(*callbacks));
    callbacks->Size = sizeof(*callbacks);
}

// Zero is WdfDeviceIoUndefined, so a value that was never set is not mistaken for a real I/O type;
// the value goes to WdfDeviceInitSetIoType.
enum WDF_DEVICE_IO_TYPE
{
    WdfDeviceIoUndefined = 0,
    WdfDeviceIoNeither,
    WdfDeviceIoBuffered,
    WdfDeviceIoDirect,
    WdfDeviceIoBufferedOrDirect,
};

// The enum is ULONG-based, so WdfFileObjectCanBeOptional fits in the top bit, apart from the small
// values 1 to 4. ORing it onto one of them keeps both readable:
// WdfFileObjectWdfCannotUseFsContexts | WdfFileObjectCanBeOptional is 0x80000004, and masking off
// 0x80000000 gives back 4.
enum WDF_FILEOBJECT_CLASS : ULONG
{
    WdfFileObjectInvalid = 0,
    WdfFileObjectNotRequired = 1,
    WdfFileObjectWdfCanUseFsContext = 2,
    WdfFileObjectWdfCanUseFsContext2 = 3,
    WdfFileObjectWdfCannotUseFsContexts = 4,
    WdfFileObjectCanBeOptional = 0x80000000,
};

using EVT_WDF_DEVICE_FILE_CREATE = VOID(WDFDEVICE device, WDFREQUEST request,
                                        WDFFILEOBJECT fileObject);
using PFN_WDF_DEVICE_FILE_CREATE = EVT_WDF_DEVICE_FILE_CREATE*;
using EVT_WDF_FILE_CLOSE = VOID(WDFFILEOBJECT fileObject);
using PFN_WDF_FILE_CLOSE = EVT_WDF_FILE_CLOSE*;
using EVT_WDF_FILE_CLEANUP = VOID(WDFFILEOBJECT fileObject);
using PFN_WDF_FILE_CLEANUP = EVT_WDF_FILE_CLEANUP*;

// Passed to WdfDeviceInitSetFileObjectConfig together with the attributes for the file objects.
// Start from WDF_FILEOBJECT_CONFIG_INIT so that Size and the two non-zero defaults are in place.
struct WDF_FILEOBJECT_CONFIG
{
    ULONG Size;
    PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate;
    PFN_WDF_FILE_CLOSE EvtFileClose;
    PFN_WDF_FILE_CLEANUP EvtFileCleanup;
    WDF_TRI_STATE AutoForwardCleanupClose;
    WDF_FILEOBJECT_CLASS FileObjectClass;
};
using PWDF_FILEOBJECT_CONFIG = WDF_FILEOBJECT_CONFIG*;

// After the memset and Size, stores the three callbacks as given and leaves
// AutoForwardCleanupClose at WdfUseDefault. It picks class 4, WdfFileObjectWdfCannotUseFsContexts,
// instead of the zero WdfFileObjectInvalid that the memset would leave.
inline VOID WDF_FILEOBJECT_CONFIG_INIT(PWDF_FILEOBJECT_CONFIG config,
                                       PFN_WDF_DEVICE_FILE_CREATE evtDeviceFileCreate,
                                       PFN_WDF_FILE_CLOSE evtFileClose,
                                       PFN_WDF_FILE_CLEANUP evtFileCleanup)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->EvtDeviceFileCreate = evtDeviceFileCreate;
    config->EvtFileClose = evtFileClose;
    config->EvtFileCleanup = evtFileCleanup;
    config->AutoForwardCleanupClose = WdfUseDefault;
    config->FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
}

// WDF_DEVICE_PNP_CAPABILITIES_INIT starts every WDF_TRI_STATE member at WdfUseDefault. Address and
// UINumber are plain numbers, whose only unset marker is the all-ones value that function writes.
struct WDF_DEVICE_PNP_CAPABILITIES
{
    ULONG Size;
    WDF_TRI_STATE LockSupported;
    WDF_TRI_STATE EjectSupported;
    WDF_TRI_STATE Removable;
    WDF_TRI_STATE DockDevice;
    WDF_TRI_STATE UniqueID;
    WDF_TRI_STATE SilentInstall;
    WDF_TRI_STATE SurpriseRemovalOK;
    WDF_TRI_STATE HardwareDisabled;
    WDF_TRI_STATE NoDisplayInUI;
    ULONG Address;
    ULONG UINumber;
};
using PWDF_DEVICE_PNP_CAPABILITIES = WDF_DEVICE_PNP_CAPABILITIES*;

// Sets each of the nine tri-state fields to WdfUseDefault. Address and UINumber get
// static_cast<ULONG>(-1), which is 0xFFFFFFFF, instead of the 0 the memset leaves, so an unset
// number differs from a real 0.
inline VOID WDF_DEVICE_PNP_CAPABILITIES_INIT(PWDF_DEVICE_PNP_CAPABILITIES caps)
{
    std::memset(caps, 0, sizeof(*caps));
    caps->Size = sizeof(*caps);
    caps->LockSupported = WdfUseDefault;
    caps->EjectSupported = WdfUseDefault;
    caps->Removable = WdfUseDefault;
    caps->DockDevice = WdfUseDefault;
    caps->UniqueID = WdfUseDefault;
    caps->SilentInstall = WdfUseDefault;
    caps->SurpriseRemovalOK = WdfUseDefault;
    caps->HardwareDisabled = WdfUseDefault;
    caps->NoDisplayInUI = WdfUseDefault;
    caps->Address = static_cast<ULONG>(-1);
    caps->UINumber = static_cast<ULONG>(-1);
}

// Like every WdfDeviceInitSet* call, this acts on the init record and must come before
// WdfDeviceCreate, which consumes the record and nulls the caller's pointer on success.
VOID WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT deviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS callbacks);
VOID WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT deviceInit,
                                       PWDF_OBJECT_ATTRIBUTES requestAttributes);
VOID WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT deviceInit,
                                      PWDF_FILEOBJECT_CONFIG fileObjectConfig,
                                      PWDF_OBJECT_ATTRIBUTES fileObjectAttributes);
VOID WdfDeviceInitSetIoType(PWDFDEVICE_INIT deviceInit, WDF_DEVICE_IO_TYPE ioType);
VOID WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT deviceInit, DEVICE_TYPE deviceType);
VOID WdfDeviceInitSetExclusive(PWDFDEVICE_INIT deviceInit, BOOLEAN isExclusive);
// Use this for a record that WdfDeviceCreate has not consumed; after a successful create the
// caller's pointer is already null.
VOID WdfDeviceInitFree(PWDFDEVICE_INIT deviceInit);

// Consumes *deviceInit on success (it becomes null).
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* deviceInit, PWDF_OBJECT_ATTRIBUTES deviceAttributes,
                         WDFDEVICE* device);
// Takes a record prepared by WDF_DEVICE_PNP_CAPABILITIES_INIT, so Size is set and any field the
// driver leaves alone still holds WdfUseDefault or all ones.
VOID WdfDeviceSetPnpCapabilities(WDFDEVICE device, PWDF_DEVICE_PNP_CAPABILITIES capabilities);
// The interface is enabled while the device is started.
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* interfaceClassGUID,
                                        PCUNICODE_STRING referenceString);
WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device);
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device);
