// Discovery follows the host: the interfaces it publishes are listed, and unplugging, plugging
// in and the host's end reach this process as removals and arrivals.
#include "HostFixture.h"
#include "WaitUntil.h"

#include "win/DeviceNotification.h"
#include "win/Messages.h"
#include "win/Window.h"

#include <devsock/RuntimeFolder.h>

#include <csignal>

namespace hosttest
{
namespace
{
struct tBroadcast
{
    WPARAM event;
    GUID interfaceClass;
    std::u16string path;
};
std::vector<tBroadcast> g_broadcasts;

LRESULT recordBroadcasts(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE && lParam)
    {
        const auto* info = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        if (info->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            g_broadcasts.push_back({wParam, info->dbcc_classguid, info->dbcc_name});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window registered for the probe's interface class.
class DeviceChangeTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        g_broadcasts.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordBroadcasts;
        windowClass.lpszClassName = u"HostBroadcastRecorder";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, u"", 0, 0, 0, 1, 1, nullptr,
                                   nullptr, nullptr, nullptr);
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = probeclient::probeClass();
        m_registration =
            RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        ASSERT_NE(m_registration, nullptr);
        // Discovery starts following the folder.
        m_paths = probeclient::listInterfaces(probeclient::probeClass());
    }

    void TearDown() override
    {
        UnregisterDeviceNotification(m_registration);
        DestroyWindow(m_window);
        UnregisterClassW(u"HostBroadcastRecorder", nullptr);
        HostTest::TearDown();
    }

    // Dispatches this thread's messages until count broadcasts have come.
    bool waitForBroadcasts(std::size_t count)
    {
        return waitUntil(
            [&]
            {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                return g_broadcasts.size() >= count;
            });
    }

    HWND m_window = nullptr;
    HDEVNOTIFY m_registration = nullptr;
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
    EXPECT_EQ(g_broadcasts[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(g_broadcasts[0].interfaceClass, probeclient::probeClass());
    EXPECT_EQ(g_broadcasts[0].path, path);
    EXPECT_TRUE(probeclient::listInterfaces(probeclient::probeClass()).empty());
    EXPECT_EQ(probeclient::open(path), INVALID_HANDLE_VALUE);
    // A handle of the removed device stays a handle, but the device is gone.
    EXPECT_FALSE(probeclient::call(before.get(), hostprobe::ECHO, {1}, 1).ok);

    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in"));
    ASSERT_TRUE(waitForBroadcasts(2));
    EXPECT_EQ(g_broadcasts[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(g_broadcasts[1].path, path);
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
    EXPECT_EQ(g_broadcasts[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(g_broadcasts[0].path, m_paths.front());
    EXPECT_TRUE(probeclient::listInterfaces(probeclient::probeClass()).empty());
    EXPECT_EQ(probeclient::open(m_paths.front()), INVALID_HANDLE_VALUE);

    // A new host in the same folder clears what the old one left and serves again.
    HostProcess second;
    ChildProcess& process = second.process();
    ASSERT_TRUE(
        process.spawn(QX_TEST_DRIVERHOST, {"--driver", QX_TEST_HOST_PROBE}, m_host.environment()));
    ASSERT_TRUE(process.waitForLine("driverhost: ready")) << process.output();
    ASSERT_TRUE(waitForBroadcasts(2));
    EXPECT_EQ(g_broadcasts[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(probeclient::listInterfaces(probeclient::probeClass()), m_paths);
    process.writeLine("quit");
    EXPECT_EQ(process.waitExit(), 0) << process.output();
}
} // namespace
} // namespace hosttest
