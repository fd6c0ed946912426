// The protocol device's control codes and the order in which its class layers see a code.
#include "vemba/USBDevice.h"

#include "Diagnostics.h"
#include "vemba/MessageIds.h"
#include "vemba/RequestContext.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <algorithm>
#include <cstring>

namespace Vemba
{

namespace
{

// Characters of the serial number handed to the conversion into tDeviceInfo (a 31-byte view).
constexpr ULONG SERIAL_VIEW_CHARS = 15;

} // namespace

// Order of dispatch: everything is refused once firmware was uploaded. Streaming codes go to the
// streaming dispatcher and per-handle codes to the open-handle list. The four message and MIDI
// codes are handled here, and any other code falls to the base USBDevice, so a code matched
// earlier never reaches a later layer.
void USBDevice::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                size_t inputBufferLength, ULONG ioControlCode)
{
    if (m_bFirmwareUploaded != 0)
    {
        // After an upload the device re-enumerates and takes no further requests, so every code
        // fails until the next D0 entry clears the flag.
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    if (isStreamingControlCode(ioControlCode))
    {
        dispatchStreamingControl(request, outputBufferLength, inputBufferLength, ioControlCode);
        return;
    }
    if (OpenHandleList::isPerHandleCode(ioControlCode))
    {
        m_openHandles.ioDeviceControl(request, ioControlCode);
        return;
    }
    switch (ioControlCode)
    {
    case IOCTL_USB_SEND_MESSAGE:
        ioctlUSBMessage(request, inputBufferLength);
        return;
    case IOCTL_USB_RESERVED_807:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    case IOCTL_USB_MIDI_OUT:
        ioctlMIDIOut(request, inputBufferLength);
        return;
    case IOCTL_USB_MIDI_TO_CLIENT:
        ioctlMIDIToClient(request, inputBufferLength);
        return;
    case IOCTL_USB_GET_DEVICE_INFO:
        ioctlGetDeviceInfo(request);
        return;
    default:
        ::USBDevice::ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode);
        return;
    }
}

void USBDevice::ioctlUSBMessage(WDFREQUEST request, size_t inputBufferLength)
{
    if (m_bReady == 0)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    PVOID input = nullptr;
    size_t length = 0;
    // A minimum of 1 byte guarantees that message[0], the message id, can be read.
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const auto* message = static_cast<const UCHAR*>(input);
    const UCHAR id = message[0];
    if (!messageAllowedByMask(id, m_nAllowedCommandMask))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }

    // A request that expects a reply is parked in the manual queue with the id in its context, and
    // the reply path completes it from there.
    if (messageExpectsReply(id))
    {
        RequestContext* context = getRequestContext(request);
        if (context == nullptr)
        {
            reportDiagnostic("Vemba::USBDevice::ioctlUSBMessage: no request context available!\n");
            WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
            return;
        }
        context->value = id;
        WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
        // Held until the send is over, so that this handle names this request throughout.
        WdfObjectReference(request);
        // Queued before the send, so a reply that arrives at once already finds its request
        // waiting.
        status = WdfRequestForwardToIoQueue(request, m_hRequestsQueue);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            WdfObjectDereference(request);
            return;
        }
        status = sendControlMessage(message, static_cast<ULONG>(length));
        // If the send fails but the reply path or a purge has already taken the request, it is not
        // completed a second time here.
        if (!NT_SUCCESS(status) && takeBackRequest(request, fileObject))
        {
            WdfRequestComplete(request, status);
        }
        // Balances the reference taken above on both the success and failure paths after
        // forwarding.
        WdfObjectDereference(request);
        return;
    }
    if (messageRefusedFromUser(id))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // A message without a reply completes with the send's own status.
    WdfRequestComplete(request, sendControlMessage(message, static_cast<ULONG>(length)));
}

void USBDevice::ioctlMIDIOut(WDFREQUEST request, size_t inputBufferLength)
{
    PVOID input = nullptr;
    size_t length = 0;
    // At least header plus one data byte is required, which also keeps length -
    // MIDI_PACKET_HEADER_SIZE below from underflowing.
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, MIDI_PACKET_HEADER_SIZE + 1, &input, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const auto* packet = static_cast<const UCHAR*>(input);
    const UCHAR port = packet[0];
    const UCHAR count = packet[1];
    // Byte 0 is the port and byte 1 the data count. The port must exist on the device, and the
    // count may exceed neither the packet maximum nor the bytes actually supplied.
    if (port >= m_deviceFeatures.midiOutputPorts() || count > MIDI_PACKET_MAX_DATA ||
        count > length - MIDI_PACKET_HEADER_SIZE)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // The packet is sent behind the MIDI output id, so 3 data bytes make a message of 1 + header +
    // 3 bytes.
    UCHAR message[1 + MIDI_PACKET_HEADER_SIZE + MIDI_PACKET_MAX_DATA];
    message[0] = MESSAGE_MIDI_OUTPUT;
    std::memcpy(message + 1, packet, MIDI_PACKET_HEADER_SIZE + count);
    WdfRequestComplete(request, sendMIDIMessage(message, 1 + MIDI_PACKET_HEADER_SIZE + count));
}

void USBDevice::ioctlMIDIToClient(WDFREQUEST request, size_t inputBufferLength)
{
    if (!m_audioMidiDeviceClient.hasAudioMidiDevice())
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    PVOID input = nullptr;
    size_t length = 0;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, MIDI_PACKET_HEADER_SIZE, &input, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const auto* packet = static_cast<const UCHAR*>(input);
    const UCHAR port = packet[0];
    const UCHAR count = packet[1];
    // The length is checked against the count before any data byte is read.
    if (length < MIDI_PACKET_HEADER_SIZE + count || port >= m_deviceFeatures.midiInputPorts() ||
        count > MIDI_PACKET_MAX_DATA)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // When the device is not ready the input is dropped, yet the request still completes with
    // success.
    if (m_bReady != 0)
    {
        m_audioMidiDeviceClient.deliverMIDIInput(port, packet + MIDI_PACKET_HEADER_SIZE, count);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBDevice::ioctlGetDeviceInfo(WDFREQUEST request)
{
    PVOID output = nullptr;
    NTSTATUS status =
        WdfRequestRetrieveOutputBuffer(request, sizeof(tDeviceInfo), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    tDeviceInfo info{};
    info.productId = getDeviceDescriptor().idProduct;

    const WCHAR* serial = getSerialNumber();
    ULONG characters = 0;
    // At most 15 characters are taken; a 20-character serial yields its first 15.
    while (characters < SERIAL_VIEW_CHARS && serial[characters] != 0)
    {
        ++characters;
    }
    UNICODE_STRING source;
    source.Buffer = const_cast<PWSTR>(serial);
    source.Length = static_cast<USHORT>(characters * sizeof(WCHAR));
    source.MaximumLength = source.Length;
    ANSI_STRING target;
    target.Buffer = reinterpret_cast<PCHAR>(info.serialNumber);
    target.Length = 0;
    // One byte less than the field, so the zeroed last byte always stays a terminator.
    target.MaximumLength = static_cast<USHORT>(sizeof(info.serialNumber) - 1);
    // With FALSE the conversion writes into info.serialNumber and allocates nothing; on failure
    // the field is cleared rather than left partly written.
    if (!NT_SUCCESS(RtlUnicodeStringToAnsiString(&target, &source, FALSE)))
    {
        std::memset(info.serialNumber, 0, sizeof(info.serialNumber));
    }
    std::memcpy(output, &info, sizeof(info));
    // The information size is the full record, whatever the output buffer's length beyond it.
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(info));
}

} // namespace Vemba
