// Start and stop, the streaming thread, the per-period work and the notifications of the driver
// object.
#include "ASIODriver.h"

#include "ResetMessage.h"
#include "ThreadNaming.h"

#include "../module/SchedulerService.h"

#include "win/Handles.h"
#include "win/Multimedia.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <atomic>

namespace
{
// The timer period asked for while the driver is started, in milliseconds.
constexpr UINT kTimerPeriod = 1;
constexpr std::uint32_t kOutputChannels = 4;

std::atomic_ref<std::uint32_t> live(std::uint32_t& word)
{
    return std::atomic_ref<std::uint32_t>(word);
}

ASIOSamples splitSamples(std::uint64_t value)
{
    return {static_cast<ULONG>(value >> 32), static_cast<ULONG>(value & 0xFFFFFFFFu)};
}
} // namespace

ASIOError ASIODriver::start()
{
    if (m_started)
        return ASE_OK;
    if (!m_buffersCreated || !m_pCallbacks || !m_pSharedBuffer)
        return ASE_NotPresent;

    timeBeginPeriod(kTimerPeriod);
    m_stopRequested = false;
    m_hThread = CreateThread(nullptr, 0, &ASIODriver::threadEntry, this, 0, nullptr);
    if (!m_hThread)
    {
        // Nothing runs that the period was asked for.
        timeEndPeriod(kTimerPeriod);
        return ASE_NotPresent;
    }
    // Started before the mapping: the first period event may come as soon as the buffer is
    // mapped, and the thread serves periods only while started.
    m_started = true;
    if (WaitForSingleObject(m_hThreadStartedEvent, INFINITE) != WAIT_OBJECT_0 ||
        !m_pClient->mapSharedBuffer(m_pSharedBuffer))
    {
        // The thread must not stay behind unjoined for a later start or the destruction.
        endThread();
        m_started = false;
        timeEndPeriod(kTimerPeriod);
        return ASE_NotPresent;
    }
    return ASE_OK;
}

ASIOError ASIODriver::stop()
{
    if (!m_started || m_stopRequested)
        return ASE_OK;
    // From a callback the thread would wait for itself.
    if (onStreamingThread())
        return ASE_InvalidMode;
    m_pClient->unmapSharedBuffer();
    endThread();
    m_started = false;
    timeEndPeriod(kTimerPeriod);
    return ASE_OK;
}

void ASIODriver::endThread()
{
    m_stopRequested = true;
    SetEvent(m_hNotificationEvent);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

bool ASIODriver::onStreamingThread() const
{
    return m_streamingThreadId.load() == GetCurrentThreadId();
}

DWORD WINAPI ASIODriver::threadEntry(LPVOID parameter)
{
    static_cast<ASIODriver*>(parameter)->streamingThread();
    return 0;
}

void ASIODriver::streamingThread()
{
    m_streamingThreadId = GetCurrentThreadId();
    nameCurrentThreadForDebugger("ASIO");
    HANDLE task = joinProAudioTask();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    m_samplePosition = 0;
    ResetEvent(m_hPeriodEvent);
    SetEvent(m_hThreadStartedEvent);

    const HANDLE events[] = {m_hPeriodEvent, m_hNotificationEvent};
    while (!m_stopRequested)
    {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (m_stopRequested || result == WAIT_FAILED)
            break;
        if (result == WAIT_OBJECT_0)
        {
            // Every period the kernel driver completed and the host has not filled yet.
            std::uint32_t& clientPeriod = m_pSharedBuffer->clientPeriod;
            std::uint32_t& driverPeriod = m_pSharedBuffer->driverPeriod;
            while (live(clientPeriod).load() < live(driverPeriod).load())
            {
                processPeriod();
                live(clientPeriod).fetch_add(1);
            }
        }
        else if (result == WAIT_OBJECT_0 + 1)
        {
            onDriverNotification();
        }
    }
    leaveSchedulerTask(task);
    m_streamingThreadId = 0;
}

void ASIODriver::processPeriod()
{
    ASIOCallbacks* callbacks = m_pCallbacks;
    if (!m_started || !callbacks)
        return;
    const bool timeInfo = (m_hostFeatures & kHostTimeInfo) != 0;
    if (timeInfo)
    {
        const std::uint64_t nanoseconds = std::uint64_t{timeGetTime()} * 1000000u;
        std::lock_guard guard(m_timeMutex);
        const ASIOSamples time = splitSamples(nanoseconds);
        m_time.timeInfo.systemTime = {time.hi, time.lo};
        m_time.timeInfo.samplePosition = splitSamples(m_samplePosition);
    }

    const std::uint32_t counter = live(m_pSharedBuffer->clientPeriod).load();
    const int half = counter % 2 == 0 ? 1 : 0;
    if (timeInfo && callbacks->bufferSwitchTimeInfo)
        callbacks->bufferSwitchTimeInfo(&m_time, half, ASIOTrue);
    else if (callbacks->bufferSwitch)
        callbacks->bufferSwitch(half, ASIOTrue);
    // The slot the kernel driver takes next.
    convertOutputs(half, counter + 1);
    m_samplePosition += m_pSharedBuffer->frames;
}

void ASIODriver::convertOutputs(int half, std::uint32_t counter)
{
    const tSharedBufferHeader& header = *m_pSharedBuffer;
    const std::uint32_t frames = m_outputFrames;
    const std::uint32_t mask = live(m_pSharedBuffer->outputMask).load(std::memory_order_relaxed);
    for (std::uint32_t channel = 0; channel < kOutputChannels; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        auto* slot = reinterpret_cast<std::int32_t*>(
            reinterpret_cast<std::uint8_t*>(m_pSharedBuffer) +
            sharedBufferChannelOffset(header.inputs, header.outputs, frames, counter,
                                      header.inputs + channel));
        const std::int32_t* host =
            m_pOutputBuffers.get() +
            (channel + kOutputChannels * static_cast<std::uint32_t>(half)) * frames;
        // 32-bit host samples become right-aligned 24-bit sample words, sign kept.
        for (std::uint32_t i = 0; i < frames; ++i)
            slot[i] = host[i] >> 8;
    }
}

void ASIODriver::onDriverNotification()
{
    ASIOCallbacks* callbacks = m_pCallbacks;
    if (!m_pClient || !callbacks)
        return;
    std::uint32_t reason = 0;
    if (!m_pClient->getResetReason(&reason) || reason == 0)
        return;
    m_pClient->updateStreamInfo();
    m_pClient->updateBufferConfig();
    if ((reason & 0x1) && callbacks->sampleRateDidChange)
        callbacks->sampleRateDidChange(m_pClient->getCachedStreamInfo().sampleRate);
    if (reason & 0x2)
    {
        const LONG selector = chooseResetMessage(m_hostFeatures, m_controlPanelOpen);
        if (selector != 0 && callbacks->asioMessage)
            callbacks->asioMessage(selector, 0, nullptr, nullptr);
    }
}

void ASIODriver::onDeviceChanged()
{
    if (!m_pClient || !m_pClient->isOpen())
        return; // a removal sends nothing
    // An arrival opens a new handle, which the kernel driver knows nothing of: register it with
    // the events the driver already has, or the buffers the host rebuilds could never be mapped.
    if (m_initialised)
        m_pClient->registerClient(m_hNotificationEvent, m_hPeriodEvent);
    ASIOCallbacks* callbacks = m_pCallbacks;
    // An arrival while started: the host rebuilds its buffers.
    if (!m_started || !callbacks)
        return;
    m_pClient->updateStreamInfo();
    m_pClient->updateBufferConfig();
    if (callbacks->asioMessage)
        callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}
