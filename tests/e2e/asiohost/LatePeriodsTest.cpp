// A run that dropped out does not look clean: asiohost held up while it plays (as a loaded
// machine holds up a host) makes the driver count underruns, and then asiohost's summary counts
// the periods it was called for late, and the driver host's summary the underruns. And a run of a
// set time plays that time: the periods played and those missed make it up.
#include "AsioHostE2E.h"

#include "WaitUntil.h"

#include <csignal>
#include <cstdio>

namespace asiohoste2e
{
namespace
{
// The format asiohost said it plays at, and the periods one transfer may bring at once (which
// the output latency covers); none before it said so.
struct tPlayedFormat
{
    double rate = 0;
    long frames = 0;
    long latency = 0;

    std::uint64_t transferPeriods() const
    {
        return static_cast<std::uint64_t>((latency + frames - 1) / frames);
    }
};

std::optional<tPlayedFormat> playedFormat(const hosttest::ChildProcess& host)
{
    tPlayedFormat format;
    for (const std::string& line : host.lines())
    {
        if (std::sscanf(line.c_str(),
                        "asiohost: playing at %lf Hz, %ld frames per buffer, output latency %ld",
                        &format.rate, &format.frames, &format.latency) == 3 &&
            format.frames > 0)
            return format;
    }
    return std::nullopt;
}

TEST_F(AsioHostE2E, ADropOutShowsInTheSummariesOfBothHosts)
{
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess host;
    // Long enough to see the held-up periods through when it goes on; then it ends by itself.
    ASSERT_TRUE(startHost(host, {"--tone", "--seconds", "3"}));
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    ASSERT_TRUE(host.signal(SIGSTOP));
    std::uint32_t underruns = 0;
    EXPECT_TRUE(qxtest::waitUntil(
        [&]
        {
            underruns = clientUnderruns().value_or(0);
            return underruns >= 5;
        }));
    ASSERT_TRUE(host.signal(SIGCONT));
    EXPECT_EQ(host.waitExit(), 0) << host.output();
    // Each underrun is a period the driver played without asiohost's buffer.
    const std::optional<tPlayedFormat> format = playedFormat(host);
    ASSERT_TRUE(format) << host.output();
    EXPECT_GE(summaryValue(host, "late periods").value_or(0) + format->transferPeriods() + 1,
              underruns)
        << host.output();

    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    const std::string prefix = "driverhost:   buffer underruns: ";
    std::optional<std::uint64_t> counted;
    for (const std::string& line : m_host.process().lines())
    {
        if (line.rfind(prefix, 0) == 0)
            counted = std::stoull(line.substr(prefix.size()));
    }
    ASSERT_TRUE(counted) << m_host.process().output();
    EXPECT_GE(*counted, underruns);
}

TEST_F(AsioHostE2E, ARunOfASetTimeIsThatTimeInPeriodsPlayedOrLate)
{
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess host;
    constexpr double kSeconds = 3;
    ASSERT_EQ(runHost(host, {"--tone", "--seconds", "3"}), 0) << host.output();

    const std::optional<tPlayedFormat> format = playedFormat(host);
    const std::optional<std::uint64_t> played = summaryValue(host, "periods played");
    const std::optional<std::uint64_t> late = summaryValue(host, "late periods");
    ASSERT_TRUE(format && played && late) << host.output();
    // Within what one transfer brings at once.
    EXPECT_NEAR(static_cast<double>(*played + *late), kSeconds * format->rate / format->frames,
                static_cast<double>(format->transferPeriods() + 1))
        << host.output();
}
} // namespace
} // namespace asiohoste2e
