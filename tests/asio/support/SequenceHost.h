// A host that plays the simulated device's sequence signal on every output, one frame counter
// per channel, and notes the driver's rate changes and reset messages.
#pragma once

#include "qxasio/IASIO.h"

#include <sim/SequenceSignal.h>

#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace QXAsioTest
{
// Its callbacks are static and reach the host through s_current, which the constructor sets and
// the destructor clears, so only the most recently constructed host receives callbacks and it must
// outlive the driver's streaming.
class SequenceHost
{
public:
    SequenceHost() { s_current = this; }
    ~SequenceHost() { s_current = nullptr; }

    // The time-info switch is null, so this host takes only the plain buffer switch.
    ASIOCallbacks callbacks{&SequenceHost::bufferSwitch, &SequenceHost::sampleRateDidChange,
                            &SequenceHost::asioMessage, nullptr};
    ASIOBufferInfo infos[4] = {};

    // Marks all four infos as outputs on channels 0 to 3 with empty buffer pointers, and sets the
    // frames each switch writes per channel; call it before the infos are handed to the driver.
    void prepare(std::uint32_t frames)
    {
        m_frames = frames;
        for (LONG channel = 0; channel < 4; ++channel)
            infos[channel] = {ASIOFalse, channel, {nullptr, nullptr}};
    }

    std::uint64_t switches() const { return m_switches.load(); }
    std::uint64_t framesPlayed() const { return m_framePosition.load(); }

    std::size_t messageCount() const { return m_messageCount.load(); }

    // Waits until the condition holds (a hang guard, not a measure); the condition runs under
    // the host's lock and reads only its counters.
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, qxtest::kHangGuard, condition);
    }

    double rateChangedTo() const
    {
        std::lock_guard guard(m_lock);
        return m_rate;
    }
    std::vector<LONG> messages() const
    {
        std::lock_guard guard(m_lock);
        return m_messages;
    }

private:
    void onSwitch(LONG half)
    {
        // Every channel starts at the same frame position, so after n switches of 192 frames each
        // channel plays its own sequence from frame 192n; the position advances only once all
        // channels are written.
        const std::uint64_t start = m_framePosition.load();
        for (const ASIOBufferInfo& info : infos)
        {
            auto* samples = static_cast<std::int32_t*>(info.buffers[half]);
            for (std::uint32_t i = 0; i < m_frames; ++i)
            {
                // The 24-bit sequence value in the host's upper 24 bits.
                const auto value = static_cast<std::uint32_t>(QX::SIM::sequenceSample(
                    static_cast<std::uint32_t>(info.channelNum), start + i));
                // Shifting by 8 puts the 24-bit value in the upper bits, so 0x000123 becomes
                // 0x00012300.
                samples[i] = static_cast<std::int32_t>(value << 8);
            }
        }
        m_framePosition += m_frames;
        ++m_switches;
        m_changed.notify_all();
    }

    static void bufferSwitch(LONG half, ASIOBool) { s_current->onSwitch(half); }
    static void sampleRateDidChange(ASIOSampleRate rate)
    {
        {
            std::lock_guard guard(s_current->m_lock);
            s_current->m_rate = rate;
        }
        s_current->m_changed.notify_all();
    }
    // Claims only reset requests and buffer-size changes; those two are recorded and acknowledged
    // with 1, and any other selector, the engine version query included, gets 0.
    static LONG asioMessage(LONG selector, LONG value, void*, double*)
    {
        if (selector == kAsioSelectorSupported)
            return value == kAsioResetRequest || value == kAsioBufferSizeChange ? 1 : 0;
        if (selector == kAsioResetRequest || selector == kAsioBufferSizeChange)
        {
            {
                std::lock_guard guard(s_current->m_lock);
                s_current->m_messages.push_back(selector);
            }
            // The count is atomic so messageCount can be read without the lock.
            ++s_current->m_messageCount;
            s_current->m_changed.notify_all();
            return 1;
        }
        return 0;
    }

    static inline SequenceHost* s_current = nullptr;
    std::uint32_t m_frames = 0;
    std::atomic<std::uint64_t> m_framePosition{0};
    std::atomic<std::uint64_t> m_switches{0};
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    double m_rate = 0.0;
    std::vector<LONG> m_messages;
    std::atomic<std::size_t> m_messageCount{0};
};

} // namespace QXAsioTest
