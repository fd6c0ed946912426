// A driver that keeps a stream rate and a buffer configuration as the streaming engine does:
// defaults at device creation, the settings loaded when the hardware is prepared and saved when
// it is released. Each test gets a registry folder of its own.
#pragma once

#include "StreamingSettings.h"

#include <km/DeviceRegistry.h>
#include <km/Kernel.h>
#include <km/Pnp.h>

#include "PrivateRegistryFolder.h"

#include <registry/Store.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace settings
{

// What the engine holds.
struct EngineState
{
    ULONG sampleRate = 0;
    tBufferConfig bufferConfig{};
    NTSTATUS loadStatus = STATUS_PENDING;
    NTSTATUS saveStatus = STATUS_PENDING;
    int loads = 0;
    int saves = 0;
};

EngineState& engine();

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// A booted kernel with the driver loaded and one device node, not yet plugged in.
struct Machine
{
    km::VirtualKernel kernel;
    km::LoadedDriver driver;
    km::DeviceNode node;

    Machine();
    std::u16string keyPath() const { return km::deviceSoftwareKeyPath(driver, node); }
};

class SettingsTest : public ::testing::Test
{
protected:
    QX::Registry::Store store() const { return QX::Registry::Store(m_registry.path()); }

private:
    qxtest::PrivateRegistryFolder m_registry{"qxsettings"};
};

} // namespace settings
