// Many clients in processes of their own use the driver in the host at once and hard: buffers
// mapped and unmapped, settings changed, clients registered and removed, event reads raced with
// their aborts, device messages flooded, quotas run out, clients killed mid-request. However
// they go, every run ends the same way: a fresh client is answered, the host quits when told
// and reports the driver's pool balanced and no rule broken.
#include "DriverHostE2E.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace hoste2e
{
namespace
{
// How long each busy client keeps at it: long enough for the races to meet many times, short
// enough that a run stays well under a minute on a loaded machine.
constexpr const char* kSeconds = "3";

struct tClients
{
    const char* scenario;
    int count;
};

struct tStressCase
{
    const char* name;
    std::vector<tClients> clients;
    bool streamer; // a streaming client plays beside them
};

class StressTest : public DriverHostE2E, public ::testing::WithParamInterface<tStressCase>
{
protected:
    bool spawnHostile(hosttest::ChildProcess& child, const std::string& scenario)
    {
        return child.spawn(QX_TEST_HOSTILE_CLIENT, {scenario, kSeconds}, m_host.environment());
    }
};

TEST_P(StressTest, TheHostComesOutAnsweringAndBalanced)
{
    const tStressCase& c = GetParam();
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    m_client.disconnect();

    hosttest::ChildProcess streamer;
    if (c.streamer)
    {
        ASSERT_TRUE(startStreamer(streamer, {"periods", "150"}));
        ASSERT_TRUE(streamer.waitForLine("client: streaming")) << streamer.output();
    }
    std::vector<std::unique_ptr<hosttest::ChildProcess>> children;
    std::vector<std::string> scenarios;
    for (const tClients& group : c.clients)
    {
        for (int i = 0; i < group.count; ++i)
        {
            children.push_back(std::make_unique<hosttest::ChildProcess>());
            scenarios.push_back(group.scenario);
            ASSERT_TRUE(spawnHostile(*children.back(), group.scenario));
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i)
    {
        hosttest::ChildProcess& child = *children[i];
        const int status = child.waitExit();
        if (scenarios[i] == "hangup")
        {
            EXPECT_EQ(status, 128 + SIGKILL) << child.output();
            EXPECT_NE(child.output().find("hostile: ready"), std::string::npos) << child.output();
        }
        else
        {
            EXPECT_EQ(status, 0) << scenarios[i] << ": " << child.output();
            EXPECT_NE(child.output().find("hostile: done"), std::string::npos) << child.output();
        }
    }
    if (c.streamer)
    {
        ASSERT_TRUE(streamer.waitForLine("client: streamed")) << streamer.output();
        EXPECT_EQ(streamer.waitExit(), 0);
    }

    // A fresh client is answered at once.
    ASSERT_TRUE(connectClient());
    tDriverStatus status{};
    EXPECT_TRUE(m_client.getStatus(&status));
    tStreamInfo info{};
    EXPECT_TRUE(m_client.getStreamInfo(&info));
    m_client.disconnect();

    const auto quitting = std::chrono::steady_clock::now();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    // A guard against a host that hangs in its quit, not a measure of speed.
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, std::chrono::seconds(30));
    EXPECT_EQ(summaryLines("pool: "), std::vector<std::string>{"balanced"})
        << m_host.process().output();
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, StressTest,
    ::testing::Values(tStressCase{"MappingAndSettingsRaces",
                                  {{"mapping", 8}, {"settings", 2}, {"registering", 2}},
                                  false},
                      tStressCase{"EventReadsAbortsAndHangUps",
                                  {{"events", 4}, {"hangup", 4}, {"quota", 2}, {"mapping", 2}},
                                  false},
                      tStressCase{
                          "FloodsBesideAStreamingClient", {{"flood", 8}, {"mapping", 1}}, true}),
    [](const ::testing::TestParamInfo<tStressCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace hoste2e
