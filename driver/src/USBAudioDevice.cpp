// The engine's life: initialisation, power changes and the control-code dispatch.
#include "USBAudioDevice.h"

#include "Diagnostics.h"

#include <qorx4/ControlCodes.h>

// The format code starts at STREAM_FORMAT_NOT_SET with no channels, so initUSBAudioStreaming
// refuses to build the queues until setStreamFormat supplies a real format; 44100 stands as the
// rate until the loaded settings or a kernel-streaming client change it.
USBAudioDevice::USBAudioDevice() : m_streamFormat{44100, STREAM_FORMAT_NOT_SET, 0, 0} {}

USBAudioDevice::~USBAudioDevice()
{
    // The object goes in the framework device's cleanup, after the device's spin locks: nothing
    // else can reach the list any more, so what is left of it is freed without its lock.
    KSClient* chain = m_clients.detachAll();
    // Each record's next pointer is read before freeClient deletes the record that holds it.
    while (chain != nullptr)
    {
        KSClient* next = chain->m_pNext;
        freeClient(chain);
        chain = next;
    }
    m_mixBuffer.release();
}

NTSTATUS USBAudioDevice::init(PWDFDEVICE_INIT deviceInit)
{
    // The base layer comes first: m_hDevice, which parents every lock and the timer below, is only
    // usable after it.
    NTSTATUS status = USBAudioDeviceBase::init(deviceInit);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // The client-list lock and the queue lock share one diagnostic, so a failure of either is
    // reported as WdfSpinLockCreate.
    status = m_clients.init(m_hDevice);
    if (NT_SUCCESS(status))
    {
        status = initQueueLock();
    }
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBAudioDevice::init: WdfSpinLockCreate() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    status = m_passiveLock.init(m_hDevice);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBAudioDevice::init: WdfWaitLockCreate() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, DispatchUSBAudioPanicRecoveryTimer);
    timerConfig.AutomaticSerialization = TRUE;
    // The framework may deliver a tick up to 10 ms late, which lets it batch the timer with
    // others.
    timerConfig.TolerableDelay = 10;
    WDF_OBJECT_ATTRIBUTES timerAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&timerAttributes, tUSBAudioDevicePtr);
    // Parented to the device, the timer is deleted by the framework together with it.
    timerAttributes.ParentObject = m_hDevice;
    status = WdfTimerCreate(&timerConfig, &timerAttributes, &m_hRecoveryTimer);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBAudioDevice::init: WdfTimerCreate() failed with status status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // The static callback finds this object only through this context, so the pointer must be in
    // place before the timer is first started.
    getUSBAudioDevicePtr(m_hRecoveryTimer)->pDevice = this;
    return STATUS_SUCCESS;
}

bool USBAudioDevice::setStreamFormat(const tStreamFormat& format)
{
    // Only an idle engine takes a new format: running queues, rings and mapped buffers were sized
    // from the channel counts and rate in use.
    if (m_state.word() != STREAMING_IDLE)
    {
        return false;
    }
    m_streamFormat = format;
    return true;
}

void USBAudioDevice::getStreamInfo(tStreamInfo& info) const
{
    // Built from the current rate and buffer configuration without any lock, so a concurrent
    // change may be seen half done.
    info = makeStreamInfo(m_streamFormat.sampleRate, m_bufferConfig);
}

// ---- power -------------------------------------------------------------------------------------

NTSTATUS USBAudioDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    {
        ClientListLock lock(m_clients);
        // The suspended flag is written only under the client-list lock, as StreamingState
        // requires; the base layer's power entry runs after it is cleared.
        m_state.setSuspended(false);
    }
    return USBAudioDeviceBase::deviceD0Entry(previousState);
}

NTSTATUS USBAudioDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    {
        ClientListLock lock(m_clients);
        m_state.setSuspended(true);
    }
    return USBAudioDeviceBase::deviceD0Exit(targetState);
}

NTSTATUS USBAudioDevice::selfManagedIoSuspend()
{
    // Stopped with Wait = TRUE before the passive lock is taken, so a tick already running
    // finishes first and no new one starts while the engine is brought down.
    WdfTimerStop(m_hRecoveryTimer, TRUE);
    {
        PassiveLockGuard serialise(m_passiveLock);
        {
            ClientListLock lock(m_clients);
            // Marked suspended before the stop, under the list lock like every other write of the
            // flag.
            m_state.setSuspended(true);
        }
        if (m_state.isStartingOrRunning())
        {
            // false keeps every client active, so selfManagedIoRestart finds activeCount non-zero
            // and starts streaming again for the same clients.
            NTSTATUS status = stopAudioStreaming(false);
            if (!NT_SUCCESS(status))
            {
                reportDiagnostic("USBAudioDevice::selfManagedIoSuspend: stopAudioStreaming() "
                                 "failed with status %X (%s)!\n",
                                 static_cast<unsigned>(status), statusName(status));
            }
        }
        // A panic leaves the word at stopping; with recovery off while suspended, nothing else
        // would bring it back to idle, and the restart could never start again.
        leavePanicState();
        // Panic and tick count are cleared here because the timer is stopped: recovery starts from
        // nothing after the restart.
        m_state.setPanic(false);
        m_nRecoveryTicks = 0;
    }
    return USBAudioDeviceBase::selfManagedIoSuspend();
}

NTSTATUS USBAudioDevice::selfManagedIoRestart()
{
    PassiveLockGuard serialise(m_passiveLock);
    // Streaming resumes only when some client is still active; the start's status is not checked,
    // and the base layer's restart runs either way.
    if (!m_clients.isEmpty() && m_clients.activeCount() != 0)
    {
        startAudioStreaming(0);
    }
    return USBAudioDeviceBase::selfManagedIoRestart();
}

// ---- control codes -----------------------------------------------------------------------------

bool USBAudioDevice::isStreamingControlCode(ULONG ioControlCode)
{
    switch (ioControlCode)
    {
    // These twelve codes must match the cases of dispatchStreamingControl, or a code would be
    // claimed here but passed to the base layer there.
    case IOCTL_AUDIO_REGISTER_CLIENT:
    case IOCTL_AUDIO_UNREGISTER_CLIENT:
    case IOCTL_AUDIO_GET_STREAM_INFO:
    case IOCTL_AUDIO_GET_CHANNEL_INFO:
    case IOCTL_AUDIO_SET_SAMPLE_RATE:
    case IOCTL_AUDIO_GET_BUFFER_CONFIG:
    case IOCTL_AUDIO_SET_BUFFER_CONFIG:
    case IOCTL_AUDIO_GET_RESET_REASON:
    case IOCTL_AUDIO_GET_STATUS:
    case IOCTL_AUDIO_RESET_STATISTICS:
    case IOCTL_AUDIO_MAP_BUFFER:
    case IOCTL_AUDIO_UNMAP_BUFFER:
        return true;
    default:
        return false;
    }
}

bool USBAudioDevice::dispatchStreamingControl(WDFREQUEST request, size_t outputBufferLength,
                                              size_t inputBufferLength, ULONG ioControlCode)
{
    switch (ioControlCode)
    {
    case IOCTL_AUDIO_REGISTER_CLIENT:
        ioctlRegisterClient(request, inputBufferLength);
        return true;
    case IOCTL_AUDIO_UNREGISTER_CLIENT:
        ioctlUnregisterClient(request);
        return true;
    case IOCTL_AUDIO_GET_STREAM_INFO:
        ioctlGetStreamInfo(request);
        return true;
    case IOCTL_AUDIO_GET_CHANNEL_INFO:
        ioctlGetChannelInfo(request);
        return true;
    case IOCTL_AUDIO_SET_SAMPLE_RATE:
        ioctlSetSampleRate(request, outputBufferLength, inputBufferLength);
        return true;
    case IOCTL_AUDIO_GET_BUFFER_CONFIG:
        ioctlGetBufferConfig(request);
        return true;
    case IOCTL_AUDIO_SET_BUFFER_CONFIG:
        ioctlSetBufferConfig(request, inputBufferLength);
        return true;
    case IOCTL_AUDIO_GET_RESET_REASON:
        ioctlGetResetReason(request);
        return true;
    case IOCTL_AUDIO_GET_STATUS:
        ioctlGetStatus(request);
        return true;
    case IOCTL_AUDIO_RESET_STATISTICS:
        ioctlResetStatistics(request, inputBufferLength);
        return true;
    case IOCTL_AUDIO_MAP_BUFFER:
        ioctlMapBuffer(request, inputBufferLength);
        return true;
    case IOCTL_AUDIO_UNMAP_BUFFER:
        ioctlUnmapBuffer(request);
        return true;
    default:
        return false;
    }
}

void USBAudioDevice::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength, ULONG ioControlCode)
{
    // Any code this layer does not answer goes to the base layer unchanged.
    if (!dispatchStreamingControl(request, outputBufferLength, inputBufferLength, ioControlCode))
    {
        USBAudioDeviceBase::ioDeviceControl(request, outputBufferLength, inputBufferLength,
                                            ioControlCode);
    }
}
