// The driver control client against the kernel driver's streaming engine and USB layer on the
// virtual clock, through the in-process transport: what the driver answers so far.
#include "EngineKernel.h"

#include "../../qhl2/support/Qhl2TestKernel.h"

#include "AudioClient/Device.h"

#include <qorx4/BufferPresets.h>

#include <winkm/InProcessKernel.h>

#include "win/Handles.h"
#include "win/Synch.h"

#include <vector>

namespace enginetest
{
namespace
{
// Each test runs against a started engine with the client already connected; the connect callback
// counts the client's change notifications in m_nChanges.
class EngineAnswersTest : public ::testing::Test, protected qhl2test::FoundationScope
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.started());
        ASSERT_TRUE(m_client.connect([this] { ++m_nChanges; }));
    }

    // In this order: the client goes first, then the transport, then the kernel.
    EngineKernel m_engine;
    winkm::InProcessKernel m_bridge;
    AudioClient::Device m_client;
    int m_nChanges = 0;
};

TEST_F(EngineAnswersTest, TheDeviceIsFoundOpenedAndDescribed)
{
    // Connecting is expected to report exactly one change, the device found at connect.
    EXPECT_EQ(m_nChanges, 1);
    const tDeviceIdentity device = m_engine.identity();
    const QX::QHL2::USBDeviceInfo& info = m_client.getDeviceInfo();
    EXPECT_EQ(info.vendorId, device.vendorId);
    EXPECT_EQ(info.productId, device.productId);
    EXPECT_EQ(info.revision, device.revision);
    EXPECT_EQ(info.manufacturer, device.manufacturer);
    EXPECT_EQ(info.product, device.product);
    EXPECT_EQ(info.serialNumber, device.serialNumber);
    QX::GP::String version;
    ASSERT_TRUE(m_client.getDriverVersion(version));
    EXPECT_EQ(version, QX::GP::String(u"4.2.0"));
}

TEST_F(EngineAnswersTest, RateAndBufferSettingsRoundTrip)
{
    ASSERT_TRUE(m_client.setSampleRate(96000));
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, 96000u);
    tStreamInfo info{};
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    EXPECT_EQ(info.sampleRate, 96000u);
    EXPECT_EQ(info.inputLatency, 0u);

    // Preset 2 of the 96 kHz list, as the shared preset rule counts it.
    ASSERT_TRUE(m_client.setBufferConfig(tBufferConfig{2, 0, 2}));
    // count receives the length of the 96 kHz preset list; only presets[2] is used, and the cached
    // configuration and the stream frames are both expected to match it after re-reading.
    std::uint32_t count = 0;
    const std::uint32_t* presets = getBufferSizePresets(96000, count);
    ASSERT_TRUE(m_client.updateBufferConfig());
    EXPECT_EQ(m_client.getCachedBufferConfig(), (tBufferConfig{2, presets[2], 2}));
    ASSERT_TRUE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().frames, presets[2]);

    // What the control interface refuses leaves the driver as it was.
    EXPECT_FALSE(m_client.setSampleRate(192000));
    EXPECT_FALSE(m_client.setBufferConfig(tBufferConfig{11, 0, 1}));
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    EXPECT_EQ(info.sampleRate, 96000u);
}

TEST_F(EngineAnswersTest, StatusResetReasonAndStatistics)
{
    // With no client registered the driver reports idle, zero clients and a zero reserved field.
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.reserved, 0u);
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
    // A handle without a client reads a reason of 0.
    std::uint32_t reason = 0xFFFFFFFF;
    ASSERT_TRUE(m_client.getResetReason(&reason));
    EXPECT_EQ(reason, 0u);
    // Resetting with no flags and with the client-underrun flag both go through; afterwards the
    // underrun count reads 0.
    m_client.resetStatistics(0);
    m_client.resetStatistics(STATISTICS_CLIENT_UNDERRUNS);
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, 0u);
}

TEST_F(EngineAnswersTest, TheLatencyTestRunsAndReports)
{
    // running follows the latency check, 1 after start and 0 after stop; reset returns 0 as well.
    EXPECT_EQ(m_client.startLatencyCheck(), 0u);
    tLatencyReport report{};
    ASSERT_TRUE(m_client.readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.version, LATENCY_REPORT_VERSION);
    EXPECT_EQ(report.running, 1);
    EXPECT_EQ(m_client.stopLatencyCheck(), 0u);
    ASSERT_TRUE(m_client.readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.running, 0);
    EXPECT_EQ(m_client.resetLatencyCheck(), 0u);
}
TEST_F(EngineAnswersTest, AClientWithEventsAndASharedBufferStreams)
{
    // The buffer is not VirtualAlloc's: its mapping is carried as registered here.
    m_bridge.carryBuffer(IOCTL_AUDIO_MAP_BUFFER, offsetof(tBufferMapping, size),
                         offsetof(tBufferMapping, address));
    // Auto-reset events, so each satisfied wait consumes one signal.
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(m_client.registerClient(notification, period));
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientCount, 1u);
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);

    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t frames = m_client.getCachedStreamInfo().frames;
    // The buffer holds no inputs and four outputs; a vector of 64-bit words rounds the size up to
    // whole words and keeps the header 8-byte aligned, so a size of 100 bytes would take 13 words.
    const std::uint64_t size = sharedBufferSize(0, 4, frames);
    std::vector<std::uint64_t> memory((size + 7) / 8, 0);
    auto* header = reinterpret_cast<tSharedBufferHeader*>(memory.data());
    header->size = static_cast<std::uint32_t>(size);
    header->frames = frames;
    header->outputs = 4;
    header->outputMask = 0xF;
    // Mapping the buffer moves the driver from idle to streaming.
    ASSERT_TRUE(m_client.mapSharedBuffer(header));
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);

    // The driver's periods reach this process's event and advance the header's counter.
    const std::uint32_t before = header->driverPeriod;
    // Each of three waits allows 200 ms for a period signal; the counter read before the waits
    // must have grown after them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(period, 200), WAIT_OBJECT_0);
    EXPECT_GT(header->driverPeriod, before);

    // Teardown goes in reverse: unmapping returns the driver to idle, unregistering drops the
    // client count to 0, and only then are the event handles closed.
    ASSERT_TRUE(m_client.unmapSharedBuffer());
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
    ASSERT_TRUE(m_client.unregisterClient());
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientCount, 0u);
    CloseHandle(notification);
    CloseHandle(period);
}
} // namespace
} // namespace enginetest
