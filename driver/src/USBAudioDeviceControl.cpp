// The streaming control codes: stream information, channels, settings, status and statistics.
// Client registration and buffer mapping are in USBAudioDeviceClients.cpp.
#include "USBAudioDevice.h"

#include <qorx4/BufferPresets.h>

namespace
{

// The four sample rates ioctlSetSampleRate accepts; any other value, including zero, fails the
// request with STATUS_INVALID_PARAMETER before any state is touched.
bool isOfferedSampleRate(ULONG rate)
{
    return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}

// Reads exactly length bytes of input into record.
template <class T> bool readExactInput(WDFREQUEST request, size_t inputLength, T& record)
{
    // The size must match exactly: a buffer one byte short or one byte long is refused, so a
    // record is never truncated or padded.
    if (inputLength != sizeof(T))
    {
        return false;
    }
    PVOID input = nullptr;
    if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, sizeof(T), &input, nullptr)))
    {
        return false;
    }
    // The record is copied out of the request buffer, so later checks work on this copy and not on
    // memory the caller can still change.
    std::memcpy(&record, input, sizeof(T));
    return true;
}

// Completes the request with record in its output buffer, or with the retrieval's failure.
template <class T> void completeWithRecord(WDFREQUEST request, const T& record)
{
    PVOID output = nullptr;
    // An output buffer smaller than T makes the retrieval fail; the request then completes with
    // that status and returns no bytes.
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(T), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    std::memcpy(output, &record, sizeof(T));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(T));
}

} // namespace

void USBAudioDevice::ioctlGetStreamInfo(WDFREQUEST request)
{
    tStreamInfo info;
    getStreamInfo(info);
    completeWithRecord(request, info);
}

void USBAudioDevice::ioctlGetChannelInfo(WDFREQUEST request)
{
    // Zero-initialised, so every field besides the two channel counts goes out as zero.
    tChannelInfo info{};
    info.inputs = m_streamFormat.inputs;
    info.outputs = m_streamFormat.outputs;
    completeWithRecord(request, info);
}

void USBAudioDevice::ioctlGetBufferConfig(WDFREQUEST request)
{
    tBufferConfig config = m_bufferConfig;
    completeWithRecord(request, config);
}

void USBAudioDevice::ioctlGetStatus(WDFREQUEST request)
{
    tDriverStatus status{};
    const ULONG registered = m_clients.registeredCount();
    // With no registered client, the state and client count keep their zero-initialised values,
    // even during a panic; when a client is registered, panic is reported ahead of streaming.
    if (registered != 0)
    {
        status.clientCount = registered;
        if (m_state.inPanic())
        {
            status.state = DRIVER_STATE_PANIC;
        }
        else if (m_state.isStartingOrRunning())
        {
            status.state = DRIVER_STATE_STREAMING;
        }
    }
    // The error counters are reported whether or not any client is registered.
    m_counters.fill(status);
    completeWithRecord(request, status);
}

void USBAudioDevice::ioctlResetStatistics(WDFREQUEST request, size_t inputLength)
{
    ULONG flags = 0;
    // Empty input means flags 0, which still resets counters as resetErrorCounters decides;
    // non-empty input must be exactly one ULONG.
    if (inputLength != 0 && !readExactInput(request, inputLength, flags))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    resetErrorCounters(flags);
    // Recover-now acts only in panic: zeroing the tick count gives onRecoveryTick its full budget
    // again before the timer is restarted.
    if ((flags & STATISTICS_RECOVER_NOW) != 0 && m_state.inPanic())
    {
        m_nRecoveryTicks = 0;
        startRecoveryTimer(PANIC_RECOVERY_DELAY_MS);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::ioctlSetSampleRate(WDFREQUEST request, size_t outputLength, size_t inputLength)
{
    ULONG rate = 0;
    if (!readExactInput(request, inputLength, rate) || !isOfferedSampleRate(rate))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    tStreamInfo info;
    const bool changed = changeSampleRate(rate, info);
    // The stream information is optional: an output buffer too small for tStreamInfo still
    // completes successfully, with no bytes returned.
    if (outputLength >= sizeof(tStreamInfo))
    {
        completeWithRecord(request, info);
    }
    else
    {
        WdfRequestComplete(request, STATUS_SUCCESS);
    }
    // This runs only after the request has completed, so the caller is not held while clients are
    // notified; an unchanged rate sends no notification.
    announceSettings(changed ? RESET_REASON_ALL : RESET_REASON_NONE);
}

bool USBAudioDevice::changeSampleRate(ULONG rate, tStreamInfo& info)
{
    PassiveLockGuard serialise(m_passiveLock);
    const bool changed = rate != m_streamFormat.sampleRate;
    if (changed)
    {
        // Clients are retired and counters cleared before the rate changes, so no stream runs with
        // buffers mapped at the old rate.
        retireClientsForNewSettings();
        m_counters.reset(0);
        m_streamFormat.sampleRate = rate;
        // A preset is recomputed for the new rate with the same USB length; a custom configuration
        // keeps its frame count as it is.
        if (m_bufferConfig.presetIndex != BUFFER_PRESET_CUSTOM)
        {
            m_bufferConfig.applyPreset(m_bufferConfig.presetIndex, rate,
                                       m_bufferConfig.usbBufferMs);
        }
    }
    // The information is filled in even when the rate was already in force.
    getStreamInfo(info);
    return changed;
}

void USBAudioDevice::ioctlSetBufferConfig(WDFREQUEST request, size_t inputLength)
{
    tBufferConfig config{};
    if (!readExactInput(request, inputLength, config))
    {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    ULONG reason = RESET_REASON_NONE;
    const NTSTATUS status = changeBufferConfig(config, reason);
    WdfRequestComplete(request, status);
    // Clients are notified only on success; a rejected configuration leaves the old one in force
    // and sends no notification.
    if (NT_SUCCESS(status))
    {
        announceSettings(reason);
    }
}

NTSTATUS USBAudioDevice::changeBufferConfig(tBufferConfig config, ULONG& reason)
{
    PassiveLockGuard serialise(m_passiveLock);
    // config is a by-value copy, so a preset rejected here (STATUS_INVALID_PARAMETER) or an
    // invalid result (STATUS_INVALID_PARAMETER_MIX) leaves m_bufferConfig untouched.
    if (!config.applyPreset(config.presetIndex, m_streamFormat.sampleRate, config.usbBufferMs))
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (!config.isValid())
    {
        return STATUS_INVALID_PARAMETER_MIX;
    }
    const bool sameUsbLength = config.usbBufferMs == m_bufferConfig.usbBufferMs;
    bool same = config.presetIndex == m_bufferConfig.presetIndex && sameUsbLength;
    // For a preset, the frames are derived from the preset, so the same preset and USB length
    // count as unchanged; only a custom configuration also compares frames.
    if (same && config.presetIndex == BUFFER_PRESET_CUSTOM)
    {
        same = config.frames == m_bufferConfig.frames;
    }
    reason = RESET_REASON_NONE;
    if (!same)
    {
        retireClientsForNewSettings();
        m_counters.reset(0);
        m_bufferConfig = config;
        // Example: the same usbBufferMs with a new preset reports only a buffer-size change; any
        // change of usbBufferMs reports RESET_REASON_ALL.
        reason = sameUsbLength ? RESET_REASON_BUFFER_SIZE : RESET_REASON_ALL;
    }
    return STATUS_SUCCESS;
}

void USBAudioDevice::announceSettings(ULONG reason)
{
    // After the request completed: the clients learn of the change, and the settings are
    // saved, also when nothing changed.
    PassiveLockGuard serialise(m_passiveLock);
    if (reason != RESET_REASON_NONE)
    {
        notifyClients(reason);
    }
    saveSettings();
}

void USBAudioDevice::retireClientsForNewSettings()
{
    // The engine is stopped with shared-buffer clients deactivated before their buffers are
    // retired below.
    if (m_state.isStartingOrRunning())
    {
        stopAudioStreaming(true);
    }
    // Buffers mapped at the old settings no longer fit, whatever state the engine was in (a
    // panic leaves them active for recovery): they take part again once mapped anew.
    ClientListLock lock(m_clients);
    for (KSClient* client = m_clients.first(); client != nullptr; client = client->m_pNext)
    {
        if (client->isSharedBuffer())
        {
            m_clients.deactivate(client);
        }
    }
}
