// Device discovery over the kernel's interfaces: SetupAPI sets, their size protocol, and the
// arrival and removal broadcasts that reach a window registered for the class.
#include "DeviceIoFixture.h"

#include "win/DeviceNotification.h"
#include "win/Messages.h"
#include "win/SetupApi.h"
#include "win/Window.h"

#include <algorithm>
#include <vector>

namespace deviceio
{
namespace
{
// The paths of a class, read the way discovery reads them: size first, then the record.
std::vector<std::u16string> listPaths(const GUID& interfaceClass)
{
    std::vector<std::u16string> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, i, &data); ++i)
    {
        DWORD needed = 0;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<std::uint8_t> block(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
        paths.emplace_back(detail->DevicePath);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return paths;
}

TEST_F(DeviceIoTest, ASetListsThePresentInterfacesOfItsClass)
{
    const int second = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3E", {classBytes(kTestClass)});
    const int other = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3F", {classBytes(kOtherClass)});
    ASSERT_GE(second, 0);
    ASSERT_GE(other, 0);

    std::vector<std::u16string> expected = {m_path, m_kernel.interfacePaths(second).front()};
    std::vector<std::u16string> listed = listPaths(kTestClass);
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listPaths(kOtherClass), m_kernel.interfacePaths(other));

    // A set is a snapshot: a device that goes later stays in it, new sets leave it out.
    HDEVINFO before =
        SetupDiGetClassDevsW(&kTestClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    m_kernel.unplug(second);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(before, nullptr, &kTestClass, 1, &data));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(before));
    EXPECT_EQ(listPaths(kTestClass), std::vector<std::u16string>{m_path});
}

TEST_F(DeviceIoTest, TheDetailProtocolChecksItsRecords)
{
    HDEVINFO set =
        SetupDiGetClassDevsW(&kTestClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kTestClass, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kTestClass, 0, &data));
    EXPECT_EQ(data.InterfaceClassGuid, kTestClass);
    EXPECT_EQ(data.Flags, SPINT_ACTIVE);

    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
    EXPECT_EQ(needed, 4 + (m_path.size() + 1) * sizeof(WCHAR));
    std::vector<std::uint8_t> block(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    detail->cbSize = 6;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed - 2, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(SetupDiGetClassDevsW(&kTestClass, nullptr, nullptr, DIGCF_PRESENT),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// Records the interface broadcasts its window receives.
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

TEST_F(DeviceIoTest, ArrivalAndRemovalReachTheWindowsOfTheClass)
{
    g_broadcasts.clear();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordBroadcasts;
    windowClass.lpszClassName = u"DeviceIoBroadcastRecorder";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, u"", 0, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kTestClass;
    HDEVNOTIFY registration =
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);

    auto pump = [this]
    {
        m_bridge.flushNotifications();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    const int second = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3E", {classBytes(kTestClass)});
    m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3F", {classBytes(kOtherClass)});
    const std::u16string path = m_kernel.interfacePaths(second).front();
    pump();
    m_kernel.unplug(second);
    pump();

    ASSERT_EQ(g_broadcasts.size(), 2u);
    EXPECT_EQ(g_broadcasts[0].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(g_broadcasts[0].interfaceClass, kTestClass);
    EXPECT_EQ(g_broadcasts[0].path, path);
    EXPECT_EQ(g_broadcasts[1].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(g_broadcasts[1].path, path);

    UnregisterDeviceNotification(registration);
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, nullptr);
}
} // namespace
} // namespace deviceio
