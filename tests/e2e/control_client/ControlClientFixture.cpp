/*
 * SetUp builds the backend named by the test parameter and starts it. It lets the device's arrival
 * broadcasts go out and dispatches them, then connects the client, which counts each device change
 * in m_nChanges. finish disconnects the client before it ends the backend, and TearDown calls
 * finish only when the test has not done so. pumpUntil and letTimePass let the driver's time move
 * on between message dispatches.
 */
#include "ControlClientFixture.h"

#include <qorx4/ControlCodes.h>

#include "win/Messages.h"
#include "win/SetupApi.h"
#include "win/Synch.h"

#include <chrono>
#include <cstring>

namespace controlclient
{
void ControlClientTest::SetUp()
{
    m_backend = makeBackend(GetParam());
    ASSERT_TRUE(m_backend);
    ASSERT_TRUE(m_backend->start()) << diagnostics();
    // The program starts once the device is there: the broadcasts of its arrival are out
    // before the client searches.
    m_backend->settle();
    // A condition that is already true gives exactly one pass that dispatches the queued
    // broadcasts before connect.
    pumpUntil([] { return true; });
    ASSERT_TRUE(m_client.connect([this] { ++m_nChanges; })) << diagnostics();
}

void ControlClientTest::TearDown()
{
    if (!m_finished && m_backend)
        finish();
}

std::optional<hoste2e::tCapture> ControlClientTest::finish()
{
    // This is set before anything can fail, so TearDown never finishes a second time.
    m_finished = true;
    m_client.disconnect();
    return m_backend->finish();
}

std::vector<std::u16string> ControlClientTest::interfacePaths()
{
    GUID audioClass;
    // The constant is copied byte for byte into a GUID; the static_assert ensures both have the
    // same size.
    static_assert(sizeof audioClass == sizeof GUID_DEVINTERFACE_AUDIO_DRIVER);
    std::memcpy(&audioClass, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof audioClass);
    std::vector<std::u16string> paths;
    HDEVINFO set =
        SetupDiGetClassDevsW(&audioClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    for (DWORD index = 0;; ++index)
    {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &audioClass, index, &data))
            break;
        DWORD required = 0;
        // A call without a buffer only reports the size it needs in required.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        // The storage is counted in 8-byte words so the detail record is aligned, rounded up with
        // one spare word; required 90 gives 11 + 1 = 12 words, 96 bytes.
        std::vector<std::uint64_t> storage((required + 7) / 8 + 1);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
        // cbSize is the size of the fixed record, not of the buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
            paths.emplace_back(reinterpret_cast<const char16_t*>(detail->DevicePath));
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

bool ControlClientTest::pumpUntil(const std::function<bool()>& condition)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > guard)
            return false;
        letTimePass(2); // on the virtual clock the kernel runs only while a thread waits
    }
}

void ControlClientTest::letTimePass(DWORD milliseconds)
{
    // A manual-reset event that nobody signals makes the wait last its full timeout.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, milliseconds);
    CloseHandle(never);
}

std::string backendParamName(const ::testing::TestParamInfo<eBackend>& info)
{
    // Gives each instantiation a suffix such as DriverHost.
    return backendName(info.param);
}
} // namespace controlclient
