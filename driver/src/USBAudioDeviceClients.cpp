// Clients of the engine: registration with the two events, the shared buffer's mapping and
// unmapping, removal, the kernel-streaming client, reset reasons and their notification.
#include "USBAudioDevice.h"

#include "Diagnostics.h"
#include "ResetReason.h"

#include <qorx4/SharedBuffer.h>

#include <cstring>

namespace
{

// The file object of a client's request and the record of its input, read at the caller's width
// with read. Without either the request is completed with STATUS_INVALID_PARAMETER and false
// returned.
template <class RECORD>
bool retrieveClientRecord(WDFREQUEST request, size_t inputLength,
                          bool (*read)(const void*, size_t, bool, RECORD&),
                          WDFFILEOBJECT& fileObject, RECORD& record)
{
    fileObject = WdfRequestGetFileObject(request);
    PVOID input = nullptr;
    // The checks short-circuit: a request without a file object or with empty input fails before
    // the buffer is retrieved, and read gets the 32-bit flag so that a record from a 32-bit
    // process is read at its own width.
    if (fileObject == nullptr || inputLength == 0 ||
        !NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr)) ||
        !read(input, inputLength, WdfRequestIsFrom32BitProcess(request) != FALSE, record))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

// delete of a null pointer does nothing, which registerKSClient relies on when it is asked to
// remove a kernel-streaming client that does not exist.
void USBAudioDevice::freeClient(KSClient* client)
{
    // The destructor unmaps the buffer, releases both events and both rings.
    delete client;
}

void USBAudioDevice::releaseAllClients(bool lockList)
{
    KSClient* chain;
    // The chain is detached under the spin lock but freed after it is released, because freeClient
    // must run at PASSIVE_LEVEL and the spin lock raises the level.
    if (lockList)
    {
        ClientListLock lock(m_clients);
        chain = m_clients.detachAll();
    }
    else
    {
        chain = m_clients.detachAll();
    }
    while (chain != nullptr)
    {
        KSClient* next = chain->m_pNext;
        freeClient(chain);
        chain = next;
    }
}

void USBAudioDevice::ioctlRegisterClient(WDFREQUEST request, size_t inputLength)
{
    WDFFILEOBJECT fileObject = nullptr;
    tClientEvents events{};
    if (retrieveClientRecord(request, inputLength, readClientEvents, fileObject, events))
    {
        // registerClient returns, and its passive-lock guard is gone, before the request
        // completes.
        WdfRequestComplete(request, registerClient(fileObject, events));
    }
}

NTSTATUS USBAudioDevice::registerClient(WDFFILEOBJECT fileObject, const tClientEvents& events)
{
    PassiveLockGuard serialise(m_passiveLock);
    bool registered;
    {
        ClientListLock lock(m_clients);
        // A second registration on the same handle fails with STATUS_INVALID_DEVICE_STATE; the
        // passive lock held from the lookup to the append keeps another register on that handle
        // from slipping in between.
        registered = m_clients.findSharedBufferClient(fileObject) != nullptr;
    }
    if (registered)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    KSClient* client = new KSClient(CLIENT_KIND_SHARED_BUFFER, fileObject);
    if (client == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // If either event cannot be attached, freeClient releases whichever one was attached along
    // with the record.
    NTSTATUS status =
        client->m_notificationEvent.attach(reinterpret_cast<HANDLE>(events.notificationEvent));
    if (NT_SUCCESS(status))
    {
        status = client->m_periodEvent.attach(reinterpret_cast<HANDLE>(events.periodEvent));
    }
    if (!NT_SUCCESS(status))
    {
        freeClient(client);
        return status;
    }
    {
        ClientListLock lock(m_clients);
        m_clients.append(client);
    }
    // Streaming is not started here; mapBuffer starts it once this client has a buffer mapped.
    return STATUS_SUCCESS;
}

void USBAudioDevice::ioctlUnregisterClient(WDFREQUEST request)
{
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (fileObject == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // Unregistering a handle with no client still succeeds, since removeClient just returns.
    removeClient(fileObject);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::removeClient(WDFFILEOBJECT fileObject)
{
    PassiveLockGuard serialise(m_passiveLock);
    KSClient* client;
    bool wasActive;
    ULONG registered;
    {
        ClientListLock lock(m_clients);
        client = m_clients.findSharedBufferClient(fileObject);
        if (client == nullptr)
        {
            return;
        }
        // Captured before the unlink: streaming stops only when the last registered client goes
        // and it was active. Example: with two registered, removing one leaves a count of 1 and
        // streaming runs on.
        wasActive = client->m_bActive;
        client->detachSharedBuffer();
        m_clients.unlink(client);
        registered = m_clients.registeredCount();
    }
    if (registered == 0 && wasActive && m_state.isStartingOrRunning())
    {
        stopAudioStreaming(false);
    }
    // Freed after the list lock is dropped, at passive level, as freeClient requires.
    freeClient(client);
}

void USBAudioDevice::ioctlGetResetReason(WDFREQUEST request)
{
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (fileObject == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    PVOID output = nullptr;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    ULONG reason = RESET_REASON_NONE;
    {
        ClientListLock lock(m_clients);
        if (KSClient* client = m_clients.findSharedBufferClient(fileObject))
        {
            // A handle without a client gets RESET_REASON_NONE, and the request still succeeds
            // with four bytes.
            reason = takeResetReason(&client->m_nResetReason);
        }
    }
    std::memcpy(output, &reason, sizeof(reason));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(reason));
}

void USBAudioDevice::ioctlMapBuffer(WDFREQUEST request, size_t inputLength)
{
    WDFFILEOBJECT fileObject = nullptr;
    tBufferMapping mapping{};
    if (retrieveClientRecord(request, inputLength, readBufferMapping, fileObject, mapping))
    {
        WdfRequestComplete(request, mapBuffer(fileObject, mapping));
    }
}

NTSTATUS USBAudioDevice::mapBuffer(WDFFILEOBJECT fileObject, const tBufferMapping& mapping)
{
    PassiveLockGuard serialise(m_passiveLock);
    // Read under the passive lock, which also serialises rate and configuration changes, so these
    // stay fixed for the whole mapping.
    const ULONG frames = m_bufferConfig.frames;
    const ULONG inputs = m_streamFormat.inputs;
    const ULONG outputs = m_streamFormat.outputs;
    const ULONGLONG expectedSize = sharedBufferSize(inputs, outputs, frames);
    // The size must equal exactly what the current channel counts and frames give; a mapping built
    // for an older configuration is refused here. The check comes before the lookup, so a wrong
    // size on an unregistered handle also yields STATUS_INVALID_PARAMETER.
    if (mapping.size != expectedSize)
    {
        return STATUS_INVALID_PARAMETER;
    }
    KSClient* client;
    {
        ClientListLock lock(m_clients);
        client = m_clients.findSharedBufferClient(fileObject);
        if (client != nullptr)
        {
            m_clients.deactivate(client);
            client->detachSharedBuffer();
        }
    }
    if (client == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The record is inactive and has no buffer now: the output step leaves it alone, so it can
    // be remapped and its rings resized outside the list lock.
    NTSTATUS status = client->m_bufferMapping.map(reinterpret_cast<PVOID>(mapping.address),
                                                  mapping.size, IoModifyAccess);
    if (!NT_SUCCESS(status))
    {
        // Every mapping failure is reported as STATUS_INVALID_PARAMETER, whatever status map
        // returned.
        return STATUS_INVALID_PARAMETER;
    }
    // The geometry is checked once, here, and copied: later steps read only the masks and the
    // two period counters from memory the client can rewrite at any time.
    tSharedBufferGeometry geometry{};
    if (!checkSharedBuffer(client->m_bufferMapping.getMappedAddress(), mapping.size, frames, inputs,
                           outputs, geometry))
    {
        return STATUS_INVALID_PARAMETER;
    }
    // Both rings hold the 4 ms lead plus whole periods. Example: if framesOfMilliseconds gives 192
    // and frames is 256, the in ring holds 192 + 512 = 704 frames and the out ring 192 + 1024 =
    // 1216.
    const ULONG lead = framesOfMilliseconds(m_streamFormat.sampleRate, 4);
    if (!client->inBuffer.init(outputs, lead + 2 * frames) ||
        !client->outBuffer.init(outputs, lead + 4 * frames))
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    client->m_sharedBuffer =
        SharedClientBuffer(client->m_bufferMapping.getMappedAddress(), geometry);
    // prepareClient runs before activate, so the output step first sees the client with its slot,
    // period count and rings already reset.
    prepareClient(client);
    {
        ClientListLock lock(m_clients);
        m_clients.activate(client);
    }
    // A start is attempted only from idle; a word at starting, running or stopping is left as it
    // is.
    if (m_state.word() == STREAMING_IDLE)
    {
        startAudioStreaming(0);
    }
    return STATUS_SUCCESS;
}

void USBAudioDevice::ioctlUnmapBuffer(WDFREQUEST request)
{
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (fileObject == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    unmapBuffer(fileObject);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::unmapBuffer(WDFFILEOBJECT fileObject)
{
    PassiveLockGuard serialise(m_passiveLock);
    KSClient* client;
    {
        ClientListLock lock(m_clients);
        client = m_clients.findSharedBufferClient(fileObject);
        if (client != nullptr)
        {
            m_clients.deactivate(client);
            client->detachSharedBuffer();
        }
    }
    if (client != nullptr)
    {
        // The mapping is released outside the spin lock, at passive level.
        client->releaseMapping();
    }
    // activeCount is read without the list lock; every activate and deactivate in this file runs
    // under the passive lock held here.
    if (m_clients.activeCount() == 0 && m_state.isStartingOrRunning())
    {
        stopAudioStreaming(false);
    }
}

void USBAudioDevice::prepareClient(KSClient* client)
{
    const ULONG rate = m_streamFormat.sampleRate;
    if (client->isSharedBuffer())
    {
        // Example: with 256 frames per period, m_nFramesDone starts at 255 and the next slot at 1;
        // the period count is written only when a buffer is mapped.
        client->m_nNextSlot = 1;
        client->m_nFramesDone = client->m_sharedBuffer.geometry().frames - 1;
        if (client->m_sharedBuffer.isMapped())
        {
            client->m_sharedBuffer.setPeriods(1);
        }
    }
    // The in ring's lead is (rate + 500) / 8000 in integer arithmetic, e.g. 6 frames at 48000 and
    // 5 at 44100.
    client->outBuffer.clear(framesOfMilliseconds(rate, OUT_RING_LEAD_MS));
    client->inBuffer.clear((rate + 500) / 8000);
}

void USBAudioDevice::notifyClients(ULONG reason)
{
    bool kernelStreamingActive = false;
    {
        // The events are signalled under the lock: a client removed meanwhile cannot have its
        // events released under the signal. Every shared-buffer client learns of the reset.
        ClientListLock lock(m_clients);
        for (KSClient* client = m_clients.first(); client != nullptr; client = client->m_pNext)
        {
            if (client->isSharedBuffer())
            {
                postResetReason(&client->m_nResetReason, reason);
                if (PKEVENT event = client->m_notificationEvent.getEvent())
                {
                    // Wait must be FALSE here: the spin lock holds the level above passive, where
                    // waiting is not allowed.
                    KeSetEvent(event, 1, FALSE);
                }
            }
            else if (client->m_bActive)
            {
                kernelStreamingActive = true;
            }
        }
    }
    // After the reset the engine is restarted only for an active kernel-streaming client, and only
    // from idle.
    if (kernelStreamingActive && m_state.word() == STREAMING_IDLE)
    {
        startAudioStreaming(0);
    }
}

NTSTATUS USBAudioDevice::registerKSClient(ULONG rate)
{
    PassiveLockGuard serialise(m_passiveLock);
    KSClient* removed = nullptr;
    {
        ClientListLock lock(m_clients);
        KSClient* client = m_clients.findKernelStreamingClient();
        if (client != nullptr)
        {
            // An existing client with a non-zero rate is reactivated and returns at once, still
            // under the list lock, which the guard releases.
            if (rate != 0)
            {
                m_clients.activate(client);
                takeKernelStreamingRate(rate);
                return STATUS_SUCCESS;
            }
            m_clients.unlink(client);
            removed = client;
        }
    }
    // Covers both removal and the rate-0 call with no client; freeClient(nullptr) does nothing, so
    // both succeed.
    if (removed != nullptr || rate == 0)
    {
        freeClient(removed);
        return STATUS_SUCCESS;
    }
    KSClient* client = new KSClient(CLIENT_KIND_KERNEL_STREAMING);
    if (client == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const ULONG outputs = m_streamFormat.outputs;
    // The in ring is KERNEL_STREAMING_IN_FRAMES and the out ring MIX_RING_FRAMES long, both sized
    // by the output channel count.
    if (!client->inBuffer.init(outputs, KERNEL_STREAMING_IN_FRAMES))
    {
        reportDiagnostic("USBAudioDevice::registerKSClient: KSClient::inBuffer.init() failed!\n");
        freeClient(client);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!client->outBuffer.init(outputs, MIX_RING_FRAMES))
    {
        reportDiagnostic("USBAudioDevice::registerKSClient: KSClient::outBuffer.init() failed!\n");
        freeClient(client);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Active and prepared before the append, so the output step never sees the new client half set
    // up.
    client->m_bActive = true;
    prepareClient(client);
    {
        ClientListLock lock(m_clients);
        m_clients.append(client);
        // The rate is taken under the list lock right after the append; takeKernelStreamingRate
        // itself changes nothing unless the engine is idle.
        takeKernelStreamingRate(rate);
    }
    if (m_state.word() == STREAMING_IDLE)
    {
        startAudioStreaming(0);
    }
    return STATUS_SUCCESS;
}

void USBAudioDevice::takeKernelStreamingRate(ULONG rate)
{
    // A rate asked while starting, running or stopping leaves the format as it is, as does the
    // rate already in use.
    if (m_state.word() != STREAMING_IDLE || rate == m_streamFormat.sampleRate)
    {
        return;
    }
    m_streamFormat.sampleRate = rate;
    // A preset is recomputed for the new rate and the stored USB length; a custom configuration
    // keeps its frame count at any rate.
    if (m_bufferConfig.presetIndex != BUFFER_PRESET_CUSTOM)
    {
        m_bufferConfig.applyPreset(m_bufferConfig.presetIndex, rate, m_bufferConfig.usbBufferMs);
    }
}
