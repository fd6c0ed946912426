// The protocol device's messages: commands out, the control-in parser, replies to the waiting
// command or requests, events to the open handles and the child driver, and the engine's
// streaming commands.
#include "vemba/USBDevice.h"

#include "Diagnostics.h"
#include "vemba/FillRequest.h"
#include "vemba/MessageIds.h"
#include "vemba/RequestContext.h"
#include "vemba/StreamingCommand.h"

#include <algorithm>

namespace Vemba
{

namespace
{

// This is the relative timeout for every synchronous write here. A write the device has not taken
// within a second fails with a timeout status instead of holding the caller.
constexpr LONGLONG SYNCHRONOUS_WRITE_TIMEOUT = WDF_REL_TIMEOUT_IN_SEC(1);

} // namespace

// Blocks until the pipe write completes or times out, and returns only the status; the byte count
// is discarded. The const_cast is there because the memory descriptor takes a non-const buffer,
// and an OUT write only reads it.
NTSTATUS USBDevice::writeSynchronously(WDFUSBPIPE pipe, const UCHAR* data, ULONG length)
{
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, SYNCHRONOUS_WRITE_TIMEOUT);
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, const_cast<UCHAR*>(data), length);
    ULONG written = 0;
    return WdfUsbTargetPipeWriteSynchronously(pipe, WDF_NO_HANDLE, &options, &memory, &written);
}

NTSTATUS USBDevice::sendControlMessage(const UCHAR* message, ULONG length)
{
    if (message == nullptr || length == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // Messages go to control out unless their first byte names one of the two dedicated pipes and
    // that pipe is bound. An unbound dedicated pipe falls back to control out.
    WDFUSBPIPE pipe = m_hControlOut;
    if (message[0] == MESSAGE_DEDICATED_A && m_hMessage12Pipe != nullptr)
    {
        pipe = m_hMessage12Pipe;
    }
    else if (message[0] == MESSAGE_DEDICATED_B && m_hMessage8Pipe != nullptr)
    {
        pipe = m_hMessage8Pipe;
    }
    if (pipe == nullptr)
    {
        // No hardware bound (before preparation or after release).
        return STATUS_INVALID_DEVICE_STATE;
    }
    // A dedicated pipe gets the message without its id byte: {MESSAGE_DEDICATED_A, x, y} with
    // length 3 goes out as {x, y} with length 2.
    NTSTATUS status = pipe == m_hControlOut ? writeSynchronously(pipe, message, length)
                                            : writeSynchronously(pipe, message + 1, length - 1);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::sendControlMessage: UsbTargetPipeWriteSynchronously() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    return status;
}

NTSTATUS USBDevice::sendInternalCommand(const UCHAR* command, ULONG length, UCHAR* reply,
                                        ULONG replyLength)
{
    // Its reply comes back through onContinuousReaderData, where offerReply sees each control-in
    // message before it is dispatched.
    return m_internalCommand.send(*this, command, length, reply, replyLength);
}

NTSTATUS USBDevice::readDeviceFeatures(tDeviceFeatures& features)
{
    const UCHAR command[] = {MESSAGE_READ_FEATURES};
    // Reads into a zeroed local, so the caller's features change only when the command succeeds.
    tDeviceFeatures read{};
    NTSTATUS status = sendInternalCommand(command, sizeof(command), read.bytes, sizeof(read.bytes));
    if (NT_SUCCESS(status))
    {
        features = read;
    }
    return status;
}

NTSTATUS USBDevice::startAudioStreamingOnDevice(const tStreamFormat& format)
{
    UCHAR command[STREAMING_COMMAND_LENGTH];
    if (!buildStartStreamingCommand(format.sampleRate, format.format, format.outputs, command))
    {
        return STATUS_INVALID_PARAMETER;
    }
    UCHAR reply[STREAMING_REPLY_LENGTH] = {};
    NTSTATUS status = sendInternalCommand(command, sizeof(command), reply, sizeof(reply));
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "Vemba::USBDevice::startAudioStreamingOnDevice: failed to configure device "
            "(Status %X (%s)\n",
            static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // Transport success is not enough: the reply must also report completion. Otherwise its first
    // two bytes are logged and the call fails with STATUS_INVALID_PARAMETER.
    if (!isStreamingCommandDone(reply))
    {
        reportDiagnostic("Vemba::USBDevice::startAudioStreamingOnDevice: failed to configure "
                         "device, reply 0x%02X 0x%02X\n",
                         reply[0], reply[1]);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::stopAudioStreamingOnDevice()
{
    UCHAR command[STREAMING_COMMAND_LENGTH];
    buildStopStreamingCommand(command);
    UCHAR reply[STREAMING_REPLY_LENGTH] = {};
    // Only the transport status is returned; the stop reply is not inspected.
    return sendInternalCommand(command, sizeof(command), reply, sizeof(reply));
}

void USBDevice::onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                       ULONGLONG time)
{
    if (pipe != m_hControlIn || length == 0)
    {
        return;
    }
    size_t size = 0;
    const auto* message = static_cast<const UCHAR*>(WdfMemoryGetBuffer(memory, &size));
    if (message == nullptr)
    {
        return;
    }
    length = std::min(length, size);
    const UCHAR id = message[0];
    // The waiting internal command gets the first claim. A message it takes reaches no request,
    // handle or child driver.
    if (m_internalCommand.offerReply(message, static_cast<ULONG>(length)))
    {
        return;
    }
    // The record borrows the reader's buffer, with the payload starting after the id byte, so it
    // is valid only during this callback.
    USBEventData event =
        USBEventData::describe(id, message + 1, static_cast<USHORT>(length - 1), time, 0);
    dispatchEvent(classifyMessage(id), event);
}

void USBDevice::dispatchEvent(eMessageClass messageClass, const USBEventData& event)
{
    if (m_bReady == 0)
    {
        return;
    }
    const UCHAR* payload = event.payload();
    // A MIDI input payload is {port, count, bytes}. The count is clipped to the bytes present:
    // payloadLength 5 with payload[1] = 8 forwards 3 bytes. This runs whatever the message class.
    if (event.id == MESSAGE_MIDI_INPUT && payload != nullptr && event.payloadLength > 2)
    {
        ULONG count = std::min<ULONG>(payload[1], event.payloadLength - 2U);
        m_audioMidiDeviceClient.deliverMIDIInput(payload[0], payload + 2, count);
    }
    switch (messageClass)
    {
    case eMessageClass::Reply:
        // The first queued request whose context value equals the id, from any file object, is
        // taken out of the queue and filled.
        if (WDFREQUEST request = completePendingRequest(event.id, nullptr))
        {
            fillRequest(request, event, false);
        }
        // A reply nobody waits for is dropped.
        break;
    case eMessageClass::Event:
        m_openHandles.deliver(event);
        break;
    case eMessageClass::Ignored:
        break;
    }
}

namespace
{
// Takes out of the queue the first request of fileObject (any with nullptr) that matches. A
// request that leaves the queue while it is being looked at sends the walk back to the front.
template <class Match>
WDFREQUEST retrieveFirstRequest(WDFQUEUE queue, WDFFILEOBJECT fileObject, const Match& matches)
{
    WDFREQUEST previous = nullptr;
    for (;;)
    {
        WDFREQUEST found = nullptr;
        NTSTATUS status = WdfIoQueueFindRequest(queue, previous, fileObject, nullptr, &found);
        if (previous != nullptr)
        {
            WdfObjectDereference(previous);
            previous = nullptr;
        }
        // previous has left the queue since it was found. Its reference is already released, so
        // the search restarts from the front.
        if (status == STATUS_NOT_FOUND)
        {
            continue;
        }
        // Any other failure, including reaching the end of the queue, ends the walk with no
        // request.
        if (!NT_SUCCESS(status) || found == nullptr)
        {
            return nullptr;
        }
        if (matches(found))
        {
            WDFREQUEST taken = nullptr;
            // found may have left the queue between the find and the retrieve; STATUS_NOT_FOUND
            // then restarts the walk.
            status = WdfIoQueueRetrieveFoundRequest(queue, found, &taken);
            WdfObjectDereference(found);
            if (status == STATUS_NOT_FOUND)
            {
                continue;
            }
            return NT_SUCCESS(status) ? taken : nullptr;
        }
        // The reference on found is kept as the starting point of the next search and released
        // right after it.
        previous = found;
    }
}
} // namespace

// This only takes the request out of the queue; filling and completing it is up to the caller.
WDFREQUEST USBDevice::completePendingRequest(UCHAR id, WDFFILEOBJECT fileObject)
{
    return retrieveFirstRequest(m_hRequestsQueue, fileObject,
                                [id](WDFREQUEST request)
                                {
                                    RequestContext* context = getRequestContext(request);
                                    return context != nullptr && context->value == id;
                                });
}

// True only when this exact request was still queued for fileObject and has now been removed.
bool USBDevice::takeBackRequest(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    return request != nullptr && retrieveFirstRequest(m_hRequestsQueue, fileObject,
                                                      [request](WDFREQUEST found)
                                                      { return found == request; }) == request;
}

} // namespace Vemba
