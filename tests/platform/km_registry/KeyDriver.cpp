/*
 * Implements the test driver, whose device-add callback only creates a device, and the
 * LoadedDevice fixture that loads the driver and plugs in one node.
 */
#include "KeyDriver.h"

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
    // Length counts bytes without the terminator, so u"A1" gives 4; the result borrows text's
    // buffer, which must outlive it.
    result.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    result.MaximumLength = result.Length;
    return result;
}

LoadedDevice::LoadedDevice(std::u16string hardwareId, std::u16string instanceId)
    : driver(DriverEntry), node(driver, std::move(hardwareId), std::move(instanceId))
{
    EXPECT_EQ(driver.status(), STATUS_SUCCESS);
    EXPECT_EQ(node.plugIn(), STATUS_SUCCESS);
    device = node.device();
}

} // namespace keydriver
