// MIDI to the device: single messages from the control interface and the child driver's MIDI
// output, cut into messages the device takes.
#include "vemba/USBDevice.h"

#include "Diagnostics.h"
#include "vemba/MessageIds.h"

#include <algorithm>
#include <cstring>

namespace Vemba
{

NTSTATUS USBDevice::sendMIDIMessage(const UCHAR* message, ULONG length)
{
    if (m_hControlOut == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (InterlockedIncrement(&m_nPendingMIDIWrites) < MAX_PENDING_MIDI_WRITES)
    {
        NTSTATUS status =
            writePipeAsync(m_hControlOut, message, length, onMIDIWriteCompleted, this);
        if (!NT_SUCCESS(status))
        {
            // Nothing was sent: no completion will give the count back.
            InterlockedDecrement(&m_nPendingMIDIWrites);
        }
        return status;
    }
    // Too many writes under way: this one waits for the device.
    NTSTATUS status = writeSynchronously(m_hControlOut, message, length);
    InterlockedDecrement(&m_nPendingMIDIWrites);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::sendMIDIMessage: UsbTargetPipeWriteSynchronously() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    return status;
}

VOID USBDevice::onMIDIWriteCompleted(WDFREQUEST request, WDFIOTARGET,
                                     PWDF_REQUEST_COMPLETION_PARAMS, WDFCONTEXT context)
{
    auto* device = static_cast<USBDevice*>(context);
    InterlockedDecrement(&device->m_nPendingMIDIWrites);
    WdfObjectDelete(request);
}

void USBDevice::sendMIDIFromChild(ULONG port, const UCHAR* data, ULONG length)
{
    if (m_bReady == 0)
    {
        return;
    }
    const ULONG devicePort = port + m_nMIDIPortOffset;
    const bool toDevice = devicePort < m_deviceFeatures.midiOutputPorts();
    const bool toHandles = m_openHandles.hasOpenHandles();
    if (!toDevice && !toHandles)
    {
        return;
    }
    UCHAR message[3 + MAX_MIDI_CHUNK];
    for (ULONG offset = 0; offset < length; offset += MAX_MIDI_CHUNK)
    {
        const ULONG count = std::min(MAX_MIDI_CHUNK, length - offset);
        message[0] = MESSAGE_MIDI_OUTPUT;
        message[1] = static_cast<UCHAR>(devicePort);
        message[2] = static_cast<UCHAR>(count);
        std::memcpy(message + 3, data + offset, count);
        if (toDevice)
        {
            sendMIDIMessage(message, count + 3);
        }
        if (toHandles)
        {
            // The handles see what went out, as an event 7 with payload {port, n, bytes}.
            ULONGLONG now = KeQueryPerformanceCounter(nullptr).QuadPart;
            USBEventData event = USBEventData::describe(MESSAGE_MIDI_OUTPUT, message + 1,
                                                        static_cast<USHORT>(count + 2), now, 0);
            m_openHandles.deliver(event);
        }
    }
}

} // namespace Vemba
