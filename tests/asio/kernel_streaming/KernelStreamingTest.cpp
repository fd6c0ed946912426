// The ASIO driver, created through COM, streaming through the real kernel driver on the virtual
// clock in this process, to the simulated device: what the host writes arrives bit for bit, and
// a rate change made by another client reaches the host, which rebuilds its buffers and plays
// on at the new rate.
#include "support/AsioTestSupport.h"
#include "support/SequenceHost.h"

#include "KernelMachine.h"

#include <sim/SequenceSignal.h>
#include <winkm/InProcessKernel.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace QXAsioTest;

class KernelStreamingTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
        m_driver = createDriver();
        ASSERT_NE(m_driver, nullptr);
        ASSERT_EQ(m_driver->init(nullptr), ASIOTrue);
    }

    void TearDown() override
    {
        if (m_driver)
        {
            EXPECT_EQ(m_driver->Release(), 0u);
        }
        m_driver = nullptr;
        AsioServerTest::TearDown();
    }

    // Buffers of the driver's size for all four outputs, then start.
    void createAndStart()
    {
        LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(m_driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
        m_host.prepare(static_cast<std::uint32_t>(preferred));
        ASSERT_EQ(m_driver->createBuffers(m_host.infos, 4, preferred, &m_host.callbacks), ASE_OK);
        ASSERT_EQ(m_driver->start(), ASE_OK);
    }

    tDriverStatus status()
    {
        tDriverStatus result{};
        m_bridge.enter([&] { result = m_machine.status(); });
        return result;
    }

    // The device's capture holds the sequence on every channel, in order, between its leading
    // and trailing silence: nothing lost, repeated or changed. The device may have played
    // silence in place of the first frames the host gave while the stream settled, so the
    // sequence may start anywhere.
    void expectSequenceCaptured(std::uint64_t atLeastFrames)
    {
        std::vector<std::int32_t> frames;
        m_bridge.enter([&] { frames = m_machine.recordedFrames(); });
        std::size_t leading = 0;
        while (leading + 4 <= frames.size() && frames[leading] == 0 && frames[leading + 3] == 0)
            leading += 4;
        const std::vector<std::int32_t> after(frames.begin() + leading, frames.end());
        std::uint64_t captured = after.size() / 4;
        while (captured > 0 && after[captured * 4 - 1] == 0 && after[captured * 4 - 4] == 0)
            --captured;
        ASSERT_GE(captured, atLeastFrames);
        const std::uint64_t first = static_cast<std::uint32_t>(after[0]) & 0xFFFFF;
        std::uint64_t mismatches = 0;
        for (std::uint64_t frame = 0; frame < captured; ++frame)
        {
            for (std::uint32_t channel = 0; channel < 4; ++channel)
            {
                const std::int32_t sample = after[frame * 4 + channel];
                if (sample != QX::SIM::sequenceSample(channel, first + frame) && mismatches++ < 5)
                    ADD_FAILURE() << "frame " << frame << " channel " << channel << ": " << sample;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }

    // In this order: the driver goes first, then the transport, then the kernel.
    asiokernel::KernelMachine m_machine;
    winkm::InProcessKernel m_bridge;
    SequenceHost m_host;
    IASIO* m_driver = nullptr;
};

TEST_F(KernelStreamingTest, TheHostsSamplesArriveBitForBit)
{
    createAndStart();
    ASSERT_TRUE(m_host.waitFor([&] { return m_host.switches() >= 250; }));
    const tDriverStatus streaming = status();
    EXPECT_EQ(streaming.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(streaming.clientCount, 1u);
    ASSERT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(status().state, DRIVER_STATE_IDLE);

    // Virtual time passes only while the thread waits, so it is never late.
    EXPECT_EQ(status().clientUnderruns, 0u);
    expectSequenceCaptured(150 * 192);
}

TEST_F(KernelStreamingTest, ARateChangeByAnotherClientReachesTheHostWhichPlaysOn)
{
    createAndStart();
    ASSERT_TRUE(m_host.waitFor([&] { return m_host.switches() >= 20; }));

    m_bridge.enter([&] { m_machine.setRate(96000); });
    ASSERT_TRUE(m_host.waitFor([&] { return m_host.messageCount() > 0; }));
    EXPECT_EQ(m_host.rateChangedTo(), 96000.0);
    EXPECT_EQ(m_host.messages(), std::vector<LONG>{kAsioResetRequest});

    // A careful host rebuilds its buffers at the driver's new settings.
    ASSERT_EQ(m_driver->disposeBuffers(), ASE_OK);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(m_driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);
    const std::uint64_t before = m_host.switches();
    createAndStart();
    ASSERT_TRUE(m_host.waitFor([&] { return m_host.switches() >= before + 50; }));
    EXPECT_EQ(status().state, DRIVER_STATE_STREAMING);
    bool streamingAt96k = false;
    m_bridge.enter([&] { streamingAt96k = m_machine.isStreamingAt(96000); });
    EXPECT_TRUE(streamingAt96k);
    ASSERT_EQ(m_driver->stop(), ASE_OK);
}
} // namespace
