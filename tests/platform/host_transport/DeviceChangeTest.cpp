// Discovery follows the host: the interfaces it publishes are listed, and unplugging, plugging
// in and the host's end reach this process as removals and arrivals.
#include "HostFixture.h"
#include "InterfaceBroadcastWindow.h"
#include "WaitUntil.h"

#include "win/DeviceNotification.h"
#include "win/Messages.h"
#include "win/Window.h"

#include <devsock/RuntimeFolder.h>

#include <csignal>
#include <optional>

namespace hosttest
{
namespace
{
// A window registered for the probe's interface class.
class DeviceChangeTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        m_recorder.emplace(u"HostBroadcastRecorder", probeclient::probeClass());
        ASSERT_TRUE(m_recorder->isRegistered());
        // Discovery starts following the folder.
        m_paths = probeclient::listInterfaces(probeclient::probeClass());
    }

    void TearDown() override
    {
        m_recorder.reset();
        HostTest::TearDown();
    }

    // Dispatches this thread's messages until count broadcasts have come.
    bool waitForBroadcasts(std::size_t count)
    {
        return qxtest::waitUntil(
            [&]
            {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                return broadcasts().size() >= count;
            });
    }

    const std::vector<qxtest::tInterfaceBroadcast>& broadcasts() const
    {
        return m_recorder->broadcasts();
    }

    std::optional<qxtest::InterfaceBroadcastWindow> m_recorder;
    std::vector<std::u16string> m_paths;
};

TEST_F(DeviceChangeTest, DiscoveryListsWhatTheHostPublished)
{
    ASSERT_EQ(m_paths.size(), 1u);
    // The host named what it published before it said it was ready.
    const std::string prefix = "driverhost: interface published: ";
    std::vector<std::u16string> published;
    for (const std::string& line : m_host.process().lines())
    {
        if (line.rfind(prefix, 0) == 0)
            published.push_back(devsock::toUtf16(line.substr(prefix.size())));
    }
    EXPECT_EQ(published, m_paths);
    EXPECT_EQ(devsock::interfaceClassOfPath(m_paths.front()), hostprobe::kInterfaceClassBytes);
}

TEST_F(DeviceChangeTest, UnplugAndPlugAreRemovalAndArrival)
{
    ASSERT_EQ(m_paths.size(), 1u);
    const std::u16string path = m_paths.front();
    ScopedHandle before(probeclient::open(path));
    ASSERT_TRUE(before.valid());

    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged"));
    ASSERT_TRUE(waitForBroadcasts(1));
    EXPECT_EQ(broadcasts()[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(broadcasts()[0].interfaceClass, probeclient::probeClass());
    EXPECT_EQ(broadcasts()[0].path, path);
    EXPECT_TRUE(probeclient::listInterfaces(probeclient::probeClass()).empty());
    EXPECT_EQ(probeclient::open(path), INVALID_HANDLE_VALUE);
    // A handle of the removed device stays a handle, but the device is gone.
    EXPECT_FALSE(probeclient::call(before.get(), hostprobe::ECHO, {1}, 1).ok);

    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in"));
    ASSERT_TRUE(waitForBroadcasts(2));
    EXPECT_EQ(broadcasts()[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(broadcasts()[1].path, path);
    EXPECT_EQ(probeclient::listInterfaces(probeclient::probeClass()), m_paths);
    ScopedHandle after(probeclient::open(path));
    ASSERT_TRUE(after.valid());
    EXPECT_TRUE(probeclient::call(after.get(), hostprobe::ECHO, {1}, 1).ok);
}

TEST_F(DeviceChangeTest, AHostThatEndsTakesItsInterfacesAlong)
{
    ASSERT_EQ(m_paths.size(), 1u);
    // Killed, so its sockets stay in the folder: they are no interfaces without their host.
    ASSERT_TRUE(m_host.process().signal(SIGKILL));
    m_host.process().waitExit();
    ASSERT_TRUE(waitForBroadcasts(1));
    EXPECT_EQ(broadcasts()[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(broadcasts()[0].path, m_paths.front());
    EXPECT_TRUE(probeclient::listInterfaces(probeclient::probeClass()).empty());
    EXPECT_EQ(probeclient::open(m_paths.front()), INVALID_HANDLE_VALUE);

    // A new host in the same folder clears what the old one left and serves again.
    HostProcess second;
    ChildProcess& process = second.process();
    ASSERT_TRUE(
        process.spawn(QX_TEST_DRIVERHOST, {"--driver", QX_TEST_HOST_PROBE}, m_host.environment()));
    ASSERT_TRUE(process.waitForLine("driverhost: ready")) << process.output();
    ASSERT_TRUE(waitForBroadcasts(2));
    EXPECT_EQ(broadcasts()[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(probeclient::listInterfaces(probeclient::probeClass()), m_paths);
    process.writeLine("quit");
    EXPECT_EQ(process.waitExit(), 0) << process.output();
}
} // namespace
} // namespace hosttest
