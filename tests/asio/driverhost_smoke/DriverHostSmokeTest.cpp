// The ASIO driver as a host program meets it: registered, created through COM and streaming for
// about a second to the driver host in a process of its own, which captures what the device
// received.
#include "support/AsioTestSupport.h"
#include "support/SequenceHost.h"

#include <HostProcess.h>

#include "AudioClient/Device.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include "win/DriverHost.h"

#include <fstream>
#include <iterator>

namespace
{
using namespace QXAsioTest;

// The samples of a 24-bit PCM WAVE file, sign-extended and interleaved; empty when the file is
// none.
std::vector<std::int32_t> readCapture(const std::string& path, std::uint16_t& channels)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at, int size)
    {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | bytes[at + i];
        return value;
    };
    std::vector<std::int32_t> samples;
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return samples;
    std::uint16_t bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const std::size_t size = word(at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size())
        {
            channels = static_cast<std::uint16_t>(word(body + 2, 2));
            bits = static_cast<std::uint16_t>(word(body + 14, 2));
        }
        else if (id == "data" && bits == 24)
        {
            const std::size_t end = std::min(bytes.size(), body + size);
            for (std::size_t i = body; i + 3 <= end; i += 3)
                samples.push_back(static_cast<std::int32_t>(word(i, 3) << 8) >> 8);
        }
        at = body + size + (size & 1);
    }
    return samples;
}

// The foundation parts this process's own control client needs, for the test's whole life.
class FoundationScope
{
public:
    FoundationScope()
    {
        EXPECT_TRUE(QX::GP::initCriticalSectionPool());
        EXPECT_TRUE(QX::GP::DeviceNotificationHelper::createWindow(0x51584153)); // "QXAS"
    }
    ~FoundationScope()
    {
        QX::GP::DeviceNotificationHelper::destroyWindow();
        QX::GP::exitCriticalSectionPool();
    }
};

class DriverHostSmokeTest : public AsioServerTest, protected FoundationScope
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
        ASSERT_TRUE(m_host.start({"--capture", capturePath()})) << m_host.process().output();
        qxwin::setDriverHostFolder(m_host.runtimeFolder());
    }

    void TearDown() override
    {
        if (m_host.process().running())
        {
            EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
        }
        AsioServerTest::TearDown();
    }

    std::string capturePath() const { return m_host.folder() + "/capture.wav"; }

    hosttest::HostProcess m_host{""};
    SequenceHost m_asioHost;
};

TEST_F(DriverHostSmokeTest, ASecondOfTheHostsSignalReachesTheDevice)
{
    IASIO* driver = createDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    LONG minSize = 0, maxSize = 0, frames = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minSize, &maxSize, &frames, &granularity), ASE_OK);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    m_asioHost.prepare(static_cast<std::uint32_t>(frames));
    ASSERT_EQ(driver->createBuffers(m_asioHost.infos, 4, frames, &m_asioHost.callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    // Another client of the control interface, to read the driver's counters.
    AudioClient::Device observer;
    ASSERT_TRUE(observer.connect([] {}));
    const auto periods = static_cast<std::uint64_t>(rate) / static_cast<std::uint64_t>(frames);
    ASSERT_TRUE(m_asioHost.waitFor([&] { return m_asioHost.switches() >= periods; }));
    EXPECT_EQ(driver->stop(), ASE_OK);
    tDriverStatus status{};
    ASSERT_TRUE(observer.getStatus(&status));
    observer.disconnect();
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->Release(), 0u);
    ASSERT_EQ(m_host.quit(), 0) << m_host.process().output();

    std::uint16_t channels = 0;
    const std::vector<std::int32_t> samples = readCapture(capturePath(), channels);
    ASSERT_EQ(channels, 4u);
    // Every sound sample is the sequence sample of its channel at the frame that channel 0
    // names, and the sequence never goes back. A period the host delivered late on a loaded
    // machine makes the kernel driver count an underrun and play two slots as they are, which
    // may break the order twice; nothing else may.
    std::uint64_t soundFrames = 0;
    std::uint64_t faults = 0;
    std::int64_t nextPosition = -1;
    for (std::size_t frame = 0; frame + 4 <= samples.size(); frame += 4)
    {
        if (samples[frame] == 0 && samples[frame + 1] == 0 && samples[frame + 2] == 0 &&
            samples[frame + 3] == 0)
            continue;
        const auto position = static_cast<std::int64_t>(samples[frame] & 0xFFFFF);
        if (nextPosition >= 0 && position < nextPosition)
            ++faults;
        for (std::uint32_t channel = 0; channel < 4; ++channel)
            if (samples[frame + channel] !=
                QX::SIM::sequenceSample(channel, static_cast<std::uint64_t>(position)))
                ++faults;
        nextPosition = position + 1;
        ++soundFrames;
    }
    EXPECT_LE(faults, 2 * std::uint64_t{status.clientUnderruns});
    // At least half of what the host played was heard.
    EXPECT_GE(soundFrames, m_asioHost.framesPlayed() / 2);
}
} // namespace
