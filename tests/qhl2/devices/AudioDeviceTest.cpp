// The audio device object: connecting to a present or later device, the check that the kernel
// driver answers, removals of its own and of other devices, and disconnecting.
#include "../support/Qhl2TestKernel.h"

#include "qx/qhl2/AudioDevice.h"

namespace qhl2test
{
namespace
{
using QX::QHL2::AudioDevice;
using QX::QHL2::USBDeviceFilter;
using scripted::tAnswer;

// Fixture with one AudioDevice whose filter is set before each test, and a counter that the
// connect callback raises, so each test can see how often a device change was announced.
class AudioDeviceTest : public Qhl2Test
{
protected:
    void SetUp() override
    {
        answerAsDevice({});
        // The filter must be accepted for these tests to mean anything: type 1, the audio
        // interface class text and the layer's own vendor and product ids. A filter that is
        // refused leaves nothing to connect, as the last test shows.
        ASSERT_TRUE(m_audio.setDeviceFilter(
            USBDeviceFilter(1, QX::QHL2::kAudioInterfaceGuidText, nullptr,
                            QX::QHL2::audioDeviceVendorId(), QX::QHL2::audioDeviceProductId())));
    }

    bool connect()
    {
        // Every announcement the device makes goes through this callback, so m_nChanges counts
        // them.
        return m_audio.connect([this] { ++m_nChanges; });
    }

    AudioDevice m_audio;
    // Starts at zero in every test, because gtest builds a fresh fixture for each one.
    int m_nChanges = 0;
};

TEST_F(AudioDeviceTest, APresentDeviceIsOpenWhenConnectReturns)
{
    // The arrival is pumped before connect. connect finds the device already present, opens it
    // before returning and announces exactly once.
    const int device = plugAudioDevice();
    pumpNotifications();
    EXPECT_TRUE(connect());
    EXPECT_EQ(m_nChanges, 1);
    EXPECT_TRUE(m_audio.isOpen());
    EXPECT_EQ(m_audio.getDevice()->getPath(), lowerCased(pathOf(device)));
    EXPECT_EQ(m_audio.getDeviceInfo().product, u"Kelvane Audio 2");
}

TEST_F(AudioDeviceTest, ALaterArrivalOpensTheDevice)
{
    // With nothing plugged, connect returns false and announces nothing. It still follows
    // arrivals: the later plug opens the device with a single announcement.
    EXPECT_FALSE(connect());
    EXPECT_EQ(m_nChanges, 0);
    const int device = plugAudioDevice();
    pumpNotifications();
    EXPECT_TRUE(m_audio.isOpen());
    EXPECT_EQ(m_nChanges, 1);

    // Another device's removal leaves it; its own closes it.
    const int other = plugAudioDevice(u"USB\\VID_2F1A&PID_1100", u"0001");
    pumpNotifications();
    EXPECT_EQ(m_nChanges, 1); // taken only while none is open
    // Removing a device that is not the open one neither closes it nor announces.
    m_kernel.unplug(other);
    pumpNotifications();
    EXPECT_TRUE(m_audio.isOpen());
    EXPECT_EQ(m_nChanges, 1);
    // Removing its own device closes it and gives the second announcement.
    m_kernel.unplug(device);
    pumpNotifications();
    EXPECT_FALSE(m_audio.isOpen());
    EXPECT_EQ(m_nChanges, 2);
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
}

TEST_F(AudioDeviceTest, AnInterfaceTheDriverDoesNotServeIsClosedAgainUnannounced)
{
    // The driver refuses the channel info request. connect opens the interface, then closes it
    // again without calling back, and the equal open and close counts show it was closed.
    const int device = plugAudioDevice();
    m_kernel.answer(device, IOCTL_AUDIO_GET_CHANNEL_INFO,
                    tAnswer::fail(scripted::kStatusInvalidDeviceRequest));
    pumpNotifications();
    EXPECT_FALSE(connect());
    EXPECT_EQ(m_nChanges, 0);
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
}

TEST_F(AudioDeviceTest, DisconnectClosesAndStopsFollowing)
{
    plugAudioDevice();
    pumpNotifications();
    ASSERT_TRUE(connect());
    // disconnect closes the device and also stops the factory's search. A second device plugged
    // afterwards is not opened, and the count stays at the one announcement from connect.
    m_audio.disconnect();
    EXPECT_FALSE(m_audio.isOpen());
    EXPECT_FALSE(m_audio.getFactory().isSearching());
    plugAudioDevice(u"USB\\VID_2F1A&PID_1100", u"0001");
    pumpNotifications();
    EXPECT_FALSE(m_audio.isOpen());
    EXPECT_EQ(m_nChanges, 1);
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
}

TEST(AudioDeviceWithoutFilter, HasNoDeviceToConnect)
{
    FoundationScope foundation;
    AudioDevice audio;
    // A type 9 filter with empty class text is refused. With no filter, connect fails and nothing
    // opens.
    EXPECT_FALSE(audio.setDeviceFilter(USBDeviceFilter(9, "", nullptr, 0, 0)));
    EXPECT_FALSE(audio.connect([] {}));
    EXPECT_FALSE(audio.isOpen());
}
} // namespace
} // namespace qhl2test
