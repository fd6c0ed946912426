#pragma once
// The USB request block the host controller accepts: one record per request, shaped the way a
// Windows driver fills it, so driver code builds its requests exactly as it would on Windows.
// Layouts and values are this project's own; the controller reads nothing else.

#include <cstddef>
#include <cstdint>

using USBD_STATUS = int32_t;
using USBD_PIPE_HANDLE = void*;

constexpr bool USBD_SUCCESS(USBD_STATUS status)
{
    return status >= 0;
}
constexpr bool USBD_ERROR(USBD_STATUS status)
{
    return status < 0;
}

// Completion states of a request or of one isochronous packet (negative = failure).
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
constexpr USBD_STATUS USBD_STATUS_CRC = static_cast<USBD_STATUS>(0xC0000001u);
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004u);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005u);
constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = static_cast<USBD_STATUS>(0xC0000008u);
constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = static_cast<USBD_STATUS>(0xC0000030u);
constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = static_cast<USBD_STATUS>(0xC0000A00u);
constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = static_cast<USBD_STATUS>(0xC0000B00u);
constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED = static_cast<USBD_STATUS>(0xC0020000u);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000u);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000u);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = static_cast<USBD_STATUS>(0x80000200u);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300u);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = static_cast<USBD_STATUS>(0x80000600u);
// An isochronous request whose frames overlap a request already scheduled on the same pipe.
constexpr USBD_STATUS USBD_STATUS_ISOCH_OVERLAP = static_cast<USBD_STATUS>(0x80000B00u);

// Request functions.
constexpr uint16_t URB_FUNCTION_CONTROL_TRANSFER = 0x0008;
constexpr uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr uint16_t URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr uint16_t URB_FUNCTION_GET_STATUS_FROM_DEVICE = 0x0013;
constexpr uint16_t URB_FUNCTION_VENDOR_DEVICE = 0x0017;
constexpr uint16_t URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
constexpr uint16_t URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
constexpr uint16_t URB_FUNCTION_CLASS_DEVICE = 0x001A;
constexpr uint16_t URB_FUNCTION_CLASS_INTERFACE = 0x001B;
constexpr uint16_t URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
constexpr uint16_t URB_FUNCTION_CLASS_OTHER = 0x001F;
constexpr uint16_t URB_FUNCTION_VENDOR_OTHER = 0x0020;
constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT = 0x0024;
constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE = 0x0028;

// Transfer flags.
constexpr uint32_t USBD_TRANSFER_DIRECTION_OUT = 0x0;
constexpr uint32_t USBD_TRANSFER_DIRECTION_IN = 0x1;
constexpr uint32_t USBD_SHORT_TRANSFER_OK = 0x2;
constexpr uint32_t USBD_START_ISO_TRANSFER_ASAP = 0x4;
constexpr uint32_t USBD_DEFAULT_PIPE_TRANSFER = 0x8;

union URB;

struct URB_HEADER
{
    uint16_t Length; // bytes of the whole record, packet descriptors included
    uint16_t Function;
    USBD_STATUS Status; // written by the controller at completion
    void* UsbdDeviceHandle;
    uint32_t UsbdFlags;
};

// Space the controller may use; drivers leave it alone.
struct URB_HCD_AREA
{
    void* Reserved8[8];
};

struct USBD_ISO_PACKET_DESCRIPTOR
{
    uint32_t Offset;    // into the transfer buffer
    uint32_t Length;    // out: bytes to send; in: room on input, bytes received at completion
    USBD_STATUS Status; // written by the controller
};

struct URB_ISOCH_TRANSFER
{
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength; // for an in request, the bytes received at completion
    void* TransferBuffer;
    void* TransferBufferMDL; // used when TransferBuffer is null (the owner resolves it)
    URB* UrbLink;
    URB_HCD_AREA hca;
    uint32_t StartFrame; // written back by the controller for an as-soon-as-possible request
    uint32_t NumberOfPackets;
    uint32_t ErrorCount;
    uint32_t Reserved[3];
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1]; // NumberOfPackets entries
};

struct URB_BULK_OR_INTERRUPT_TRANSFER
{
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
};

// A control transfer on the default pipe with a raw setup packet.
struct URB_CONTROL_TRANSFER
{
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    uint8_t SetupPacket[8];
};

struct URB_CONTROL_DESCRIPTOR_REQUEST
{
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    uint16_t Reserved1;
    uint8_t Index;
    uint8_t DescriptorType;
    uint16_t LanguageId;
    uint16_t Reserved2;
};

struct URB_CONTROL_GET_STATUS_REQUEST
{
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    uint8_t Reserved1[4];
    uint16_t Index;
    uint16_t Reserved2;
};

struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST
{
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    uint8_t RequestTypeReservedBits;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Reserved1;
};

union URB
{
    URB_HEADER UrbHeader;
    URB_ISOCH_TRANSFER UrbIsochronousTransfer;
    URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    URB_CONTROL_TRANSFER UrbControlTransfer;
    URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    URB_CONTROL_GET_STATUS_REQUEST UrbControlGetStatusRequest;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
};
using PURB = URB*;

// Bytes of an isochronous request with the given number of packet descriptors.
constexpr uint32_t GET_ISO_URB_SIZE(uint32_t packets)
{
    return static_cast<uint32_t>(offsetof(URB_ISOCH_TRANSFER, IsoPacket)) +
           packets * static_cast<uint32_t>(sizeof(USBD_ISO_PACKET_DESCRIPTOR));
}

static_assert(sizeof(URB_HEADER) == 24);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(offsetof(URB_ISOCH_TRANSFER, PipeHandle) == 24);
static_assert(offsetof(URB_ISOCH_TRANSFER, TransferFlags) == 32);
static_assert(offsetof(URB_ISOCH_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(URB_ISOCH_TRANSFER, TransferBuffer) == 40);
static_assert(offsetof(URB_ISOCH_TRANSFER, TransferBufferMDL) == 48);
static_assert(offsetof(URB_ISOCH_TRANSFER, StartFrame) == 128);
static_assert(offsetof(URB_ISOCH_TRANSFER, IsoPacket) == 152);
static_assert(GET_ISO_URB_SIZE(8) == 8 * 12 + 152);
static_assert(offsetof(URB_CONTROL_TRANSFER, SetupPacket) == 128);
static_assert(offsetof(URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130);
static_assert(offsetof(URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType) == 131);
static_assert(offsetof(URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == 132);
static_assert(offsetof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request) == 129);
static_assert(offsetof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Value) == 130);
static_assert(offsetof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Index) == 132);
static_assert(offsetof(URB_CONTROL_GET_STATUS_REQUEST, Index) == 132);
