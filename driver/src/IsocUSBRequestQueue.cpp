/*
 * Manages a fixed set of slots for isochronous USB transfers on one pipe. Each slot owns a
 * framework request, a zeroed URB in memory parented to that request, and an MDL over its own
 * slice of one shared data buffer. init allocates and formats every slot, and the completion
 * routine attached at formatting hands a finished slot to the owner's handler or, when no handler
 * is set, reformats it. formatRequestWithLayout rebuilds a slot's packets from a model URB, and
 * codecView exposes a slot to the audio format code. resize rebuilds every slot with a new packet
 * count, and IsocPipe stops, resets and restarts the pipe itself.
 */
#include "IsocUSBRequestQueue.h"

#include "Diagnostics.h"
#include "PoolObject.h"

#include <cstring>

namespace
{
// Every packet of a fresh request reads as not yet done.
constexpr USBD_STATUS PACKET_NOT_DONE = static_cast<USBD_STATUS>(0xFFFFFFFFu);
} // namespace

bool IsocUSBRequestQueue::init(ULONG slots, ULONG packetSize, ULONG packets, WDFUSBDEVICE usbDevice,
                               WDFUSBPIPE pipe, ULONG transferFlags)
{
    // A non-zero slot count means the queue is already set up; release() zeroes it, which lets
    // resize call init again.
    if (m_nSlots != 0 || slots == 0 || packetSize == 0 || packets == 0 || usbDevice == nullptr ||
        pipe == nullptr)
    {
        return false;
    }
    // Products are taken in 64 bits: 192-byte packets times 8 give 1536 bytes per request, and 4
    // slots need 6144 bytes, which must fit a ULONG for the buffer and MDL sizes.
    const ULONGLONG bytesPerRequest = ULONGLONG{packetSize} * packets;
    const ULONGLONG urbSize = GET_ISO_URB_SIZE(packets);
    // The URB header counts its length in 16 bits.
    if (bytesPerRequest > 0xFFFFFFFFull / slots || urbSize > 0xFFFF)
    {
        return false;
    }
    m_nPacketSize = packetSize;
    m_nPackets = packets;
    m_nBytesPerRequest = static_cast<ULONG>(bytesPerRequest);
    m_nUrbSize = static_cast<ULONG>(urbSize);
    m_nTransferFlags = transferFlags;
    m_hPipe = pipe;
    m_hUsbDevice = usbDevice;
    m_nSubmitted = 0;
    m_nCompleted = 0;

    m_arrRequests = static_cast<tSlot*>(allocateDriverPool(sizeof(tSlot) * slots));
    if (m_arrRequests == nullptr)
    {
        reportDiagnostic("IsocUSBRequestQueue::init: failed to alloc m_arrRequests\n");
        return false;
    }
    // Set as soon as the array exists so that release() walks it on any later failure.
    m_nSlots = slots;
    // One contiguous buffer holds all slots; slot i's slice starts at i times the request size, so
    // with 1536 bytes slot 2 starts at 3072.
    m_pDataBuffer = static_cast<UCHAR*>(allocateDriverPool(size_t{m_nBytesPerRequest} * slots));
    if (m_pDataBuffer == nullptr)
    {
        reportDiagnostic("IsocUSBRequestQueue::init: failed to alloc m_pDataBuffer\n");
        release();
        return false;
    }
    for (ULONG i = 0; i < slots; ++i)
    {
        tSlot& s = m_arrRequests[i];
        s.data = m_pDataBuffer + size_t{i} * m_nBytesPerRequest;
        if (!createRequest(i, "IsocUSBRequestQueue::init"))
        {
            release();
            return false;
        }
        // The MDL covers exactly the slot's slice and is the only way the URB names its buffer.
        s.mdl = IoAllocateMdl(s.data, m_nBytesPerRequest, FALSE, FALSE, nullptr);
        if (s.mdl == nullptr)
        {
            reportDiagnostic("IsocUSBRequestQueue::init: ::IoAllocateMdl failed\n");
            release();
            return false;
        }
        MmBuildMdlForNonPagedPool(s.mdl);
        if (!formatRequest(i))
        {
            release();
            return false;
        }
    }
    return true;
}

bool IsocUSBRequestQueue::createRequest(ULONG index, const char* routine)
{
    tSlot& s = m_arrRequests[index];
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, IsocUSBRequestContext);
    // Parented to the USB device, so the request goes away with it at the latest; its context
    // names the queue and slot that onRequestCompleted checks.
    attributes.ParentObject = m_hUsbDevice;
    NTSTATUS status =
        WdfRequestCreate(&attributes, WdfUsbTargetDeviceGetIoTarget(m_hUsbDevice), &s.request);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("%s: ::WdfRequestCreate failed 0x%x\n", routine,
                         static_cast<unsigned>(status));
        s.request = nullptr;
        return false;
    }
    IsocUSBRequestContext* context = getIsocUSBRequestContext(s.request);
    context->pQueue = this;
    context->nSlot = index;
    WDF_OBJECT_ATTRIBUTES memoryAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&memoryAttributes);
    memoryAttributes.ParentObject = s.request;
    PVOID urb = nullptr;
    status = WdfMemoryCreate(&memoryAttributes, NonPagedPool, DRIVER_POOL_TAG, m_nUrbSize,
                             &s.urbMemory, &urb);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("%s: ::WdfMemoryCreate failed 0x%x\n", routine,
                         static_cast<unsigned>(status));
        WdfObjectDelete(s.request);
        s.request = nullptr;
        s.urbMemory = nullptr;
        return false;
    }
    std::memset(urb, 0, m_nUrbSize);
    s.urb = static_cast<PURB>(urb);
    return true;
}

NTSTATUS IsocUSBRequestQueue::formatPrepared(ULONG index)
{
    tSlot& s = m_arrRequests[index];
    // The completion routine is attached only when the URB was bound to the request, with this
    // queue as its context.
    NTSTATUS status = WdfUsbTargetPipeFormatRequestForUrb(m_hPipe, s.request, s.urbMemory, nullptr);
    if (NT_SUCCESS(status))
    {
        WdfRequestSetCompletionRoutine(s.request, onRequestCompleted, this);
    }
    return status;
}

bool IsocUSBRequestQueue::formatRequest(ULONG index)
{
    tSlot& s = m_arrRequests[index];
    URB_ISOCH_TRANSFER& iso = s.urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<uint16_t>(m_nUrbSize);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.Hdr.Status = USBD_STATUS_SUCCESS;
    iso.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(m_hPipe);
    iso.TransferFlags = m_nTransferFlags;
    iso.TransferBufferLength = m_nBytesPerRequest;
    iso.TransferBuffer = nullptr;
    iso.TransferBufferMDL = s.mdl;
    iso.UrbLink = nullptr;
    iso.NumberOfPackets = m_nPackets;
    for (ULONG i = 0; i < m_nPackets; ++i)
    {
        // Packets lie end to end: with 192-byte packets they start at 0, 192, 384 and so on.
        iso.IsoPacket[i].Offset = i * m_nPacketSize;
        iso.IsoPacket[i].Length = m_nPacketSize;
        // Each packet status starts as PACKET_NOT_DONE so a reader can tell which packets have not
        // been completed.
        iso.IsoPacket[i].Status = PACKET_NOT_DONE;
    }
    const NTSTATUS status = formatPrepared(index);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("IsocUSBRequestQueue::formatRequest: "
                         "::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n",
                         static_cast<unsigned>(status));
        return false;
    }
    s.inFlight = 0;
    return true;
}

bool IsocUSBRequestQueue::formatRequestWithLayout(ULONG index, const URB_ISOCH_TRANSFER& model,
                                                  ULONG scaleNum, ULONG scaleDen)
{
    tSlot& s = m_arrRequests[index];
    URB_ISOCH_TRANSFER& iso = s.urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<uint16_t>(m_nUrbSize);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.Hdr.Status = USBD_STATUS_SUCCESS;
    iso.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(m_hPipe);
    iso.TransferFlags = m_nTransferFlags;
    iso.TransferBuffer = nullptr;
    iso.TransferBufferMDL = s.mdl;
    iso.UrbLink = nullptr;
    iso.NumberOfPackets = m_nPackets;
    // Scaling applies only with a non-zero denominator that differs from the numerator; otherwise
    // model lengths are copied.
    const bool scaled = scaleDen != 0 && scaleDen != scaleNum;
    ULONG offset = 0;
    for (ULONG i = 0; i < m_nPackets; ++i)
    {
        ULONG length = i < model.NumberOfPackets ? model.IsoPacket[i].Length : 0;
        if (scaled)
        {
            // Rounds down to a multiple of the denominator first: length 200 with 3/4 gives 3 × 50
            // = 150, and with 4/3 gives 4 × 66 = 264.
            length = scaleNum * (length / scaleDen);
        }
        // Never past the slot's slice.
        if (length > m_nBytesPerRequest - offset)
        {
            // Offset never passes the slice: with 1536 bytes, offset 1500 and length 100, the
            // packet is cut to 36 and later ones get 0.
            length = m_nBytesPerRequest - offset;
        }
        iso.IsoPacket[i].Offset = offset;
        iso.IsoPacket[i].Length = length;
        iso.IsoPacket[i].Status = PACKET_NOT_DONE;
        offset += length;
    }
    // The transfer length is the sum of the packet lengths, not the slot's full size.
    iso.TransferBufferLength = offset;
    const NTSTATUS status = formatPrepared(index);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("IsocUSBRequestQueue::formatRequestWithLayout: "
                         "::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n",
                         static_cast<unsigned>(status));
        return false;
    }
    return true;
}

bool IsocUSBRequestQueue::reuseRequest(ULONG index)
{
    tSlot& s = m_arrRequests[index];
    WDF_REQUEST_REUSE_PARAMS params;
    WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // When the request cannot be reused it is replaced; deleting it also frees its URB memory, so
    // all three handles are cleared before a new request is made.
    if (!NT_SUCCESS(WdfRequestReuse(s.request, &params)))
    {
        WdfObjectDelete(s.request);
        s.request = nullptr;
        s.urbMemory = nullptr;
        s.urb = nullptr;
        if (!createRequest(index, "IsocUSBRequestQueue::reuseRequest"))
        {
            return false;
        }
    }
    return formatRequest(index);
}

bool IsocUSBRequestQueue::anyInFlight() const
{
    for (ULONG i = 0; i < m_nSlots; ++i)
    {
        if (m_arrRequests[i].inFlight != 0)
        {
            return true;
        }
    }
    return false;
}

USBAudioFormat::tIsocRequest IsocUSBRequestQueue::codecView(ULONG index)
{
    // These checks let the URB's packet array be read in place as the codec's packet type.
    static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == sizeof(USBAudioFormat::tIsocPacket));
    static_assert(offsetof(USBD_ISO_PACKET_DESCRIPTOR, Length) ==
                  offsetof(USBAudioFormat::tIsocPacket, length));
    static_assert(offsetof(USBD_ISO_PACKET_DESCRIPTOR, Status) ==
                  offsetof(USBAudioFormat::tIsocPacket, status));
    const URB_ISOCH_TRANSFER& iso = urb(index);
    USBAudioFormat::tIsocRequest view{};
    view.buffer = m_arrRequests[index].data;
    view.bufferSize = m_nBytesPerRequest;
    view.transferLength = iso.TransferBufferLength;
    view.startFrame = iso.StartFrame;
    // A count above the number of packets the URB was sized for is clipped to that number.
    view.packetCount = iso.NumberOfPackets <= m_nPackets ? iso.NumberOfPackets : m_nPackets;
    view.packets = reinterpret_cast<const USBAudioFormat::tIsocPacket*>(iso.IsoPacket);
    return view;
}

VOID IsocUSBRequestQueue::onRequestCompleted(WDFREQUEST request, WDFIOTARGET target,
                                             PWDF_REQUEST_COMPLETION_PARAMS params,
                                             WDFCONTEXT context)
{
    IsocUSBRequestContext* requestContext = getIsocUSBRequestContext(request);
    IsocUSBRequestQueue* queue = static_cast<IsocUSBRequestQueue*>(context);
    // The context set in createRequest and the one given at formatting must name the same queue.
    if (requestContext == nullptr || queue == nullptr || requestContext->pQueue != queue)
    {
        return;
    }
    const ULONG index = requestContext->nSlot;
    // The slot must still hold this very request, so a completion for a request the slot no longer
    // holds changes nothing.
    if (index >= queue->m_nSlots || queue->m_arrRequests[index].request != request)
    {
        return;
    }
    // The handler receives the slot index, completion parameters and owner pointer; without a
    // handler the slot is only reformatted and is not sent again here.
    if (queue->m_pfnHandler != nullptr)
    {
        queue->m_pfnHandler(index, params, queue->m_pOwner);
    }
    else
    {
        queue->reuseRequest(index);
    }
}

void IsocUSBRequestQueue::release()
{
    if (m_arrRequests != nullptr)
    {
        for (ULONG i = 0; i < m_nSlots; ++i)
        {
            tSlot& s = m_arrRequests[i];
            // Each MDL is freed and each request deleted, its URB memory with it; the slot array
            // and data buffer are freed afterwards.
            if (s.mdl != nullptr)
            {
                IoFreeMdl(s.mdl);
            }
            if (s.request != nullptr)
            {
                WdfObjectDelete(s.request);
            }
        }
        freeDriverPool(m_arrRequests);
        m_arrRequests = nullptr;
    }
    if (m_pDataBuffer != nullptr)
    {
        freeDriverPool(m_pDataBuffer);
        m_pDataBuffer = nullptr;
    }
    m_nSlots = 0;
}

bool IsocUSBRequestQueue::resize(ULONG packets)
{
    if (packets == 0)
    {
        return false;
    }
    if (packets == m_nPackets && m_nSlots != 0)
    {
        return true;
    }
    // The slot count is taken before release() zeroes it, while packet size, device, pipe and
    // flags survive release() and are passed back; on a queue never set up the count is 0 and init
    // refuses.
    const ULONG slots = m_nSlots;
    release();
    return init(slots, m_nPacketSize, packets, m_hUsbDevice, m_hPipe, m_nTransferFlags);
}

void IsocUSBRequestQueue::reset()
{
    InterlockedExchange(&m_nSubmitted, 0u);
    InterlockedExchange(&m_nCompleted, 0u);
}

void IsocUSBRequestQueue::clearIfIdle()
{
    if (!anyInFlight())
    {
        reset();
    }
}

NTSTATUS IsocPipe::restartPipe()
{
    if (m_hPipe == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    WDFIOTARGET target = WdfUsbTargetPipeGetIoTarget(m_hPipe);
    // Stopping with WdfIoTargetCancelSentIo cancels requests already sent and waits for them to
    // complete, so the reset runs with no transfer outstanding.
    WdfIoTargetStop(target, WdfIoTargetCancelSentIo);
    NTSTATUS status = WdfUsbTargetPipeResetSynchronously(m_hPipe, WDF_NO_HANDLE, nullptr);
    NTSTATUS startStatus = WdfIoTargetStart(target);
    // The target is started again even after a failed reset; a reset failure takes precedence,
    // otherwise the start status is returned.
    return NT_SUCCESS(status) ? startStatus : status;
}

void IsocPipe::resetPipe()
{
    // Unlike restartPipe, this leaves the target stopped and drops the reset status, so the pipe
    // must be started again before it can carry requests.
    if (m_hPipe != nullptr)
    {
        WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(m_hPipe), WdfIoTargetCancelSentIo);
        WdfUsbTargetPipeResetSynchronously(m_hPipe, WDF_NO_HANDLE, nullptr);
    }
}
