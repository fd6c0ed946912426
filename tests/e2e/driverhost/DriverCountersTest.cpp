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
TEST_F(DriverHostE2E, TheSummaryCountsTheUnderrunsOfEveryDeviceOfTheRun)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    m_client.resetStatistics(0);
    hosttest::ChildProcess client;
    ASSERT_TRUE(startStreamer(client, {"forever"}));
    ASSERT_TRUE(client.waitForLine("client: streaming")) << client.output();

    // A client that stops delivering its periods: the driver plays on without them.
    ASSERT_TRUE(client.signal(SIGSTOP));
    tDriverStatus status{};
    ASSERT_TRUE(qxtest::waitUntil(
        [&] { return m_client.getStatus(&status) && status.clientUnderruns >= 5; }));
    ASSERT_TRUE(client.signal(SIGKILL));
    client.waitExit();
    ASSERT_TRUE(m_client.getStatus(&status));
    const std::uint32_t counted = status.clientUnderruns;
    m_client.disconnect();

    // The device that counted them goes; the one plugged in after it counts from zero.
    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged")) << m_host.process().output();
    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in")) << m_host.process().output();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    const std::vector<std::string> underruns = summaryLines("buffer underruns: ");
    ASSERT_EQ(underruns.size(), 1u) << m_host.process().output();
    EXPECT_GE(std::stoull(underruns.front()), counted) << m_host.process().output();
    EXPECT_EQ(summaryLines("USB I/O errors: ").size(), 1u) << m_host.process().output();
    EXPECT_EQ(summaryLines("USB data errors: ").size(), 1u) << m_host.process().output();
}

TEST_F(DriverHostE2E, AClientClearingTheCountersTakesNothingFromTheSummary)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    m_client.resetStatistics(0);
    hosttest::ChildProcess client;
    ASSERT_TRUE(startStreamer(client, {"forever"}));
    ASSERT_TRUE(client.waitForLine("client: streaming")) << client.output();
    ASSERT_TRUE(client.signal(SIGSTOP));
    tDriverStatus status{};
    ASSERT_TRUE(qxtest::waitUntil(
        [&] { return m_client.getStatus(&status) && status.clientUnderruns >= 3; }));
    ASSERT_TRUE(m_client.getStatus(&status));
    const std::uint32_t beforeClear = status.clientUnderruns;
    m_client.resetStatistics(0);
    // More than were there before the clear: from the counters' values alone, the host could
    // not tell the clear from growth.
    ASSERT_TRUE(qxtest::waitUntil(
        [&] { return m_client.getStatus(&status) && status.clientUnderruns >= beforeClear + 2; }));
    ASSERT_TRUE(client.signal(SIGKILL));
    client.waitExit();
    ASSERT_TRUE(m_client.getStatus(&status));
    const std::uint32_t afterClear = status.clientUnderruns;
    m_client.disconnect();

    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    const std::vector<std::string> underruns = summaryLines("buffer underruns: ");
    ASSERT_EQ(underruns.size(), 1u) << m_host.process().output();
    EXPECT_GE(std::stoull(underruns.front()), std::uint64_t{beforeClear} + afterClear)
        << m_host.process().output();
}
} // namespace
} // namespace hoste2e
