// What the hardware-access-layer tests run against: the foundation's locks and notification
// window on the test's thread, a virtual kernel with the scripted driver reached through the
// in-process transport, and the answers a device of this product gives to the requests the
// layer sends.
#pragma once

#include <ScriptedKernel.h>
#include <winkm/InProcessKernel.h>

#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include "win/Guid.h"
#include "win/Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace qhl2test
{
inline constexpr GUID kAudioClass = {
    0x3054FEFA, 0x4748, 0x4CF0, {0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F}};
inline constexpr QX::GP::u32 kControlPanelCode = 0x51584350; // "QXCP"

inline scripted::tInterfaceClass classBytes(const GUID& guid)
{
    scripted::tInterfaceClass bytes;
    std::memcpy(bytes.data(), &guid, sizeof guid);
    return bytes;
}

// An 18-byte device descriptor.
inline scripted::Bytes deviceDescriptor(std::uint16_t vendorId, std::uint16_t productId,
                                        std::uint16_t revision, std::uint8_t manufacturer = 0,
                                        std::uint8_t product = 0, std::uint8_t serial = 0)
{
    return {18,
            1,
            0x00,
            0x02,
            0xFF,
            0,
            0,
            64,
            static_cast<std::uint8_t>(vendorId),
            static_cast<std::uint8_t>(vendorId >> 8),
            static_cast<std::uint8_t>(productId),
            static_cast<std::uint8_t>(productId >> 8),
            static_cast<std::uint8_t>(revision),
            static_cast<std::uint8_t>(revision >> 8),
            manufacturer,
            product,
            serial,
            1};
}

// A string descriptor: its length, type 3, then the text in UTF-16LE.
inline scripted::Bytes stringDescriptor(const std::u16string& text)
{
    scripted::Bytes bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t ch : text)
    {
        bytes.push_back(static_cast<std::uint8_t>(ch));
        bytes.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    return bytes;
}

// The foundation parts the layer needs, for the whole life of a test object (a base, so they
// outlive the test's members).
class FoundationScope
{
public:
    FoundationScope()
    {
        EXPECT_TRUE(QX::GP::initCriticalSectionPool());
        EXPECT_TRUE(QX::GP::DeviceNotificationHelper::createWindow(kControlPanelCode));
    }
    ~FoundationScope()
    {
        QX::GP::DeviceNotificationHelper::destroyWindow();
        QX::GP::exitCriticalSectionPool();
    }
};

// A device as the scripted driver plays it: its descriptors and strings, the driver version,
// the channel information and the features reply.
struct tDeviceAnswers
{
    scripted::Bytes descriptor = deviceDescriptor(0x2F1A, 0x1100, 0x0104, 1, 2, 3);
    std::map<std::uint8_t, scripted::Bytes> strings = {{1, stringDescriptor(u"Mirolan")},
                                                       {2, stringDescriptor(u"Kelvane Audio 2")},
                                                       {3, stringDescriptor(u"KA2-000417")}};
    // How long descriptor requests wait in the driver before they complete.
    std::uint32_t descriptorDelayMs = 0;
};

class Qhl2Test : public ::testing::Test, protected FoundationScope
{
protected:
    // Answers every device the same way; a device's own answers go through m_kernel.answer.
    void answerAsDevice(const tDeviceAnswers& answers)
    {
        m_kernel.answerWith(
            IOCTL_USB_GET_DESCRIPTOR,
            [answers](const scripted::tSeen& seen)
            {
                if (seen.input.size() < 8)
                    return scripted::tAnswer::fail(scripted::kStatusInvalidParameter);
                scripted::Bytes reply;
                if (seen.input[4] == 1)
                    reply = answers.descriptor;
                else if (const auto it = answers.strings.find(seen.input[5]);
                         seen.input[4] == 3 && it != answers.strings.end())
                    reply = it->second;
                else
                    return scripted::tAnswer::fail(scripted::kStatusUnsuccessful);
                if (answers.descriptorDelayMs > 0)
                    return scripted::tAnswer::park(answers.descriptorDelayMs, reply);
                return scripted::tAnswer::replyWith(reply);
            });
        m_kernel.answer(IOCTL_USB_GET_DRIVER_VERSION,
                        scripted::tAnswer::replyWith(scripted::bytesOf(DRIVER_VERSION)));
        m_kernel.answer(IOCTL_AUDIO_GET_CHANNEL_INFO,
                        scripted::tAnswer::replyWith(scripted::bytesOf(tChannelInfo{0, 4, {}})));
        m_kernel.answer(IOCTL_USB_SEND_MESSAGE,
                        scripted::tAnswer::replyWith({1, 0, 0, 0x21, 0x07, 0x03, 0x10, 0x11, 0x80,
                                                      0x81, 0x90, 0x91, 2, 1, 0x55}));
    }

    // Plugs a device with the audio driver's interface in; its number.
    int plugAudioDevice(const std::u16string& hardwareId = u"USB\\VID_2F1A&PID_1100",
                        const std::u16string& instanceId = u"0000")
    {
        return m_kernel.plugIn(hardwareId, {classBytes(kAudioClass)}, instanceId);
    }

    std::u16string pathOf(int device) { return m_kernel.interfacePaths(device).front(); }

    static std::u16string lowerCased(std::u16string text)
    {
        for (char16_t& ch : text)
            if (ch >= u'A' && ch <= u'Z')
                ch = static_cast<char16_t>(ch + 32);
        return text;
    }

    // Delivers the arrivals and removals so far to the notification window.
    void pumpNotifications()
    {
        m_bridge.flushNotifications();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    scripted::ScriptedKernel m_kernel;
    winkm::InProcessKernel m_bridge;
};
} // namespace qhl2test
