// A driver that only creates its devices, so that tests can open their software keys, and a
// fixture giving each test a registry folder of its own.
#pragma once

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Wdf.h>
#include <km/wdf/Registry.h>

#include "PrivateRegistryFolder.h"

#include <registry/Store.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace keydriver
{

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// A counted string over a literal or a std::u16string that outlives it.
UNICODE_STRING name(const std::u16string& text);

// Points QX_REGISTRY_DIR at a fresh folder for the test and restores it afterwards.
class RegistryFolderTest : public ::testing::Test
{
protected:
    const std::filesystem::path& folder() const { return m_registry.path(); }
    QX::Registry::Store store() const { return QX::Registry::Store(m_registry.path()); }

private:
    qxtest::PrivateRegistryFolder m_registry{"qxkmreg"};
};

// A booted kernel with the driver loaded and one device node started.
struct LoadedDevice
{
    km::VirtualKernel kernel;
    km::LoadedDriver driver;
    km::DeviceNode node;
    WDFDEVICE device = nullptr;

    explicit LoadedDevice(std::u16string hardwareId = u"USB\\VID_1234&PID_5678",
                          std::u16string instanceId = u"A1");
};

} // namespace keydriver
