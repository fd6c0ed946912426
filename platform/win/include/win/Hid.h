// The HID class calls: attributes, strings and capabilities of an opened HID device interface.
//
// Only devices whose transport describes them as HID-class devices answer
// (DeviceConnection::hidDescription in win/DeviceTransport.h); on any other handle the calls fail
// with ERROR_INVALID_FUNCTION, as on a machine without HID devices.
#pragma once

#include "win/BaseTypes.h"
#include "win/DeviceErrors.h"
#include "win/Guid.h"
#include "win/NtStatus.h"

using BOOLEAN = BYTE;
using USHORT = std::uint16_t;
using USAGE = USHORT;
using LPGUID = GUID*;

struct HIDD_ATTRIBUTES
{
    ULONG Size; // sizeof(HIDD_ATTRIBUTES)
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
using PHIDD_ATTRIBUTES = HIDD_ATTRIBUTES*;
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

struct HIDP_CAPS
{
    USAGE Usage;
    USAGE UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
using PHIDP_CAPS = HIDP_CAPS*;
static_assert(sizeof(HIDP_CAPS) == 64);

// What HidD_GetPreparsedData hands out; opaque to its users.
struct _HIDP_PREPARSED_DATA;
using PHIDP_PREPARSED_DATA = _HIDP_PREPARSED_DATA*;

#define HIDP_STATUS_SUCCESS ((NTSTATUS)0x00110000L)
#define HIDP_STATUS_INVALID_PREPARSED_DATA ((NTSTATUS)0xC0110001L)

// The interface class of HID devices.
void HidD_GetHidGuid(LPGUID hidGuid);

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes);

// A string of the device as terminated UTF-16 in a buffer of bufferLength bytes: FALSE when the
// device has no such string (ERROR_GEN_FAILURE) or it does not fit with its terminator
// (ERROR_INSUFFICIENT_BUFFER).
BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength);
BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength);
BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength);

// The device's report descriptions, until HidD_FreePreparsedData.
BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData);

// HIDP_STATUS_SUCCESS, or HIDP_STATUS_INVALID_PREPARSED_DATA for data not from
// HidD_GetPreparsedData (or freed already).
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities);
