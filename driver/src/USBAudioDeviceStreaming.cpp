// The engine's start and stop state machine, the panic state with its recovery, and the request
// queues' life from hardware preparation to release.
#include "USBAudioDevice.h"

#include "Diagnostics.h"
#include "StreamingSettings.h"

#include <qorx4/USBAudioFormat.h>

namespace
{

constexpr LONGLONG relativeMilliseconds(LONGLONG milliseconds)
{
    // Negative means relative in 100 ns units: 5 ms becomes -50000.
    return -milliseconds * 10000;
}

// Bytes per packet of a pipe; a pipe that reports none is taken as 1024.
ULONG pipePacketSize(WDFUSBPIPE pipe)
{
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);
    return information.MaximumPacketSize != 0 ? information.MaximumPacketSize : 1024;
}

// Packets of a feedback request from the pipe's interval value.
ULONG feedbackPackets(WDFUSBPIPE pipe)
{
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);
    const ULONG interval = information.Interval;
    // Interval 1 gives 128 packets, 2 gives 64, 3 gives 32, 4 or 0 gives 16; 5 gives 8, 8 gives 1,
    // and 9 or more would shift to 0 and is raised to 1.
    if (interval >= 1 && interval <= 3)
    {
        return 16u << (4 - interval);
    }
    if (interval >= 5)
    {
        const ULONG shift = interval - 4;
        const ULONG packets = shift >= 32 ? 0 : 16u >> shift;
        return packets != 0 ? packets : 1;
    }
    return 16;
}

} // namespace

NTSTATUS USBAudioDevice::initQueueLock()
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // Parented to the device, the lock is deleted with it.
    attributes.ParentObject = m_hDevice;
    return WdfSpinLockCreate(&attributes, &m_hQueueLock);
}

// ---- hardware ----------------------------------------------------------------------------------

void USBAudioDevice::loadSettings()
{
    loadStreamingSettings(m_hDevice, m_streamFormat.sampleRate, m_bufferConfig);
}

void USBAudioDevice::saveSettings()
{
    // The settings stay in force; only keeping them across restarts failed, which is reported.
    const NTSTATUS status =
        saveStreamingSettings(m_hDevice, m_streamFormat.sampleRate, m_bufferConfig);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBAudioDevice::saveSettings: saveStreamingSettings() failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
}

bool USBAudioDevice::initUSBAudioStreaming(WDFUSBPIPE inPipe, WDFUSBPIPE outPipe,
                                           WDFUSBPIPE feedbackPipe)
{
    // Defaults are set first so that settings missing from storage leave preset 6 with usbBufferMs
    // 3 in force.
    m_bufferConfig.applyPreset(6, m_streamFormat.sampleRate, 3);
    loadSettings();
    // Without a format or any output channel no queue is set up, and the call reports failure.
    if (m_streamFormat.format == STREAM_FORMAT_NOT_SET || m_streamFormat.outputs == 0)
    {
        return false;
    }
    WDFUSBDEVICE usbDevice = getUSBTargetDevice();
    // Eight packets per millisecond of USB buffer: 3 ms gives 24 packets per request.
    const ULONG packets = m_bufferConfig.usbBufferMs * 8;
    audioIn.m_hPipe = inPipe;
    audioOut.m_hPipe = outPipe;
    audioFB.m_hPipe = feedbackPipe;
    // Handlers are registered before the queues are initialised, so every request built carries
    // this device as owner.
    audioIn.m_queue.setHandler(dispatchReceived, this);
    audioOut.m_queue.setHandler(dispatchSent, this);
    audioFB.m_queue.setHandler(dispatchFeedback, this);
    if (inPipe == nullptr ||
        !audioIn.m_queue.init(ISOC_QUEUE_SLOTS, pipePacketSize(inPipe), packets, usbDevice, inPipe,
                              USBD_TRANSFER_DIRECTION_IN))
    {
        return false;
    }
    if (outPipe == nullptr ||
        !audioOut.m_queue.init(ISOC_QUEUE_SLOTS, pipePacketSize(outPipe), packets, usbDevice,
                               outPipe, USBD_TRANSFER_DIRECTION_OUT) ||
        !m_mixBuffer.init(m_streamFormat.outputs, MIX_RING_FRAMES))
    {
        // Both queues are released on any failure from here on; release is called also on a queue
        // whose init failed.
        audioIn.m_queue.release();
        audioOut.m_queue.release();
        return false;
    }
    // A feedback pipe is optional; when present, its requests use the ASAP flag, and their packet
    // count comes from the pipe's interval.
    if (feedbackPipe != nullptr &&
        !audioFB.m_queue.init(ISOC_QUEUE_SLOTS, pipePacketSize(feedbackPipe),
                              feedbackPackets(feedbackPipe), usbDevice, feedbackPipe,
                              USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP))
    {
        audioIn.m_queue.release();
        audioOut.m_queue.release();
        return false;
    }
    return true;
}

void USBAudioDevice::releaseUSBAudioStreaming()
{
    // The state goes idle before settings are saved and queues released, so the streaming paths
    // that check the state stop issuing requests.
    m_state.exchange(STREAMING_IDLE);
    saveSettings();
    audioIn.m_queue.release();
    audioOut.m_queue.release();
    audioFB.m_queue.release();
    audioIn.m_hPipe = nullptr;
    audioOut.m_hPipe = nullptr;
    audioFB.m_hPipe = nullptr;
    releaseAllClients();
}

// ---- queues ------------------------------------------------------------------------------------

void USBAudioDevice::waitForPendingRequests()
{
    LARGE_INTEGER interval;
    interval.QuadPart = -400; // 40 us
    // Polls every 40 us, at most 20 times per queue; the feedback queue is not waited for, and the
    // wait ends without any report if requests are still out.
    for (ULONG i = 0; i < 20 && !audioIn.m_queue.allCompleted(); ++i)
    {
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    for (ULONG i = 0; i < 20 && !audioOut.m_queue.allCompleted(); ++i)
    {
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
}

bool USBAudioDevice::queuesIdle() const
{
    // Recovery starts only once all three queues, feedback included, have nothing in flight.
    return audioIn.m_queue.allCompleted() && audioOut.m_queue.allCompleted() &&
           audioFB.m_queue.allCompleted();
}

void USBAudioDevice::clearIdleQueues()
{
    for (IsocPipe* pipe : {&audioIn, &audioOut, &audioFB})
    {
        if (!pipe->m_queue.allCompleted())
        {
            // Only queues with requests still pending are asked to clear themselves.
            pipe->m_queue.clearIfIdle();
        }
    }
}

void USBAudioDevice::clearQueueCounters()
{
    audioIn.m_queue.reset();
    audioOut.m_queue.reset();
    audioFB.m_queue.reset();
    InterlockedExchange(&m_nInCompletions, 0u);
    InterlockedExchange(&m_nOutCompletions, 0u);
    InterlockedExchange(&m_nFBCompletions, 0u);
}

// ---- start and stop ----------------------------------------------------------------------------

NTSTATUS USBAudioDevice::startAudioStreaming(ULONG rate)
{
    if (m_state.isStartingOrRunning())
    {
        return STATUS_SUCCESS;
    }
    // Only idle moves to starting; a concurrent start wins quietly with success, while a stop in
    // progress refuses with STATUS_INVALID_DEVICE_STATE.
    const ULONG before = m_state.compareExchange(STREAMING_IDLE, STREAMING_STARTING);
    if (before != STREAMING_IDLE)
    {
        return before == STREAMING_STOPPING ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
    }
    // Completions left from the previous run get a short time to drain before the queues are
    // reset.
    waitForPendingRequests();
    {
        ClientListLock lock(m_clients);
        if (m_state.suspended())
        {
            // A suspended device goes back to idle under the client-list lock without touching the
            // hardware.
            m_state.exchange(STREAMING_IDLE);
            return STATUS_INVALID_DEVICE_STATE;
        }
    }
    // Rate 0 keeps the current rate; a new rate here retires no client and sends no notification,
    // unlike changeSampleRate.
    if (rate != 0 && rate != m_streamFormat.sampleRate)
    {
        m_streamFormat.sampleRate = rate;
        m_bufferConfig.applyPreset(m_bufferConfig.presetIndex, rate, m_bufferConfig.usbBufferMs);
    }
    // Panic must be cleared before requests are queued, since queueUSBAudioReadRequests refuses to
    // queue in panic.
    m_state.setPanic(false);
    const ULONG format = m_streamFormat.format;
    m_mixBuffer.clear(
        format == USBAudioFormat::FORMAT_VEMBA0 || format == USBAudioFormat::FORMAT_VEMBA2 ? 1 : 0);

    // Recomputed because a rate or preset change above may have changed usbBufferMs.
    const ULONG packets = m_bufferConfig.usbBufferMs * 8;
    struct
    {
        IsocPipe* pipe;
        volatile ULONG* completions;
        bool resize;
        const char* message;
    } const pipes[] = {
        {&audioIn, &m_nInCompletions, true,
         "USBAudioDevice::startAudioStreaming: audioIn.restartPipe() failed with status %X "
         "(%s)!\n"},
        {&audioOut, &m_nOutCompletions, true,
         "USBAudioDevice::startAudioStreaming: audioOut.restartPipe() failed with status %X "
         "(%s)!\n"},
        {&audioFB, &m_nFBCompletions, false,
         "USBAudioDevice::startAudioStreaming: audioFB.restartPipe() failed with status %X "
         "(%s)!\n"},
    };
    // Pipes are restarted in order in, out, feedback; a missing pipe is skipped, and the feedback
    // queue is not resized, since its packets come from the pipe's interval.
    for (const auto& entry : pipes)
    {
        if (!entry.pipe->exists())
        {
            continue;
        }
        entry.pipe->m_queue.reset();
        InterlockedExchange(entry.completions, 0u);
        NTSTATUS status = entry.pipe->restartPipe();
        if (!NT_SUCCESS(status))
        {
            reportDiagnostic(entry.message, static_cast<unsigned>(status), statusName(status));
            // A restart failure goes to panic with its own recovery delay rather than through
            // abandonStart.
            enterPanic(PANIC_RECOVERY_RESTART_FAILURE_DELAY_MS);
            return status;
        }
        if (entry.resize && !entry.pipe->m_queue.resize(packets))
        {
            return abandonStart(STATUS_INSUFFICIENT_RESOURCES, false);
        }
    }

    // The product is taken in 64 bits, since 96000 × 65536 exceeds 32 bits; 48000 gives 393216 and
    // 44100 gives 361267, both unchanged by the 22-bit mask.
    const ULONGLONG nominal = ULONGLONG{m_streamFormat.sampleRate} * 65536 / 8000;
    InterlockedExchange(&m_nFeedback, static_cast<ULONG>(nominal & 0x3FFFFF));

    NTSTATUS status = startAudioStreamingOnDevice(m_streamFormat);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBAudioDevice::startAudioStreaming: startAudioStreamingOnDevice() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return abandonStart(status, false);
    }
    ULONG frame = 0;
    status = WdfUsbTargetDeviceRetrieveCurrentFrameNumber(getUSBTargetDevice(), &frame);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBAudioDevice::startAudioStreaming: "
                         "WdfUsbTargetDeviceRetrieveCurrentFrameNumber() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        // The device already had its start command here, so abandonStart is told to stop it again.
        return abandonStart(status, true);
    }
    // The first in request starts ISOC_FIRST_FRAME_LEAD frames after the current frame; each later
    // one continues from there.
    InterlockedExchange(&m_nNextInStartFrame, frame + ISOC_FIRST_FRAME_LEAD);
    // Requests are queued while still starting, which queueUSBAudioReadRequests allows, and
    // running is entered only if no stop or panic changed the state meanwhile.
    queueUSBAudioReadRequests(ISOC_IN_REQUESTS_UNDER_WAY);
    m_state.compareExchange(STREAMING_STARTING, STREAMING_RUNNING);
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::abandonStart(NTSTATUS status, bool deviceStarted)
{
    // Nothing else would ever leave the starting state: tell the device to stop if it had
    // started, give back what was sent and go idle, with the panic flag telling the status
    // reader that streaming failed. The next mapping, notification or recover-now tries again.
    if (deviceStarted)
    {
        stopAudioStreamingOnDevice();
    }
    // All three pipes are reset before waiting, so requests already sent complete and give back
    // their slots.
    audioIn.resetPipe();
    audioOut.resetPipe();
    audioFB.resetPipe();
    waitForPendingRequests();
    clearQueueCounters();
    m_state.setPanic(true);
    m_state.exchange(STREAMING_IDLE);
    return status;
}

NTSTATUS USBAudioDevice::stopAudioStreaming(bool deactivateClients)
{
    // Idle or already stopping: nothing to do, and success.
    const ULONG word = m_state.word();
    if (word == STREAMING_IDLE || word == STREAMING_STOPPING)
    {
        return STATUS_SUCCESS;
    }
    // Only running can be stopped: a start in progress refuses with STATUS_INVALID_DEVICE_STATE,
    // and any other state word returns success without acting.
    const ULONG before = m_state.compareExchange(STREAMING_RUNNING, STREAMING_STOPPING);
    if (before != STREAMING_RUNNING)
    {
        return before == STREAMING_STARTING ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
    }
    NTSTATUS result = stopAudioStreamingOnDevice();
    audioIn.resetPipe();
    audioOut.resetPipe();
    audioFB.resetPipe();
    waitForPendingRequests();
    // If the state changed while requests drained, the stop still completes but reports
    // STATUS_INVALID_DEVICE_REQUEST.
    if (m_state.word() != STREAMING_STOPPING)
    {
        result = STATUS_INVALID_DEVICE_REQUEST;
    }
    // Only the in and out queues are checked; requests still pending are reported, but the stop
    // goes on.
    if (!audioIn.m_queue.allCompleted() || !audioOut.m_queue.allCompleted())
    {
        reportDiagnostic("USBAudioDevice::stopAudioStreaming: error stopping audio streaming!\n");
        result = STATUS_INVALID_DEVICE_REQUEST;
    }
    if (deactivateClients)
    {
        ClientListLock lock(m_clients);
        ULONG active = 0;
        for (KSClient* client = m_clients.first(); client != nullptr; client = client->m_pNext)
        {
            if (client->isSharedBuffer())
            {
                client->m_bActive = false;
            }
            else if (client->m_bActive)
            {
                active = 1;
            }
        }
        // Set to 1 if any non-shared client stays active and to 0 otherwise, not to the number of
        // them.
        m_clients.setActiveCount(active);
    }
    clearQueueCounters();
    // Queue counters are cleared before idle, so a following start sees empty queues.
    m_state.compareExchange(STREAMING_STOPPING, STREAMING_IDLE);
    return result;
}

void USBAudioDevice::leavePanicState()
{
    // Only a state left in stopping is wound down; any other state is left alone.
    if (m_state.word() != STREAMING_STOPPING)
    {
        return;
    }
    audioIn.resetPipe();
    audioOut.resetPipe();
    audioFB.resetPipe();
    waitForPendingRequests();
    clearQueueCounters();
    m_state.compareExchange(STREAMING_STOPPING, STREAMING_IDLE);
}

// ---- panic -------------------------------------------------------------------------------------

void USBAudioDevice::enterPanic(LONGLONG recoveryDelayMs)
{
    m_state.enterPanic();
    startRecoveryTimer(recoveryDelayMs);
}

void USBAudioDevice::panicReturningRequest(IsocUSBRequestQueue& queue, ULONG slot)
{
    // Panic is marked before the slot is returned, so the queueing paths, which check inPanic,
    // issue nothing more.
    m_state.enterPanic();
    queue.reuseRequest(slot);
    queue.countCompleted();
    startRecoveryTimer(PANIC_RECOVERY_DELAY_MS);
}

void USBAudioDevice::startRecoveryTimer(LONGLONG delayMs)
{
    // Without a timer, no recovery is scheduled.
    if (m_hRecoveryTimer != nullptr)
    {
        WdfTimerStart(m_hRecoveryTimer, relativeMilliseconds(delayMs));
    }
}

VOID USBAudioDevice::DispatchUSBAudioPanicRecoveryTimer(WDFTIMER timer)
{
    USBAudioDevice* device = getUSBAudioDevicePtr(timer)->pDevice;
    // The timer rearms itself only while onRecoveryTick asks for another tick.
    if (device != nullptr && device->onRecoveryTick())
    {
        device->startRecoveryTimer(PANIC_RECOVERY_DELAY_MS);
    }
}

bool USBAudioDevice::onRecoveryTick()
{
    // Outside panic the timer stops.
    if (!m_state.inPanic())
    {
        return false;
    }
    // Once every queue is idle, the work of recoverFromPanic moves to a work item, and the timer
    // stops; recoverFromPanic rearms it if it cannot run yet.
    if (queuesIdle())
    {
        WDF_WORKITEM_CONFIG config;
        WDF_WORKITEM_CONFIG_INIT(&config, onRecoveryWorkItem);
        config.AutomaticSerialization = TRUE;
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tUSBAudioDevicePtr);
        attributes.ParentObject = m_hDevice;
        WDFWORKITEM workItem = nullptr;
        NTSTATUS status = WdfWorkItemCreate(&config, &attributes, &workItem);
        if (!NT_SUCCESS(status))
        {
            reportDiagnostic("USBAudioDevice::DispatchUSBAudioPanicRecoveryTimer: "
                             "WdfWorkItemCreate() failed with status %X (%s)!\n",
                             static_cast<unsigned>(status), statusName(status));
            // A failed creation stops the timer; the panic stays until recover-now or another
            // panic restarts the timer.
            return false;
        }
        getUSBAudioDevicePtr(workItem)->pDevice = this;
        WdfWorkItemEnqueue(workItem);
        return false;
    }
    // After PANIC_RECOVERY_MAX_TICKS ticks without idle queues, stopping becomes idle and the
    // count restarts, but the panic flag stays set.
    if (InterlockedIncrement(&m_nRecoveryTicks) >= PANIC_RECOVERY_MAX_TICKS)
    {
        m_state.compareExchange(STREAMING_STOPPING, STREAMING_IDLE);
        InterlockedExchange(&m_nRecoveryTicks, 0u);
        return false;
    }
    // Pending requests are cleared where the queue allows, and the timer ticks again.
    clearIdleQueues();
    return true;
}

VOID USBAudioDevice::onRecoveryWorkItem(WDFWORKITEM workItem)
{
    USBAudioDevice* device = getUSBAudioDevicePtr(workItem)->pDevice;
    if (device != nullptr)
    {
        device->recoverFromPanic();
    }
    // Each work item is created for one recovery and deleted once it has run.
    WdfObjectDelete(workItem);
}

void USBAudioDevice::recoverFromPanic()
{
    // Recovery is one of the serialised operations; while another runs, it comes back later
    // rather than wait on a worker thread.
    if (!m_passiveLock.tryAcquire())
    {
        // The passive lock is busy: the timer is rearmed while the panic lasts, so recovery runs
        // once the other operation has finished.
        if (m_state.inPanic())
        {
            startRecoveryTimer(PANIC_RECOVERY_DELAY_MS);
        }
        return;
    }
    // A starting or running state is left alone; only a stopped engine in panic is recovered.
    if (m_state.inPanic() && !m_state.isStartingOrRunning())
    {
        m_state.compareExchange(STREAMING_STOPPING, STREAMING_IDLE);
        m_state.setPanic(false);
        InterlockedExchange(&m_nRecoveryTicks, 0u);
        // Clients are prepared and streaming restarted only if the state really reached idle.
        if (m_state.word() == STREAMING_IDLE)
        {
            bool anyActive = false;
            {
                ClientListLock lock(m_clients);
                // A suspended device has its panic cleared but prepares no client and starts
                // nothing.
                if (!m_state.suspended())
                {
                    for (KSClient* client = m_clients.first(); client != nullptr;
                         client = client->m_pNext)
                    {
                        if (client->isServed())
                        {
                            prepareClient(client);
                            anyActive = true;
                        }
                    }
                }
            }
            if (anyActive)
            {
                // Rate 0 restarts at the current rate, with the passive lock still held.
                startAudioStreaming(0);
            }
        }
    }
    m_passiveLock.release();
}
