// The isochronous cycle: in requests queued back to back with explicit start frames, and one out
// request built from every completed in request, so the device's in stream paces the output.
#include "USBAudioDevice.h"

#include "Diagnostics.h"
#include "OutPacketLayout.h"

#include <qorx4/USBAudioFormat.h>

namespace
{
// One second, relative, in 100 ns units.
constexpr LONGLONG ISOC_SEND_TIMEOUT = -10000000;
} // namespace

bool USBAudioDevice::sendIsocRequest(IsocUSBRequestQueue& queue, ULONG slot)
{
    // The request goes out with a one-second timeout; a false return means the send itself failed,
    // and otherwise the result arrives through the queue's completion handler.
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, ISOC_SEND_TIMEOUT);
    return WdfRequestSend(queue.slot(slot).request, WdfUsbTargetPipeGetIoTarget(queue.pipe()),
                          &options) != FALSE;
}

void USBAudioDevice::dispatchReceived(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params,
                                      void* owner)
{
    // The static dispatchers turn the owner pointer, registered through setHandler in
    // initUSBAudioStreaming, back into the device.
    static_cast<USBAudioDevice*>(owner)->onUSBAudioReceived(slot, params);
}

void USBAudioDevice::dispatchSent(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params, void* owner)
{
    static_cast<USBAudioDevice*>(owner)->onUSBAudioSent(slot, params);
}

void USBAudioDevice::dispatchFeedback(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params,
                                      void* owner)
{
    static_cast<USBAudioDevice*>(owner)->onUSBAudioFeedback(slot, params);
}

void USBAudioDevice::queueUSBAudioReadRequests(ULONG count)
{
    // No in request is queued while in panic or outside the starting and running states.
    if (!m_state.isStartingOrRunning() || m_state.inPanic())
    {
        return;
    }
    IsocUSBRequestQueue& queue = audioIn.m_queue;
    const ULONG usbBufferMs = m_bufferConfig.usbBufferMs;
    for (ULONG i = 0; i < count; ++i)
    {
        const ULONG slot = queue.takeSlot();
        // takeSlot hands out slots in rotation; if the next slot is still in flight, the ring is
        // exhausted, and the engine panics without sending anything.
        if (queue.slot(slot).inFlight != 0)
        {
            reportDiagnostic("USBAudioDevice::queueUSBAudioReadRequests: out of input requests\n");
            m_counters.countInputError();
            enterPanic();
            return;
        }
        queue.slot(slot).inFlight = 1;
        URB_ISOCH_TRANSFER& urb = queue.urb(slot);
        // The exchange-add returns the old value, so requests get start frames back to back: next
        // 1000 and usbBufferMs 3 give 1000, 1003, 1006 and leave 1009 for the next one.
        urb.StartFrame = InterlockedExchangeAdd(
            reinterpret_cast<volatile LONG*>(&m_nNextInStartFrame), static_cast<LONG>(usbBufferMs));
        urb.ErrorCount = 0;
        if (!sendIsocRequest(queue, slot))
        {
            reportDiagnostic(
                "USBAudioDevice::queueUSBAudioReadRequests: error sending input request\n");
            m_counters.countInputError();
            // Returning the slot and counting it as completed lets allCompleted become true, which
            // panic recovery waits for.
            panicReturningRequest(queue, slot);
            return;
        }
    }
}

void USBAudioDevice::onUSBAudioReceived(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params)
{
    IsocUSBRequestQueue& queue = audioIn.m_queue;
    // In panic or when stopped, completions are only recycled and counted; no request is issued to
    // replace them.
    if (m_state.inPanic() || !m_state.isStartingOrRunning())
    {
        queue.reuseRequest(slot);
        queue.countCompleted();
        return;
    }
    const URB_ISOCH_TRANSFER& urb = queue.urb(slot);
    if (!NT_SUCCESS(params->IoStatus.Status))
    {
        // A first request that came too late for its start frame is no error of the stream.
        const bool lateFirst = __atomic_load_n(&m_nInCompletions, __ATOMIC_SEQ_CST) == 0 &&
                               urb.Hdr.Status == USBD_STATUS_BAD_START_FRAME;
        if (!lateFirst)
        {
            m_counters.countInputError();
        }
        panicReturningRequest(queue, slot);
        return;
    }
    // The completion is counted before the pending check, so the settling threshold in
    // queueUSBAudioWriteRequestFor advances even on the paths below.
    InterlockedIncrement(&m_nInCompletions);
    // A completion arriving when the queue shows nothing pending is recycled without calling
    // countCompleted.
    if (queue.allCompleted())
    {
        reportDiagnostic("USBAudioDevice::onUSBAudioReceived:  no request pending????\n");
        queue.reuseRequest(slot);
        return;
    }
    // The queue lock serialises building the out request and reissuing the in request across
    // completions that overlap.
    WdfSpinLockAcquire(m_hQueueLock);
    // A URB-level error counts an input error but sends no out request for this data; the slot is
    // still recycled and a new in request issued.
    if (USBD_ERROR(urb.Hdr.Status))
    {
        m_counters.countInputError();
    }
    else if (urb.TransferBufferLength != 0 && !queueUSBAudioWriteRequestFor(slot))
    {
        panicReturningRequest(queue, slot);
        WdfSpinLockRelease(m_hQueueLock);
        return;
    }
    // Completions are expected in slot order; with 4 slots and 9 completed, slot 1 is expected,
    // and a mismatch is only counted.
    if (slot != queue.completed() % queue.slotCount())
    {
        m_counters.countInputError(); // completed out of order
    }
    queue.reuseRequest(slot);
    queue.countCompleted();
    // One new in request per completion keeps the number under way constant.
    queueUSBAudioReadRequests(1);
    WdfSpinLockRelease(m_hQueueLock);
}

bool USBAudioDevice::queueUSBAudioWriteRequestFor(ULONG inSlot)
{
    if (!m_state.isStartingOrRunning() || m_state.inPanic())
    {
        // Returning true when stopped or in panic keeps the caller from treating a stopping engine
        // as a send failure.
        return true;
    }
    IsocUSBRequestQueue& in = audioIn.m_queue;
    IsocUSBRequestQueue& out = audioOut.m_queue;
    const ULONG slot = out.takeSlot();
    if (out.slot(slot).inFlight != 0)
    {
        reportDiagnostic("USBAudioDevice::queueUSBAudioWriteRequestFor: out of output requests\n");
        m_counters.countOutputError();
        enterPanic();
        return false;
    }
    out.slot(slot).inFlight = 1;
    const URB_ISOCH_TRANSFER& inUrb = in.urb(inSlot);
    const ULONG outputs = m_streamFormat.outputs;
    out.formatRequestWithLayout(slot, inUrb, outputs, outputs);
    URB_ISOCH_TRANSFER& outUrb = out.urb(slot);
    // The out request plays a fixed distance after its in request: in at 1000 with usbBufferMs 3
    // goes out at 1003 plus ISOC_OUT_FRAME_LEAD.
    outUrb.StartFrame = inUrb.StartFrame + m_bufferConfig.usbBufferMs + ISOC_OUT_FRAME_LEAD;
    outUrb.ErrorCount = 0;

    // The out request carries as many frames as the in request delivered bytes, spread over
    // its packets; what does not fit the packets or the slot is capped and counted.
    const ULONG format = m_streamFormat.format;
    // Example: a 3-byte sample with 8 outputs gives 24 bytes per frame, the unit the in length is
    // converted with.
    const ULONG frameBytes = USBAudioFormat::bytesPerSample(format) * outputs;
    const tOutPacketLayout layout =
        layoutOutPackets(outUrb.IsoPacket, outUrb.NumberOfPackets, inUrb.TransferBufferLength,
                         frameBytes, out.packetSize(), out.bytesPerRequest());
    if (layout.capped)
    {
        m_counters.countOutputError();
    }
    outUrb.TransferBufferLength = layout.transferLength;

    const USBAudioFormat::tIsocRequest outView = out.codecView(slot);
    // Until more than ISOC_SETTLING_REQUESTS in requests have completed, clients are not processed
    // and the out request carries silence.
    if (__atomic_load_n(&m_nInCompletions, __ATOMIC_SEQ_CST) > ISOC_SETTLING_REQUESTS &&
        m_state.isStartingOrRunning())
    {
        const USBAudioFormat::tIsocRequest inView = in.codecView(inSlot);
        // On a decode failure the out slot is given back here; the false return makes
        // onUSBAudioReceived panic through the in slot.
        if (!processClients(outView, layout.frames, &inView))
        {
            reportDiagnostic("USBAudioDevice::queueUSBAudioWriteRequestFor: input data streaming "
                             "error --> panic\n");
            m_counters.countStreamError();
            out.reuseRequest(slot);
            out.countCompleted();
            return false;
        }
    }
    else
    {
        USBAudioFormat::fillSilence(format, outputs, outView);
    }
    if (!sendIsocRequest(out, slot))
    {
        reportDiagnostic(
            "USBAudioDevice::queueUSBAudioWriteRequestFor: error sending output request\n");
        m_counters.countOutputError();
        panicReturningRequest(out, slot);
        return false;
    }
    return true;
}

void USBAudioDevice::onUSBAudioSent(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params)
{
    IsocUSBRequestQueue& queue = audioOut.m_queue;
    // Outside streaming or in panic, a completion is recycled without checking its status.
    if (m_state.isStartingOrRunning() && !m_state.inPanic())
    {
        if (!NT_SUCCESS(params->IoStatus.Status))
        {
            m_counters.countOutputError();
            panicReturningRequest(queue, slot);
            return;
        }
        InterlockedIncrement(&m_nOutCompletions);
        if (queue.allCompleted())
        {
            reportDiagnostic("USBAudioDevice::onUSBAudioSent:  no request pending????\n");
            queue.reuseRequest(slot);
            return;
        }
        if (USBD_ERROR(queue.urb(slot).Hdr.Status))
        {
            m_counters.countOutputError();
        }
    }
    queue.reuseRequest(slot);
    queue.countCompleted();
}

void USBAudioDevice::queueUSBAudioFeedbackRequests(ULONG count)
{
    // The feedback queue runs only when a feedback pipe exists, and like the in queue not in panic
    // or when stopped.
    if (!m_state.isStartingOrRunning() || m_state.inPanic() || !audioFB.exists())
    {
        return;
    }
    IsocUSBRequestQueue& queue = audioFB.m_queue;
    for (ULONG i = 0; i < count; ++i)
    {
        const ULONG slot = queue.takeSlot();
        if (queue.slot(slot).inFlight != 0)
        {
            reportDiagnostic(
                "USBAudioDevice::queueUSBAudioFeedbackRequests: out of input requests\n");
            m_counters.countInputError();
            enterPanic();
            return;
        }
        queue.slot(slot).inFlight = 1;
        URB_ISOCH_TRANSFER& urb = queue.urb(slot);
        // Feedback requests read the next in start frame without advancing it, each placed 16
        // frames after it plus its index in this batch.
        urb.StartFrame = __atomic_load_n(&m_nNextInStartFrame, __ATOMIC_SEQ_CST) + i + 16;
        urb.ErrorCount = 0;
        if (!sendIsocRequest(queue, slot))
        {
            reportDiagnostic(
                "USBAudioDevice::queueUSBAudioFeedbackRequests: error sending input request\n");
            m_counters.countInputError();
            panicReturningRequest(queue, slot);
            return;
        }
    }
}

void USBAudioDevice::onUSBAudioFeedback(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params)
{
    IsocUSBRequestQueue& queue = audioFB.m_queue;
    const NTSTATUS status = params->IoStatus.Status;
    // A cancelled request counts no error and starts no panic; it is recycled like any completion
    // outside streaming.
    if (m_state.inPanic() || !m_state.isStartingOrRunning() || status == STATUS_CANCELLED)
    {
        queue.reuseRequest(slot);
        queue.countCompleted();
        return;
    }
    if (!NT_SUCCESS(status))
    {
        m_counters.countInputError();
        panicReturningRequest(queue, slot);
        return;
    }
    InterlockedIncrement(&m_nFBCompletions);
    if (queue.allCompleted())
    {
        reportDiagnostic("USBAudioDevice::onUSBAudioFeedback:  no request pending????\n");
        queue.reuseRequest(slot);
        return;
    }
    const URB_ISOCH_TRANSFER& urb = queue.urb(slot);
    const UCHAR* data = queue.slot(slot).data;
    // The packet count is capped at the queue's packets per request before the descriptors are
    // walked.
    const ULONG packets = urb.NumberOfPackets <= queue.packetsPerRequest()
                              ? urb.NumberOfPackets
                              : queue.packetsPerRequest();
    for (ULONG i = 0; i < packets; ++i)
    {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
        // Only a successful 4-byte packet whose 4 bytes lie inside the request's buffer is read;
        // any other packet is skipped.
        if (USBD_SUCCESS(packet.Status) && packet.Length == 4 &&
            packet.Offset <= queue.bytesPerRequest() - 4)
        {
            ULONG value;
            std::memcpy(&value, data + packet.Offset, sizeof(value));
            // Each valid packet overwrites the last, so the final valid packet of a request leaves
            // its value in m_nFeedback.
            if (value != __atomic_load_n(&m_nFeedback, __ATOMIC_SEQ_CST))
            {
                InterlockedExchange(&m_nFeedback, value);
            }
        }
    }
    queue.reuseRequest(slot);
    queue.countCompleted();
    // One new feedback request per completion keeps the feedback queue running.
    queueUSBAudioFeedbackRequests(1);
}
