// Device discovery: the device-information sets of SetupAPI over the device interfaces that the
// transports of this process serve (win/DeviceTransport.h).
//
// A set is a snapshot of the interfaces present when it was built. Only sets of device
// interfaces of one class exist here (DIGCF_DEVICEINTERFACE with a class identifier and no
// enumerator); other requests fail with ERROR_INVALID_FLAGS or ERROR_INVALID_PARAMETER.
#pragma once

#include "win/BaseTypes.h"
#include "win/DeviceErrors.h"
#include "win/Guid.h"
#include "win/Handles.h"

using HDEVINFO = PVOID; // INVALID_HANDLE_VALUE on failure

#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

// Flags of an interface.
#define SPINT_ACTIVE 0x00000001u
#define SPINT_DEFAULT 0x00000002u
#define SPINT_REMOVED 0x00000004u

struct SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA
{
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// The record grows with the path; cbSize is the size of the fixed part.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W
{
    DWORD cbSize;
    WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;

static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

// A set of the present interfaces of classGuid (flags must hold DIGCF_DEVICEINTERFACE; the
// interfaces listed are always the present ones).
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);

// The interface at memberIndex (0, 1, 2, ...) of the set: FALSE with ERROR_NO_MORE_ITEMS past
// the last one. deviceInfoData must be null; interfaceData->cbSize must be its size.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA interfaceData);

// The interface's path. *requiredSize (when asked for) is the size the detail record needs;
// FALSE with ERROR_INSUFFICIENT_BUFFER when detailSize is smaller (a null detail with size 0
// asks for the size only). detail->cbSize must be sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W).
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      DWORD* requiredSize, PSP_DEVINFO_DATA deviceInfoData);

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
