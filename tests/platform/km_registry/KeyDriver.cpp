#include "KeyDriver.h"

#include <cstdlib>

namespace keydriver
{
namespace
{

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    WDFDEVICE device = nullptr;
    return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
}

} // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

UNICODE_STRING name(const std::u16string& text)
{
    UNICODE_STRING result;
    result.Buffer = const_cast<PWSTR>(text.c_str());
    result.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    result.MaximumLength = result.Length;
    return result;
}

void RegistryFolderTest::SetUp()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qxkmreg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    if (const char* saved = std::getenv("QX_REGISTRY_DIR"))
    {
        m_hadVariable = true;
        m_savedVariable = saved;
    }
    ::setenv("QX_REGISTRY_DIR", m_folder.c_str(), 1);
}

void RegistryFolderTest::TearDown()
{
    if (m_hadVariable)
    {
        ::setenv("QX_REGISTRY_DIR", m_savedVariable.c_str(), 1);
    }
    else
    {
        ::unsetenv("QX_REGISTRY_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

LoadedDevice::LoadedDevice(std::u16string hardwareId, std::u16string instanceId)
    : driver(DriverEntry), node(driver, std::move(hardwareId), std::move(instanceId))
{
    EXPECT_EQ(driver.status(), STATUS_SUCCESS);
    EXPECT_EQ(node.plugIn(), STATUS_SUCCESS);
    device = node.device();
}

} // namespace keydriver
