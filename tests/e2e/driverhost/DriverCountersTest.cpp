// The driver host's summary says what the driver counted, as the control panel's Diagnostics page
// shows it: a run in which a client dropped out never ends looking clean, also when the device
// that counted it was unplugged before the end, or a client cleared the counters meanwhile.
#include "DriverHostE2E.h"
#include "WaitUntil.h"

#include <csignal>
#include <string>
#include <vector>

namespace hoste2e
{
namespace
{
// A streaming client that stops delivering its periods: the driver plays on without them and
// counts each as a buffer underrun.
class StalledClientTest : public DriverHostE2E
{
protected:
    void stallClient()
    {
        ASSERT_TRUE(connectClient());
        ASSERT_TRUE(useLargestBuffer());
        m_client.resetStatistics(0);
        ASSERT_TRUE(startStreamer(m_stalled, {"forever"}));
        ASSERT_TRUE(m_stalled.waitForLine("client: streaming")) << m_stalled.output();
        ASSERT_TRUE(m_stalled.signal(SIGSTOP));
    }

    // Waits until the driver counted at least this many underruns; their count then.
    std::uint32_t awaitUnderruns(std::uint32_t atLeast)
    {
        tDriverStatus status{};
        EXPECT_TRUE(qxtest::waitUntil(
            [&] { return m_client.getStatus(&status) && status.clientUnderruns >= atLeast; }));
        EXPECT_TRUE(m_client.getStatus(&status));
        return status.clientUnderruns;
    }

    void endStalledClient()
    {
        ASSERT_TRUE(m_stalled.signal(SIGKILL));
        m_stalled.waitExit();
    }

    // The host quits cleanly and its summary gives one underrun count.
    std::uint64_t summaryUnderruns()
    {
        EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
        const std::vector<std::string> underruns = summaryLines("buffer underruns: ");
        EXPECT_EQ(underruns.size(), 1u) << m_host.process().output();
        return underruns.empty() ? 0 : std::stoull(underruns.front());
    }

    hosttest::ChildProcess m_stalled;
};

TEST_F(StalledClientTest, TheSummaryCountsTheUnderrunsOfEveryDeviceOfTheRun)
{
    ASSERT_NO_FATAL_FAILURE(stallClient());
    awaitUnderruns(5);
    ASSERT_NO_FATAL_FAILURE(endStalledClient());
    const std::uint32_t counted = awaitUnderruns(0);
    m_client.disconnect();

    // The device that counted them goes; the one plugged in after it counts from zero.
    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged")) << m_host.process().output();
    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in")) << m_host.process().output();
    EXPECT_GE(summaryUnderruns(), counted) << m_host.process().output();
    EXPECT_EQ(summaryLines("USB I/O errors: ").size(), 1u) << m_host.process().output();
    EXPECT_EQ(summaryLines("USB data errors: ").size(), 1u) << m_host.process().output();
}

TEST_F(StalledClientTest, AClientClearingTheCountersTakesNothingFromTheSummary)
{
    ASSERT_NO_FATAL_FAILURE(stallClient());
    const std::uint32_t beforeClear = awaitUnderruns(3);
    m_client.resetStatistics(0);
    // More than were there before the clear: from the counters' values alone, the host could
    // not tell the clear from growth.
    awaitUnderruns(beforeClear + 2);
    ASSERT_NO_FATAL_FAILURE(endStalledClient());
    const std::uint32_t afterClear = awaitUnderruns(0);
    m_client.disconnect();

    EXPECT_GE(summaryUnderruns(), std::uint64_t{beforeClear} + afterClear)
        << m_host.process().output();
}
} // namespace
} // namespace hoste2e
