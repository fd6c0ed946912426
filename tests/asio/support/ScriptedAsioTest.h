// The ASIO driver, created through COM, against the scripted kernel driver reached through the
// in-process transport. The test plays the kernel driver from this process: the driver's
// requests carry its own event handles and the address of its shared buffer, which are valid
// here, so the test signals the period and notification events and reads the slots itself.
// Host callbacks go to one recording host per test.
#pragma once

#include "support/AsioTestSupport.h"
#include "support/RecordingHost.h"

#include <ScriptedKernel.h>
#include <winkm/InProcessKernel.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>
#include <qorx4/SharedBuffer.h>

#include "win/Handles.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace QXAsioTest
{
inline constexpr GUID kAudioInterfaceClass = {
    0x3054FEFA, 0x4748, 0x4CF0, {0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F}};

class ScriptedAsioTest : public AsioServerTest
{
protected:
    static constexpr std::uint32_t kFrames = 192;
    static constexpr std::uint32_t kOutputLatency = 100;

    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
        answerAsDevice();
    }

    void TearDown() override
    {
        if (m_driver)
        {
            EXPECT_EQ(m_driver->Release(), 0u);
            m_driver = nullptr;
        }
        AsioServerTest::TearDown();
    }

    // The answers of a device of this product and of its kernel driver.
    void answerAsDevice()
    {
        using scripted::tAnswer;
        m_kernel.answerWith(IOCTL_USB_GET_DESCRIPTOR,
                            [](const scripted::tSeen& seen)
                            {
                                if (seen.input.size() >= 8 && seen.input[4] == 1)
                                    return tAnswer::replyWith({18, 1, 0x00, 0x02, 0xFF, 0, 0, 64,
                                                               0x1A, 0x2F, 0x00, 0x11, 0x04, 0x01,
                                                               0, 0, 0, 1});
                                return tAnswer::fail(scripted::kStatusUnsuccessful);
                            });
        m_kernel.answer(IOCTL_USB_GET_DRIVER_VERSION,
                        tAnswer::replyWith(scripted::bytesOf(DRIVER_VERSION)));
        m_kernel.answer(IOCTL_AUDIO_GET_CHANNEL_INFO,
                        tAnswer::replyWith(scripted::bytesOf(tChannelInfo{0, 4, {}})));
        m_kernel.answer(IOCTL_USB_SEND_MESSAGE,
                        tAnswer::replyWith({1, 0, 0, 0x21, 0x07, 0x03, 0x10, 0x11, 0x80, 0x81, 0x90,
                                            0x91, 2, 1, 0x55}));
        answerStreamInfo({48000, kFrames, 0, kOutputLatency});
        m_kernel.answer(IOCTL_AUDIO_GET_BUFFER_CONFIG,
                        tAnswer::replyWith(scripted::bytesOf(tBufferConfig{5, kFrames, 1})));
        for (std::uint32_t code : {IOCTL_AUDIO_REGISTER_CLIENT, IOCTL_AUDIO_UNREGISTER_CLIENT,
                                   IOCTL_AUDIO_MAP_BUFFER, IOCTL_AUDIO_UNMAP_BUFFER})
            m_kernel.answer(code, tAnswer{});
        answerResetReason(0);
    }

    void answerStreamInfo(const tStreamInfo& info)
    {
        m_kernel.answer(IOCTL_AUDIO_GET_STREAM_INFO,
                        scripted::tAnswer::replyWith(scripted::bytesOf(info)));
    }
    void answerResetReason(std::uint32_t reason)
    {
        m_kernel.answer(IOCTL_AUDIO_GET_RESET_REASON,
                        scripted::tAnswer::replyWith(scripted::bytesOf(reason)));
    }

    int plugDevice()
    {
        scripted::tInterfaceClass bytes;
        std::memcpy(bytes.data(), &kAudioInterfaceClass, sizeof kAudioInterfaceClass);
        int device = -1;
        m_bridge.enter([&] { device = m_kernel.plugIn(u"USB\\VID_2F1A&PID_1100", {bytes}); });
        m_bridge.flushNotifications();
        return device;
    }

    // A driver object, initialised against the plugged device.
    void createInitialisedDriver()
    {
        m_device = plugDevice();
        m_driver = createDriver();
        ASSERT_NE(m_driver, nullptr);
        ASSERT_EQ(m_driver->init(nullptr), ASIOTrue);
    }

    std::vector<scripted::tSeen> seenWith(std::uint32_t code) const
    {
        std::vector<scripted::tSeen> result;
        for (const scripted::tSeen& seen : m_kernel.seen())
            if (seen.code == code)
                result.push_back(seen);
        return result;
    }

    // The event handles the driver registered: {notification, period}.
    std::pair<HANDLE, HANDLE> registeredEvents() const
    {
        const auto seen = seenWith(IOCTL_AUDIO_REGISTER_CLIENT);
        if (seen.empty() || seen.back().input.size() != sizeof(tClientEvents))
            return {nullptr, nullptr};
        tClientEvents events{};
        std::memcpy(&events, seen.back().input.data(), sizeof events);
        return {reinterpret_cast<HANDLE>(events.notificationEvent),
                reinterpret_cast<HANDLE>(events.periodEvent)};
    }

    // The shared buffer the driver mapped last.
    tSharedBufferHeader* mappedBuffer() const
    {
        const auto seen = seenWith(IOCTL_AUDIO_MAP_BUFFER);
        if (seen.empty() || seen.back().input.size() != sizeof(tBufferMapping))
            return nullptr;
        tBufferMapping mapping{};
        std::memcpy(&mapping, seen.back().input.data(), sizeof mapping);
        return reinterpret_cast<tSharedBufferHeader*>(mapping.address);
    }

    // Sets both counters to 1, as the kernel driver does when it maps a buffer.
    static void preparePeriods(tSharedBufferHeader* header)
    {
        std::atomic_ref<std::uint32_t>(header->driverPeriod).store(1);
        std::atomic_ref<std::uint32_t>(header->clientPeriod).store(1);
    }
    // Completes count driver periods and signals the period event once.
    void completePeriods(tSharedBufferHeader* header, std::uint32_t count)
    {
        std::atomic_ref<std::uint32_t>(header->driverPeriod).fetch_add(count);
        SetEvent(registeredEvents().second);
    }
    static std::uint32_t clientPeriod(tSharedBufferHeader* header)
    {
        return std::atomic_ref<std::uint32_t>(header->clientPeriod).load();
    }
    // Output channel c of the slot a period counter names.
    static const std::int32_t* slotChannel(tSharedBufferHeader* header, std::uint32_t counter,
                                           std::uint32_t channel)
    {
        return reinterpret_cast<const std::int32_t*>(
            reinterpret_cast<const std::uint8_t*>(header) +
            sharedBufferChannelOffset(header->inputs, header->outputs, header->frames, counter,
                                      header->inputs + channel));
    }

    // In this order: the driver goes before the transport, the transport before the kernel.
    scripted::ScriptedKernel m_kernel;
    winkm::InProcessKernel m_bridge;
    IASIO* m_driver = nullptr;
    int m_device = -1;
};
} // namespace QXAsioTest
