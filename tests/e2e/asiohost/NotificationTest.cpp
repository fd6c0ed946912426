// What reaches asiohost while it plays: a sample-rate change made by another client of the
// driver, and the device unplugged and plugged back in. Playing ends with an interrupt, as a
// user ends it, once the test has seen what it waits for.
#include "AsioHostE2E.h"

#include <csignal>

namespace asiohoste2e
{
namespace
{
// The periods played in the summary's segment at rate ("  at 44100 Hz, 1024 frames: 17
// periods"); none when there is no such segment.
std::vector<std::uint64_t> segmentPeriods(const hosttest::ChildProcess& host, unsigned rate)
{
    std::vector<std::uint64_t> periods;
    const std::string prefix = "asiohost:     at " + std::to_string(rate) + " Hz, ";
    for (const std::string& line : host.lines())
    {
        if (line.rfind(prefix, 0) != 0)
            continue;
        const std::size_t colon = line.find(": ", prefix.size());
        if (colon != std::string::npos)
            periods.push_back(std::stoull(line.substr(colon + 2)));
    }
    return periods;
}

int interrupt(hosttest::ChildProcess& host)
{
    EXPECT_TRUE(host.signal(SIGINT));
    return host.waitExit();
}

TEST_F(AsioHostE2E, ARateChangeByAnotherClientReachesTheHostAndPlayingResumesAtTheNewRate)
{
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t first = m_client.getCachedStreamInfo().sampleRate;
    const std::uint32_t second = first == 48000 ? 44100 : 48000;
    const std::string hz = " Hz";
    hosttest::ChildProcess host;
    ASSERT_TRUE(startHost(host, {"--tone", "--seconds", "120"}));
    ASSERT_TRUE(host.waitForLine("playing at " + std::to_string(first) + hz)) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    ASSERT_TRUE(m_client.setSampleRate(second));
    EXPECT_TRUE(
        host.waitForLine("the driver reports a sample rate of " + std::to_string(second) + hz))
        << host.output();
    EXPECT_TRUE(host.waitForLine("the driver asks for a reset")) << host.output();
    ASSERT_TRUE(host.waitForLine("playing at " + std::to_string(second) + hz)) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    // The driver streams for the host at the new rate.
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(status.clientCount, 1u);
    ASSERT_TRUE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, second);

    EXPECT_EQ(interrupt(host), 0) << host.output();
    EXPECT_EQ(summaryValue(host, "sample rate changes"), 1u) << host.output();
    EXPECT_EQ(summaryValue(host, "reset requests"), 1u) << host.output();
    EXPECT_EQ(summaryValue(host, "buffer creations"), 2u) << host.output();
    const std::vector<std::uint64_t> before = segmentPeriods(host, first);
    const std::vector<std::uint64_t> after = segmentPeriods(host, second);
    ASSERT_EQ(before.size(), 1u) << host.output();
    ASSERT_EQ(after.size(), 1u) << host.output();
    EXPECT_GT(before[0], 0u);
    EXPECT_GT(after[0], 0u);
}

TEST_F(AsioHostE2E, UnpluggingStopsTheBufferSwitchesAndPluggingInResumesPlaying)
{
    ASSERT_TRUE(registerDriver());
    hosttest::ChildProcess host;
    ASSERT_TRUE(startHost(host, {"--tone", "--seconds", "120"}));
    const std::optional<std::string> playing = host.waitForLine("playing at ");
    ASSERT_TRUE(playing) << host.output();
    const std::string rate = playing->substr(playing->find("playing at "), 22);
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged")) << m_host.process().output();
    EXPECT_TRUE(host.waitForLine("no buffer switch for a second")) << host.output();
    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in")) << m_host.process().output();
    EXPECT_TRUE(host.waitForLine("the driver asks for a reset")) << host.output();
    // Playing resumes as it was, with the buffers re-created on the same driver object.
    ASSERT_TRUE(host.waitForLine(rate)) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();
    EXPECT_EQ(host.output().find("loading the driver again"), std::string::npos) << host.output();

    EXPECT_EQ(interrupt(host), 0) << host.output();
    EXPECT_GE(summaryValue(host, "reset requests").value_or(0), 1u) << host.output();
    // The buffers were created twice at the same format, which the summary shows as one line.
    EXPECT_GE(summaryValue(host, "buffer creations").value_or(0), 2u) << host.output();
    const std::vector<std::uint64_t> segments =
        segmentPeriods(host, static_cast<unsigned>(std::stoul(rate.substr(11))));
    ASSERT_EQ(segments.size(), 1u) << host.output();
    EXPECT_GT(segments[0], 0u) << host.output();
}
} // namespace
} // namespace asiohoste2e
