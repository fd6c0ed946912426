// A host of the ASIO driver that records what the driver's callbacks tell it, under a lock: the
// callbacks come from the driver's streaming thread while the test reads from its own.
#pragma once

#include "qxasio/IASIO.h"

#include "win/Threads.h"

#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace QXAsioTest
{
// What the recording host saw, in the order it came.
struct tHostEvent
{
    enum class eKind
    {
        BufferSwitch,
        BufferSwitchTimeInfo,
        RateChanged,
        Message
    };
    eKind kind;
    LONG value;  // the half, or the message selector
    double rate; // RateChanged
};

// A host of the kind the callbacks are written for: it answers asioMessage from its feature
// set, fills each output half it is asked for from a sample function, and records everything.
class RecordingHost
{
public:
    RecordingHost() { s_current = this; }
    ~RecordingHost() { s_current = nullptr; }

    // Which selectors the host takes (kAsioSelectorSupported) and whether it takes time info.
    bool takesResetRequest = true;
    bool takesBufferSizeChange = true;
    bool takesTimeInfo = false;
    LONG engineVersion = 2;

    // The sample written to channel c, frame i of the n-th buffer switch (n from 0).
    std::function<std::int32_t(int channel, std::uint32_t frame, std::uint64_t switchIndex)>
        sample = [](int channel, std::uint32_t frame, std::uint64_t switchIndex)
    {
        return static_cast<std::int32_t>(((switchIndex & 0xFF) << 24) | (channel << 20) |
                                         (frame << 8));
    };

    ASIOCallbacks callbacks{&RecordingHost::bufferSwitch, &RecordingHost::sampleRateDidChange,
                            &RecordingHost::asioMessage, &RecordingHost::bufferSwitchTimeInfo};
    ASIOBufferInfo infos[4] = {};
    LONG channelCount = 0;
    std::uint32_t frames = 0;

    // Sets up infos for the listed output channels.
    void useOutputs(std::initializer_list<LONG> channels, std::uint32_t framesPerBuffer)
    {
        channelCount = 0;
        for (LONG channel : channels)
            infos[channelCount++] = {ASIOFalse, channel, {nullptr, nullptr}};
        frames = framesPerBuffer;
    }

    std::vector<tHostEvent> events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::size_t switches() const
    {
        std::lock_guard guard(m_lock);
        return m_switches;
    }
    // What the thread that called the last buffer switch was.
    DWORD switchThreadId() const { return m_switchThread.load(); }
    std::string switchThreadName() const
    {
        std::lock_guard guard(m_lock);
        return m_switchThreadName;
    }

    // Waits until count events were recorded; false once the hang guard has run out.
    bool waitForEvents(std::size_t count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, qxtest::kHangGuard,
                                  [&] { return m_events.size() >= count; });
    }

    // Run on the streaming thread during each buffer switch.
    std::function<void()> onSwitch;

private:
    void fill(LONG half)
    {
        const std::uint64_t index = m_switches;
        for (LONG i = 0; i < channelCount; ++i)
        {
            auto* samples = static_cast<std::int32_t*>(infos[i].buffers[half]);
            for (std::uint32_t frame = 0; frame < frames; ++frame)
                samples[frame] = sample(infos[i].channelNum, frame, index);
        }
    }
    void record(tHostEvent event)
    {
        {
            std::lock_guard guard(m_lock);
            m_events.push_back(event);
            if (event.kind == tHostEvent::eKind::BufferSwitch ||
                event.kind == tHostEvent::eKind::BufferSwitchTimeInfo)
                ++m_switches;
        }
        m_changed.notify_all();
    }
    void onBufferSwitch(LONG half, tHostEvent::eKind kind)
    {
        m_switchThread = GetCurrentThreadId();
        {
            std::lock_guard guard(m_lock);
            m_switchThreadName = qxwin::debuggerThreadName(GetCurrentThreadId());
        }
        fill(half);
        if (onSwitch)
            onSwitch();
        record({kind, half, 0.0});
    }

    static void bufferSwitch(LONG half, ASIOBool)
    {
        s_current->onBufferSwitch(half, tHostEvent::eKind::BufferSwitch);
    }
    static ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool)
    {
        s_current->lastTime = *time;
        s_current->onBufferSwitch(half, tHostEvent::eKind::BufferSwitchTimeInfo);
        return time;
    }
    static void sampleRateDidChange(ASIOSampleRate rate)
    {
        s_current->record({tHostEvent::eKind::RateChanged, 0, rate});
    }
    static LONG asioMessage(LONG selector, LONG value, void*, double*)
    {
        RecordingHost& host = *s_current;
        if (selector == kAsioSelectorSupported)
        {
            switch (value)
            {
            case kAsioEngineVersion:
                return 1;
            case kAsioResetRequest:
                return host.takesResetRequest ? 1 : 0;
            case kAsioBufferSizeChange:
                return host.takesBufferSizeChange ? 1 : 0;
            default:
                return 0;
            }
        }
        if (selector == kAsioEngineVersion)
            return host.engineVersion;
        if (selector == kAsioSupportsTimeInfo)
            return host.takesTimeInfo ? 1 : 0;
        host.record({tHostEvent::eKind::Message, selector, 0.0});
        return 1;
    }

public:
    ASIOTime lastTime{};

private:
    static inline RecordingHost* s_current = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<tHostEvent> m_events;
    std::size_t m_switches = 0;
    std::atomic<DWORD> m_switchThread{0};
    std::string m_switchThreadName;
};
} // namespace QXAsioTest
