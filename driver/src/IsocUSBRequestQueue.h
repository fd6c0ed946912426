// A ring of pre-built isochronous requests of one pipe: every request, URB, MDL and data slice
// exists before streaming starts and is reused, so the cycle allocates nothing.
#pragma once

#include <km/Wdf.h>
#include <km/wdf/Usb.h>

#include <qorx4/USBAudioFormat.h>

class IsocUSBRequestQueue;

// The owner's completion handler for one slot of the queue.
using IsocCompletionHandler = void (*)(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params,
                                       void* owner);

// Context of every request of a queue.
struct IsocUSBRequestContext
{
    IsocUSBRequestQueue* pQueue;
    ULONG nSlot;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(IsocUSBRequestContext, getIsocUSBRequestContext)

class IsocUSBRequestQueue
{
public:
    struct tSlot
    {
        WDFREQUEST request;
        WDFMEMORY urbMemory;
        PURB urb;
        PMDL mdl;
        UCHAR* data; // this slot's slice of the data buffer
        volatile UCHAR inFlight;
    };

    IsocUSBRequestQueue() = default;
    ~IsocUSBRequestQueue() { release(); }
    IsocUSBRequestQueue(const IsocUSBRequestQueue&) = delete;
    IsocUSBRequestQueue& operator=(const IsocUSBRequestQueue&) = delete;

    void setHandler(IsocCompletionHandler handler, void* owner)
    {
        m_pfnHandler = handler;
        m_pOwner = owner;
    }

    // False when already initialised, for a zero or null argument, or when anything cannot be
    // had (everything built so far is released).
    bool init(ULONG slots, ULONG packetSize, ULONG packets, WDFUSBDEVICE usbDevice, WDFUSBPIPE pipe,
              ULONG transferFlags);
    // Writes the slot's URB with uniform packets and the whole slice, formats the request for
    // the pipe and clears the in-flight flag.
    bool formatRequest(ULONG slot);
    // As formatRequest, with packet i as long as packet i of model (0 beyond its packets),
    // scaled to scaleNum x (length div scaleDen) when the scale is not 1:1; the transfer length
    // is the sum. The in-flight flag is left alone.
    bool formatRequestWithLayout(ULONG slot, const URB_ISOCH_TRANSFER& model, ULONG scaleNum,
                                 ULONG scaleDen);
    // Makes a completed request ready again; when reuse fails the request is made anew, and on
    // failure the slot stays in flight.
    bool reuseRequest(ULONG slot);
    void release();
    bool resize(ULONG packets);
    void reset();
    void clearIfIdle();

    // Takes the next slot in ring order (submitted + 1) and returns its index.
    ULONG takeSlot() { return (InterlockedIncrement(&m_nSubmitted) - 1) % m_nSlots; }
    void countCompleted() { InterlockedIncrement(&m_nCompleted); }
    bool allCompleted() const { return submitted() == completed(); }
    bool anyInFlight() const;

    ULONG slotCount() const { return m_nSlots; }
    ULONG packetSize() const { return m_nPacketSize; }
    ULONG packetsPerRequest() const { return m_nPackets; }
    ULONG bytesPerRequest() const { return m_nBytesPerRequest; }
    ULONG submitted() const { return __atomic_load_n(&m_nSubmitted, __ATOMIC_SEQ_CST); }
    ULONG completed() const { return __atomic_load_n(&m_nCompleted, __ATOMIC_SEQ_CST); }
    WDFUSBPIPE pipe() const { return m_hPipe; }
    tSlot& slot(ULONG index) { return m_arrRequests[index]; }
    URB_ISOCH_TRANSFER& urb(ULONG index)
    {
        return m_arrRequests[index].urb->UrbIsochronousTransfer;
    }
    // The slot's request as the codecs see it.
    USBAudioFormat::tIsocRequest codecView(ULONG index);

    static EVT_WDF_REQUEST_COMPLETION_ROUTINE onRequestCompleted;

private:
    // routine names the caller in the failure messages.
    bool createRequest(ULONG slot, const char* routine);
    NTSTATUS formatPrepared(ULONG slot);

    ULONG m_nSlots = 0;
    ULONG m_nPacketSize = 0;
    ULONG m_nPackets = 0;
    ULONG m_nBytesPerRequest = 0;
    ULONG m_nUrbSize = 0;
    ULONG m_nTransferFlags = 0;
    volatile ULONG m_nSubmitted = 0;
    volatile ULONG m_nCompleted = 0;
    WDFUSBPIPE m_hPipe = nullptr;
    WDFUSBDEVICE m_hUsbDevice = nullptr;
    UCHAR* m_pDataBuffer = nullptr;
    tSlot* m_arrRequests = nullptr;
    IsocCompletionHandler m_pfnHandler = nullptr;
    void* m_pOwner = nullptr;
};

// A pipe of the engine with its request ring.
class IsocPipe
{
public:
    bool exists() const { return m_hPipe != nullptr; }
    // Stops the pipe's target (cancelling what was sent), resets the pipe and starts the target
    // again; the first failure, STATUS_INVALID_HANDLE without a pipe.
    NTSTATUS restartPipe();
    // Stops the pipe's target (cancelling what was sent) and resets the pipe.
    void resetPipe();

    WDFUSBPIPE m_hPipe = nullptr;
    IsocUSBRequestQueue m_queue;
};
