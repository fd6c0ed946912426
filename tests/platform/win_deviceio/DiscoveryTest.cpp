// Device discovery over the kernel's interfaces: SetupAPI sets, their size protocol, and the
// arrival and removal broadcasts that reach a window registered for the class.
#include "DeviceIoFixture.h"
#include "InterfaceBroadcastWindow.h"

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
    // Reads each interface in two steps: a query with no detail buffer must fail with
    // ERROR_INSUFFICIENT_BUFFER and report the size needed; then a block of exactly that size is
    // read. Enumeration ends when the index runs past the last interface, at which point
    // ERROR_NO_MORE_ITEMS is expected.
    std::vector<std::u16string> paths;
    // DIGCF_DEVICEINTERFACE is required; without it the set is refused with ERROR_INVALID_FLAGS,
    // as a later test shows.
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
        // cbSize holds the fixed size of the structure, not the size of the block; a wrong value
        // is refused, as a later test shows.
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
    // A second device of the test class, and one of another class that must not show up in the
    // test class's list.
    const int second = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3E", {classBytes(kTestClass)});
    const int other = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3F", {classBytes(kOtherClass)});
    ASSERT_GE(second, 0);
    ASSERT_GE(other, 0);

    std::vector<std::u16string> expected = {m_path, m_kernel.interfacePaths(second).front()};
    std::vector<std::u16string> listed = listPaths(kTestClass);
    // Both lists are sorted, so the comparison does not depend on the order of enumeration.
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
    // Index 1 is the device that was just unplugged, yet the earlier set still enumerates it.
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(before, nullptr, &kTestClass, 1, &data));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(before));
    EXPECT_EQ(listPaths(kTestClass), std::vector<std::u16string>{m_path});
}

TEST_F(DeviceIoTest, TheDetailProtocolChecksItsRecords)
{
    HDEVINFO set =
        SetupDiGetClassDevsW(&kTestClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    // One byte short of the structure's size is refused with ERROR_INVALID_USER_BUFFER.
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kTestClass, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kTestClass, 0, &data));
    EXPECT_EQ(data.InterfaceClassGuid, kTestClass);
    EXPECT_EQ(data.Flags, SPINT_ACTIVE);

    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
    // The size is the 4-byte cbSize field followed by the path and its terminator in WCHARs; a
    // 40-character path, for example, needs 4 + 41 * 2 = 86 bytes.
    EXPECT_EQ(needed, 4 + (m_path.size() + 1) * sizeof(WCHAR));
    std::vector<std::uint8_t> block(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    // A cbSize of 6 is refused even though the block itself is large enough.
    detail->cbSize = 6;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // Two bytes short leaves no room for the terminator.
    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed - 2, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // A set destroyed once is an invalid handle from then on.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(SetupDiGetClassDevsW(&kTestClass, nullptr, nullptr, DIGCF_PRESENT),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST_F(DeviceIoTest, ArrivalAndRemovalReachTheWindowsOfTheClass)
{
    const qxtest::InterfaceBroadcastWindow recorder(u"DeviceIoBroadcastRecorder", kTestClass);
    ASSERT_TRUE(recorder.classRegistered());
    ASSERT_TRUE(recorder.isRegistered());

    // Flushing pushes the kernel's notifications out through the bridge, and the message loop then
    // delivers them to the recorder window.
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
    // Pumping after each change keeps arrival and removal in that order. The other-class device
    // sends nothing to this window, which is why exactly two broadcasts are expected.
    pump();
    m_kernel.unplug(second);
    pump();

    ASSERT_EQ(recorder.broadcasts().size(), 2u);
    EXPECT_EQ(recorder.broadcasts()[0].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(recorder.broadcasts()[0].interfaceClass, kTestClass);
    EXPECT_EQ(recorder.broadcasts()[0].path, path);
    EXPECT_EQ(recorder.broadcasts()[1].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(recorder.broadcasts()[1].path, path);
}
} // namespace
} // namespace deviceio
