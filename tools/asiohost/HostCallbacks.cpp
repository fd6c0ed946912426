/*
 * One process-wide object answers the driver's context-free callbacks, each static callback
 * reaching it through instance(). A buffer switch renders the current source into the half the
 * driver names, then counts and times the period. Messages and rate changes bump atomic counters,
 * add a line to a mutex-guarded queue and raise flags that the main thread takes. The playback
 * fields are plain members read on the driver's thread, so they may be changed only while the
 * driver is stopped.
 */
#include "HostCallbacks.h"

#include <cstdio>

namespace asiohost
{
HostCallbacks& HostCallbacks::instance()
{
    // A function-local static is built once, on first use, so callbacks() gives the same record
    // address for the whole process.
    static HostCallbacks host;
    return host;
}

HostCallbacks::HostCallbacks()
{
    // Both switch callbacks are filled in; whichever one the driver calls ends in play.
    m_callbacks.bufferSwitch = &HostCallbacks::bufferSwitch;
    m_callbacks.sampleRateDidChange = &HostCallbacks::sampleRateDidChange;
    m_callbacks.asioMessage = &HostCallbacks::asioMessage;
    m_callbacks.bufferSwitchTimeInfo = &HostCallbacks::bufferSwitchTimeInfo;
}

void HostCallbacks::setPlayback(SignalSource* source, const std::vector<std::int32_t*>& half0,
                                const std::vector<std::int32_t*>& half1, std::uint32_t frames)
{
    // The vectors are copied; the pointers in them refer to the driver's buffers.
    m_source = source;
    m_halves[0] = half0;
    m_halves[1] = half1;
    m_frames = frames;
}

void HostCallbacks::setSwitchObserver(SwitchObserver observer, void* context)
{
    m_observer = observer;
    m_observerContext = context;
}

tNotificationCounts HostCallbacks::counts() const
{
    // Each counter is loaded separately, so the counts are not a snapshot of one instant.
    tNotificationCounts counts;
    counts.sampleRateChanges = m_sampleRateChanges.load();
    counts.resetRequests = m_resetRequests.load();
    counts.bufferSizeChanges = m_bufferSizeChanges.load();
    counts.resyncRequests = m_resyncRequests.load();
    counts.latencyChanges = m_latencyChanges.load();
    return counts;
}

std::vector<std::string> HostCallbacks::takeEvents()
{
    std::lock_guard guard(m_eventsLock);
    std::vector<std::string> events;
    // Swapping under the lock empties the queue and hands back every line noted since the last
    // take.
    events.swap(m_events);
    return events;
}

void HostCallbacks::reset()
{
    setPlayback(nullptr, {}, {}, 0);
    setSwitchObserver(nullptr, nullptr);
    m_periods = 0;
    restartTiming();
    m_sampleRateChanges = 0;
    m_resetRequests = 0;
    m_bufferSizeChanges = 0;
    m_resyncRequests = 0;
    m_latencyChanges = 0;
    m_bufferRequest = false;
    m_latencyChange = false;
    // Taken and dropped only to empty the queue.
    takeEvents();
}

void HostCallbacks::restartTiming()
{
    m_timing.reset();
    // Zero means no switch yet, so the next play records a new first switch.
    m_firstSwitch = 0;
}

std::optional<SwitchTiming::Clock::time_point> HostCallbacks::firstSwitch() const
{
    const SwitchTiming::Clock::rep ticks = m_firstSwitch.load();
    if (ticks == 0)
        return std::nullopt;
    return SwitchTiming::Clock::time_point(SwitchTiming::Clock::duration(ticks));
}

void HostCallbacks::note(const std::string& line)
{
    std::lock_guard guard(m_eventsLock);
    m_events.push_back(line);
}

void HostCallbacks::play(LONG index)
{
    // A half the host never asked for is ignored rather than trusted.
    if (m_source && (index == 0 || index == 1) && m_halves[index].size() >= m_source->channels())
        m_source->render(m_halves[index].data(), m_frames);
    // Timing is counted on every switch, even when nothing was rendered.
    const SwitchTiming::Clock::time_point now = SwitchTiming::Clock::now();
    m_timing.onSwitch(now);
    // Recorded once per timing start: later switches find it non-zero.
    if (m_firstSwitch.load(std::memory_order_relaxed) == 0)
        m_firstSwitch = now.time_since_epoch().count();
    m_periods.fetch_add(1, std::memory_order_relaxed);
    // The observer runs last, after the half is rendered and the switch counted.
    if (m_observer)
        m_observer(m_observerContext);
}

void HostCallbacks::bufferSwitch(LONG index, ASIOBool directProcess)
{
    instance().play(index);
}

ASIOTime* HostCallbacks::bufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool directProcess)
{
    instance().play(index);
    // No time info is handed back to the driver.
    return nullptr;
}

void HostCallbacks::sampleRateDidChange(ASIOSampleRate rate)
{
    HostCallbacks& host = instance();
    ++host.m_sampleRateChanges;
    char line[96];
    // %.0f prints whole hertz, e.g. 44100.0 as "44100".
    std::snprintf(line, sizeof line, "the driver reports a sample rate of %.0f Hz", rate);
    host.note(line);
}

LONG HostCallbacks::asioMessage(LONG selector, LONG value, void* message, double* opt)
{
    HostCallbacks& host = instance();
    switch (selector)
    {
    case kAsioSelectorSupported:
        // Only what the host really does is claimed.
        return value == kAsioEngineVersion || value == kAsioResetRequest ||
                       value == kAsioBufferSizeChange || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return kHostEngineVersion;
    // A reset request and a buffer size change raise the same flag; the main thread answers both
    // with new buffers.
    case kAsioResetRequest:
        ++host.m_resetRequests;
        host.note("the driver asks for a reset");
        host.m_bufferRequest = true;
        return 1;
    case kAsioBufferSizeChange:
        ++host.m_bufferSizeChanges;
        host.note("the driver reports a buffer size change");
        host.m_bufferRequest = true;
        return 1;
    case kAsioResyncRequest:
        // Nothing is recorded here, so there is nothing to bring back in step.
        ++host.m_resyncRequests;
        host.note("the driver asks for a resync");
        return 1;
    case kAsioLatenciesChanged:
        ++host.m_latencyChanges;
        host.note("the driver reports new latencies");
        host.m_latencyChange = true;
        return 1;
    case kAsioSupportsTimeInfo:
        return 1;
    // 0 tells the driver the selector is not handled.
    default:
        return 0;
    }
}
} // namespace asiohost
