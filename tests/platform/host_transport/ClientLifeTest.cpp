// Client processes that end without closing anything: the host closes their handles in the
// driver, which gives back everything they held, and the next client is served as before.
#include "HostFixture.h"
#include "WaitUntil.h"

#include <csignal>

namespace hosttest
{
namespace
{
TEST_F(HostTest, AClientKilledWhileTheDriverHoldsItsThingsIsCleanedUp)
{
    ScopedHandle watcher(probeclient::openProbe());
    ASSERT_TRUE(watcher.valid());
    const hostprobe::tProbeStats before = probeclient::stats(watcher.get());

    ChildProcess client;
    ASSERT_TRUE(spawnClient(client, m_host, {"hold"}));
    ASSERT_TRUE(client.waitForLine("client: ready")) << client.output();
    // Its three requests wait in the driver, with its event referenced and its pages locked.
    const hostprobe::tProbeStats holding = probeclient::stats(watcher.get());
    EXPECT_EQ(holding.opened, before.opened + 1);
    EXPECT_EQ(holding.parked, 3u);
    EXPECT_EQ(holding.events, 1u);
    EXPECT_EQ(holding.locks, 1u);

    ASSERT_TRUE(client.signal(SIGKILL));
    EXPECT_EQ(client.waitExit(), 128 + SIGKILL);

    ASSERT_TRUE(qxtest::waitUntil(
        [&] { return probeclient::stats(watcher.get()).closed == before.closed + 1; }))
        << m_host.process().output();
    const hostprobe::tProbeStats after = probeclient::stats(watcher.get());
    EXPECT_EQ(after.cleanedUp, before.cleanedUp + 1);
    EXPECT_EQ(after.parked, 0u);
    EXPECT_EQ(after.cancelled, before.cancelled + 3);
    EXPECT_EQ(after.events, 0u);
    EXPECT_EQ(after.locks, 0u);

    ChildProcess next;
    ASSERT_TRUE(spawnClient(next, m_host, {"echo"}));
    EXPECT_TRUE(next.waitForLine("client: echo ok")) << next.output();
    EXPECT_EQ(next.waitExit(), 0);
}

TEST_F(HostTest, ClientsInSeveralProcessesAreServedAtOnce)
{
    ChildProcess holder;
    ASSERT_TRUE(spawnClient(holder, m_host, {"hold"}));
    ASSERT_TRUE(holder.waitForLine("client: ready")) << holder.output();

    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(spawnClient(*clients.back(), m_host, {"echo"}));
    }
    for (auto& client : clients)
    {
        EXPECT_TRUE(client->waitForLine("client: echo ok")) << client->output();
        EXPECT_EQ(client->waitExit(), 0);
    }
    // The holder's requests still wait; the host quits with it still connected (TearDown), which
    // closes its handle in the driver before the driver is unloaded.
    ScopedHandle watcher(probeclient::openProbe());
    EXPECT_EQ(probeclient::stats(watcher.get()).parked, 3u);
}
} // namespace
} // namespace hosttest
