// The framework's USB targets: the USB device of a framework device, its interfaces and their
// pipes, continuous readers, and the requests a driver formats for them.
//
// A USB device target and every pipe are I/O targets: WdfIoTargetStart and WdfIoTargetStop
// take their handles (or the handles WdfUsbTargetDeviceGetIoTarget and
// WdfUsbTargetPipeGetIoTarget return). Requests formatted for them complete with the completion
// parameters of type WdfRequestTypeUsb, whose Usb.Completion record carries the USBD status.
#pragma once

#include <km/usb/UsbDescriptors.h>
#include <km/wdf/IoTarget.h>
#include <km/wdf/Memory.h>
#include <km/wdf/MemoryDescriptor.h>
#include <km/wdf/Request.h>
#include <usb/Urb.h>

#include <cstring>

// ---- pipes -------------------------------------------------------------------------------------

enum WDF_USB_PIPE_TYPE
{
    WdfUsbPipeTypeInvalid = 0,
    WdfUsbPipeTypeControl,
    WdfUsbPipeTypeIsochronous,
    WdfUsbPipeTypeBulk,
    WdfUsbPipeTypeInterrupt,
};

struct WDF_USB_PIPE_INFORMATION
{
    ULONG Size;
    ULONG MaximumPacketSize; // bytes per transaction times transactions per microframe
    UCHAR EndpointAddress;
    UCHAR Interval;
    UCHAR SettingIndex;
    WDF_USB_PIPE_TYPE PipeType;
    ULONG MaximumTransferSize;
};
using PWDF_USB_PIPE_INFORMATION = WDF_USB_PIPE_INFORMATION*;

inline VOID WDF_USB_PIPE_INFORMATION_INIT(PWDF_USB_PIPE_INFORMATION information)
{
    std::memset(information, 0, sizeof(*information));
    information->Size = sizeof(*information);
}

// ---- completion parameters ---------------------------------------------------------------------

enum WDF_USB_REQUEST_TYPE
{
    WdfUsbRequestTypeInvalid = 0,
    WdfUsbRequestTypeNoFormat,
    WdfUsbRequestTypeDeviceString,
    WdfUsbRequestTypeDeviceControlTransfer,
    WdfUsbRequestTypeDeviceUrb,
    WdfUsbRequestTypePipeWrite,
    WdfUsbRequestTypePipeRead,
    WdfUsbRequestTypePipeAbort,
    WdfUsbRequestTypePipeReset,
    WdfUsbRequestTypePipeUrb,
};

struct WDF_USB_REQUEST_COMPLETION_PARAMS
{
    USBD_STATUS UsbdStatus;
    WDF_USB_REQUEST_TYPE Type;
    union
    {
        struct
        {
            WDFMEMORY Buffer;
            USHORT LangID;
            UCHAR StringIndex;
            UCHAR RequiredSize;
        } DeviceString;
        struct
        {
            WDFMEMORY Buffer;
            size_t Length;
        } DeviceControlTransfer;
        struct
        {
            WDFMEMORY Buffer;
        } DeviceUrb;
        struct
        {
            WDFMEMORY Buffer;
            size_t Length;
            size_t Offset;
        } PipeWrite;
        struct
        {
            WDFMEMORY Buffer;
            size_t Length;
            size_t Offset;
        } PipeRead;
        struct
        {
            WDFMEMORY Buffer;
        } PipeUrb;
    } Parameters;
};
using PWDF_USB_REQUEST_COMPLETION_PARAMS = WDF_USB_REQUEST_COMPLETION_PARAMS*;

// ---- control setup packets ---------------------------------------------------------------------

enum WDF_USB_BMREQUEST_DIRECTION
{
    BmRequestHostToDevice = 0,
    BmRequestDeviceToHost = 1,
};

enum WDF_USB_BMREQUEST_TYPE
{
    BmRequestStandard = 0,
    BmRequestClass = 1,
    BmRequestVendor = 2,
};

enum WDF_USB_BMREQUEST_RECIPIENT
{
    BmRequestToDevice = 0,
    BmRequestToInterface = 1,
    BmRequestToEndpoint = 2,
    BmRequestToOther = 3,
};

union WDF_USB_CONTROL_SETUP_PACKET
{
    struct
    {
        union
        {
            struct
            {
                UCHAR Recipient : 2;
                UCHAR Reserved : 3;
                UCHAR Type : 2;
                UCHAR Dir : 1;
            } Request;
            UCHAR Byte;
        } bm;
        UCHAR bRequest;
        union
        {
            struct
            {
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wValue;
        union
        {
            struct
            {
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wIndex;
        USHORT wLength;
    } Packet;
    struct
    {
        UCHAR Bytes[8];
    } Generic;
};
using PWDF_USB_CONTROL_SETUP_PACKET = WDF_USB_CONTROL_SETUP_PACKET*;
static_assert(sizeof(WDF_USB_CONTROL_SETUP_PACKET) == 8);

inline VOID WDF_USB_CONTROL_SETUP_PACKET_INIT(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                              WDF_USB_BMREQUEST_DIRECTION direction,
                                              WDF_USB_BMREQUEST_RECIPIENT recipient, UCHAR request,
                                              USHORT value, USHORT index)
{
    std::memset(packet, 0, sizeof(*packet));
    packet->Packet.bm.Request.Dir = static_cast<UCHAR>(direction);
    packet->Packet.bm.Request.Type = BmRequestStandard;
    packet->Packet.bm.Request.Recipient = static_cast<UCHAR>(recipient);
    packet->Packet.bRequest = request;
    packet->Packet.wValue.Value = value;
    packet->Packet.wIndex.Value = index;
}

inline VOID WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                    WDF_USB_BMREQUEST_DIRECTION direction,
                                                    WDF_USB_BMREQUEST_RECIPIENT recipient,
                                                    UCHAR request, USHORT value, USHORT index)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, direction, recipient, request, value, index);
    packet->Packet.bm.Request.Type = BmRequestClass;
}

inline VOID WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                     WDF_USB_BMREQUEST_DIRECTION direction,
                                                     WDF_USB_BMREQUEST_RECIPIENT recipient,
                                                     UCHAR request, USHORT value, USHORT index)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, direction, recipient, request, value, index);
    packet->Packet.bm.Request.Type = BmRequestVendor;
}

inline VOID WDF_USB_CONTROL_SETUP_PACKET_INIT_GET_STATUS(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                         WDF_USB_BMREQUEST_RECIPIENT recipient,
                                                         USHORT index)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, BmRequestDeviceToHost, recipient,
                                      USB_REQUEST_GET_STATUS, 0, index);
    packet->Packet.wLength = 2;
}

// ---- configurations and settings ---------------------------------------------------------------

enum WdfUsbTargetDeviceSelectConfigType
{
    WdfUsbTargetDeviceSelectConfigTypeInvalid = 0,
    WdfUsbTargetDeviceSelectConfigTypeDeconfig = 1,
    WdfUsbTargetDeviceSelectConfigTypeSingleInterface = 2,
    WdfUsbTargetDeviceSelectConfigTypeMultiInterface = 3,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs = 4,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor = 5,
    WdfUsbTargetDeviceSelectConfigTypeUrb = 6,
};

struct WDF_USB_DEVICE_SELECT_CONFIG_PARAMS
{
    ULONG Size;
    WdfUsbTargetDeviceSelectConfigType Type;
    union
    {
        struct
        {
            WDFUSBINTERFACE ConfiguredUsbInterface; // out
            UCHAR NumberConfiguredPipes;            // out
        } SingleInterface;
        struct
        {
            UCHAR NumberInterfaces;
            PVOID Pairs;
            UCHAR NumberOfConfiguredInterfaces; // out
        } MultiInterface;
    } Types;
};
using PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS*;

inline VOID WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params)
{
    std::memset(params, 0, sizeof(*params));
    params->Size = sizeof(*params);
    params->Type = WdfUsbTargetDeviceSelectConfigTypeSingleInterface;
}

inline VOID
WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params)
{
    std::memset(params, 0, sizeof(*params));
    params->Size = sizeof(*params);
    params->Type = WdfUsbTargetDeviceSelectConfigTypeDeconfig;
}

enum WdfUsbTargetDeviceSelectSettingType
{
    WdfUsbInterfaceSelectSettingTypeDescriptor = 0x10,
    WdfUsbInterfaceSelectSettingTypeSetting = 0x11,
    WdfUsbInterfaceSelectSettingTypeUrb = 0x12,
};

struct WDF_USB_INTERFACE_SELECT_SETTING_PARAMS
{
    ULONG Size;
    WdfUsbTargetDeviceSelectSettingType Type;
    union
    {
        struct
        {
            UCHAR SettingIndex; // index into the interface's settings, in descriptor order
        } Interface;
    } Types;
};
using PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS = WDF_USB_INTERFACE_SELECT_SETTING_PARAMS*;

inline VOID WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(
    PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params, UCHAR settingIndex)
{
    std::memset(params, 0, sizeof(*params));
    params->Size = sizeof(*params);
    params->Type = WdfUsbInterfaceSelectSettingTypeSetting;
    params->Types.Interface.SettingIndex = settingIndex;
}

// ---- continuous readers ------------------------------------------------------------------------

// Runs at DISPATCH_LEVEL for every read that completed successfully; buffer holds the header,
// the numBytesTransferred bytes read (after the header) and the trailer, and is valid only
// until the routine returns.
using EVT_WDF_USB_READER_COMPLETION_ROUTINE = VOID(WDFUSBPIPE pipe, WDFMEMORY buffer,
                                                   size_t numBytesTransferred, WDFCONTEXT context);
using PFN_WDF_USB_READER_COMPLETION_ROUTINE = EVT_WDF_USB_READER_COMPLETION_ROUTINE*;
// Runs at PASSIVE_LEVEL once the reads failed; TRUE resets the pipe and restarts the reader.
// Without it the framework does that itself.
using EVT_WDF_USB_READERS_FAILED = BOOLEAN(WDFUSBPIPE pipe, NTSTATUS status,
                                           USBD_STATUS usbdStatus);
using PFN_WDF_USB_READERS_FAILED = EVT_WDF_USB_READERS_FAILED*;

inline constexpr UCHAR WDF_USB_CONTINUOUS_READER_DEFAULT_PENDING_READS = 2;

struct WDF_USB_CONTINUOUS_READER_CONFIG
{
    ULONG Size;
    size_t TransferLength;
    size_t HeaderLength;
    size_t TrailerLength;
    UCHAR NumPendingReads; // 0: the default
    PWDF_OBJECT_ATTRIBUTES BufferAttributes;
    PFN_WDF_USB_READER_COMPLETION_ROUTINE EvtUsbTargetPipeReadComplete;
    WDFCONTEXT EvtUsbTargetPipeReadCompleteContext;
    PFN_WDF_USB_READERS_FAILED EvtUsbTargetPipeReadersFailed;
};
using PWDF_USB_CONTINUOUS_READER_CONFIG = WDF_USB_CONTINUOUS_READER_CONFIG*;

inline VOID WDF_USB_CONTINUOUS_READER_CONFIG_INIT(
    PWDF_USB_CONTINUOUS_READER_CONFIG config,
    PFN_WDF_USB_READER_COMPLETION_ROUTINE evtUsbTargetPipeReadComplete,
    WDFCONTEXT evtUsbTargetPipeReadCompleteContext, size_t transferLength)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->TransferLength = transferLength;
    config->EvtUsbTargetPipeReadComplete = evtUsbTargetPipeReadComplete;
    config->EvtUsbTargetPipeReadCompleteContext = evtUsbTargetPipeReadCompleteContext;
}

// ---- the USB device ----------------------------------------------------------------------------

// The USB device under the framework device (PASSIVE_LEVEL). Reads the device and configuration
// descriptors from the device; the device starts unconfigured. Parent: the framework device.
NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFUSBDEVICE* usbDevice);
WDFIOTARGET WdfUsbTargetDeviceGetIoTarget(WDFUSBDEVICE usbDevice);
VOID WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice,
                                           PUSB_DEVICE_DESCRIPTOR deviceDescriptor);
// Without a buffer, or with one shorter than the set: STATUS_BUFFER_TOO_SMALL and the length
// needed.
NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID configDescriptor,
                                                    PUSHORT configDescriptorLength);
// Reads a string descriptor (PASSIVE_LEVEL). Without a buffer: STATUS_SUCCESS and the number of
// characters in numCharacters; a buffer too short gets what fits and STATUS_BUFFER_OVERFLOW.
// The text is not terminated.
NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                       PWDF_REQUEST_SEND_OPTIONS requestOptions, PUSHORT string,
                                       PUSHORT numCharacters, UCHAR stringIndex, USHORT langId);
// Selects the configuration with every interface at setting 0, or deconfigures the device.
NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice,
                                        PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params);
UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice);
WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex);
// The bus's current frame number (any level up to DISPATCH_LEVEL).
NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE usbDevice,
                                                      PULONG currentFrameNumber);
// Synchronous transfers on the default pipe (PASSIVE_LEVEL); without a request the framework
// uses one of its own.
NTSTATUS WdfUsbTargetDeviceSendUrbSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb);
NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(
    WDFUSBDEVICE usbDevice, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS requestOptions,
    PWDF_USB_CONTROL_SETUP_PACKET setupPacket, PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
    PULONG bytesTransferred);
// A request that carries the URB in urbMemory (at the offset) to the device's default pipe.
NTSTATUS WdfUsbTargetDeviceFormatRequestForUrb(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                               WDFMEMORY urbMemory,
                                               PWDFMEMORY_OFFSET urbMemoryOffset);

// ---- interfaces --------------------------------------------------------------------------------

UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface);
UCHAR WdfUsbInterfaceGetNumSettings(WDFUSBINTERFACE usbInterface);
UCHAR WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE usbInterface);
// Selects a setting (PASSIVE_LEVEL): the pipes of the previous setting are stopped, their
// requests cancelled and their handles deleted; the new setting's pipes are started.
NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE usbInterface,
                                      PWDF_OBJECT_ATTRIBUTES pipesAttributes,
                                      PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params);
UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface);
// The pipe at index among the configured ones (null beyond them); fills pipeInfo when given.
WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                            PWDF_USB_PIPE_INFORMATION pipeInfo);

// ---- pipes -------------------------------------------------------------------------------------

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe);
VOID WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInformation);
WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe);
BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe);
BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe);
USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE pipe);

// Bulk and interrupt transfers of the memory object (the window given by the offset record).
NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request,
                                               WDFMEMORY writeMemory,
                                               PWDFMEMORY_OFFSET writeOffset);
NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request,
                                              WDFMEMORY readMemory, PWDFMEMORY_OFFSET readOffset);
// A request that carries the URB in urbMemory (at the offset) to the pipe.
NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE pipe, WDFREQUEST request,
                                             WDFMEMORY urbMemory,
                                             PWDFMEMORY_OFFSET urbMemoryOffset);
NTSTATUS WdfUsbTargetPipeWriteSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                            PULONG bytesWritten);
NTSTATUS WdfUsbTargetPipeReadSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                           PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                           PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                           PULONG bytesRead);
// Resets (clears a halt, restarts the isochronous schedule) or aborts the pipe (PASSIVE_LEVEL),
// whatever the state of its I/O target; its requests under way complete as cancelled.
NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions);
NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions);
// Makes an in pipe (bulk or interrupt) a continuous reader: from every WdfIoTargetStart on, it
// keeps NumPendingReads reads posted until WdfIoTargetStop. Once per pipe.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE pipe,
                                                PWDF_USB_CONTINUOUS_READER_CONFIG config);
