// A run that dropped out does not look clean: asiohost held up while it plays (as a loaded
// machine holds up a host) makes the driver count underruns, and then asiohost's summary counts
// the periods it was called for late, and the driver host's summary the underruns.
#include "AsioHostE2E.h"

#include "WaitUntil.h"

#include <csignal>

namespace asiohoste2e
{
namespace
{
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
    EXPECT_GE(summaryValue(host, "late periods").value_or(0), 1u) << host.output();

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
} // namespace
} // namespace asiohoste2e
