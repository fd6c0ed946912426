// The host's side of the ASIO callbacks. The callback record carries no context, so one
// process-wide object answers them: the buffer switch renders the signal into the half the
// driver names; messages and rate changes are counted and queued for the host's main thread,
// which re-creates the buffers when the driver asks for it.
#pragma once

#include "SignalSource.h"
#include "SwitchTiming.h"

#include "qxasio/AsioTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace asiohost
{
// The engine version the host reports to the driver.
inline constexpr LONG kHostEngineVersion = 2;

struct tNotificationCounts
{
    std::uint64_t sampleRateChanges = 0;
    std::uint64_t resetRequests = 0;
    std::uint64_t bufferSizeChanges = 0;
    std::uint64_t resyncRequests = 0;
    std::uint64_t latencyChanges = 0;
};

class HostCallbacks
{
public:
    // Called on the driver's thread after every buffer switch (the latency benchmark).
    using SwitchObserver = void (*)(void* context);

    static HostCallbacks& instance();

    // The record handed to createBuffers.
    ASIOCallbacks* callbacks() { return &m_callbacks; }

    // What the buffer switch plays, and where: channel n of source goes to halves[h][n]. Only
    // while the driver is stopped. A null source plays nothing.
    void setPlayback(SignalSource* source, const std::vector<std::int32_t*>& half0,
                     const std::vector<std::int32_t*>& half1, std::uint32_t frames);
    void setSwitchObserver(SwitchObserver observer, void* context);

    std::uint64_t periods() const { return m_periods.load(); }
    // A stream of periods of this length starts (the driver is stopped); late periods are
    // counted over every stream (SwitchTiming.h) and read while the driver is stopped.
    void beginTiming(double periodSeconds, std::uint64_t slackPeriods)
    {
        m_timing.begin(periodSeconds, slackPeriods);
    }
    // The stream stopped at stopped (taken before the driver stopped).
    void endTiming(SwitchTiming::Clock::time_point stopped) { m_timing.end(stopped); }
    // The time is counted anew from the next buffer switch (the driver is stopped).
    void restartTiming();
    std::uint64_t latePeriods() const { return m_timing.latePeriods(); }
    // The first buffer switch since the time was counted anew: where playing time starts.
    std::optional<SwitchTiming::Clock::time_point> firstSwitch() const;
    tNotificationCounts counts() const;

    // Taken by the host's main thread: whether the driver asked for new buffers (a reset or
    // buffer size change) since the last call, whether latencies changed, and the lines to print.
    bool takeBufferRequest() { return m_bufferRequest.exchange(false); }
    bool takeLatencyChange() { return m_latencyChange.exchange(false); }
    std::vector<std::string> takeEvents();

    // Back to no playback, no counts and nothing pending.
    void reset();

private:
    HostCallbacks();

    static void bufferSwitch(LONG index, ASIOBool directProcess);
    static ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool directProcess);
    static void sampleRateDidChange(ASIOSampleRate rate);
    static LONG asioMessage(LONG selector, LONG value, void* message, double* opt);

    void play(LONG index);
    void note(const std::string& line);

    ASIOCallbacks m_callbacks{};
    SignalSource* m_source = nullptr;
    std::vector<std::int32_t*> m_halves[2];
    std::uint32_t m_frames = 0;
    SwitchObserver m_observer = nullptr;
    void* m_observerContext = nullptr;

    std::atomic<std::uint64_t> m_periods{0};
    SwitchTiming m_timing; // the driver's thread only, while started
    // Of the first buffer switch in clock ticks; 0 before it.
    std::atomic<SwitchTiming::Clock::rep> m_firstSwitch{0};
    std::atomic<std::uint64_t> m_sampleRateChanges{0};
    std::atomic<std::uint64_t> m_resetRequests{0};
    std::atomic<std::uint64_t> m_bufferSizeChanges{0};
    std::atomic<std::uint64_t> m_resyncRequests{0};
    std::atomic<std::uint64_t> m_latencyChanges{0};
    std::atomic<bool> m_bufferRequest{false};
    std::atomic<bool> m_latencyChange{false};

    std::mutex m_eventsLock; // guards m_events
    std::vector<std::string> m_events;
};
} // namespace asiohost
