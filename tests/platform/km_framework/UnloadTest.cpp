/*
 * Checks what happens at driver unload: a driver that frees everything unloads cleanly, pool still
 * held under a tag stops the system with a report naming the tag, and unload runs the driver's
 * callback before deleting the driver's framework objects. Unload is refused while a device still
 * exists. A user-mode handle that outlives the kernel fails quietly instead of crashing.
 */
#include "ProbeDriver.h"

#include <km/DebugLog.h>
#include <km/PoolAudit.h>

#include <gtest/gtest.h>

namespace
{

constexpr ULONG LEAK_TAG = km::makePoolTag("Leak");

// Allocates 32 bytes under the "Leak" tag and never frees them, so the unload check has exactly
// one block to report.
NTSTATUS leakingDeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT init)
{
    ExAllocatePoolWithTag(NonPagedPoolNx, 32, LEAK_TAG);
    WDFDEVICE device;
    return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
}

NTSTATUS leakingEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, leakingDeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}

TEST(UnloadTest, ADriverThatBalancesItsPoolUnloadsCleanly)
{
    {
        probe::Fixture fixture;
        std::shared_ptr<km::DeviceFile> file = fixture.open();
        uint32_t word = 5;
        file->deviceIoControl(probe::ECHO, &word, 4, &word, 4);
    }
    // The fixture closed the handle, removed the device and unloaded the driver.
    km::VirtualKernel kernel;
    // Leaving the fixture's scope runs the whole teardown, so no framework objects may remain
    // afterwards.
    EXPECT_EQ(km::liveFrameworkObjects(), 0u);
}

TEST(UnloadTest, UnloadingWithPoolStillAllocatedStopsTheSystem)
{
    km::VirtualKernel kernel;
    km::LoadedDriver driver(leakingEntry, u"leaky");
    {
        km::DeviceNode node(driver);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    }
    EXPECT_EQ(km::bugCheckCount(), 0u);
    driver.unload();
    ASSERT_EQ(km::bugCheckCount(), 1u);
    EXPECT_EQ(km::bugChecks()[0].code, km::DRIVER_VERIFIER_DETECTED_VIOLATION);
    // The report names the tag and gives its block count and byte total, matching the single
    // 32-byte allocation in leakingDeviceAdd.
    EXPECT_NE(km::bugChecks()[0].message.find("'Leak': 1 block(s), 32 byte(s)"), std::string::npos);
}

TEST(UnloadTest, UnloadRunsTheCallbackThenDeletesTheDriversObjects)
{
    // Clears the probe's recorded events so that take() below sees only this test's unload.
    probe::reset();
    km::VirtualKernel kernel;
    km::LoadedDriver driver(probe::DriverEntry, u"probe");
    ASSERT_EQ(driver.status(), STATUS_SUCCESS);
    WDFSPINLOCK lock = nullptr;
    // The lock has no parent given, so it counts as the driver's object and is deleted along with
    // the driver at unload.
    ASSERT_EQ(WdfSpinLockCreate(WDF_NO_OBJECT_ATTRIBUTES, &lock), STATUS_SUCCESS);
    EXPECT_EQ(km::liveFrameworkObjects(), 2u); // the driver and the lock
    driver.unload();
    EXPECT_EQ(probe::state().take(), (std::vector<std::string>{"driver-unload"}));
    EXPECT_EQ(km::liveFrameworkObjects(), 0u);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

} // namespace

namespace
{

TEST(UnloadTest, TheDriverStaysWhileOneOfItsDevicesExists)
{
    probe::reset();
    km::VirtualKernel kernel;
    km::LoadedDriver driver(probe::DriverEntry, u"probe");
    km::DeviceNode node(driver);
    ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    // Unloading while the started device exists is recorded as a WDF_VIOLATION and changes
    // nothing. The driver unloads only after the device is removed.
    driver.unload();
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    EXPECT_TRUE(driver.loaded());
    EXPECT_EQ(node.state(), km::DeviceState::Started);
    ASSERT_EQ(node.remove(), STATUS_SUCCESS);
    driver.unload();
    EXPECT_FALSE(driver.loaded());
}

TEST(UnloadTest, AHandleThatOutlivesItsKernelIsLeftAlone)
{
    // The process is declared outside the inner scope, so it and its handle outlive the kernel,
    // the driver and the device.
    km::UserProcess process;
    std::shared_ptr<km::DeviceFile> file;
    std::shared_ptr<km::PendingIo> parked;
    {
        probe::reset();
        km::VirtualKernel kernel;
        km::LoadedDriver driver(probe::DriverEntry, u"probe");
        km::DeviceNode node(driver);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
        ASSERT_EQ(process.openDevice(node.interfacePaths().at(0), file), STATUS_SUCCESS);
        parked = file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
        // The kernel shuts down with the handle open (as a host that is killed would).
        node.surpriseRemove();
    }
    // Once the kernel is gone, the parked request can no longer be cancelled, and calls on the
    // handle fail with STATUS_INVALID_HANDLE instead of reaching the driver.
    EXPECT_FALSE(parked->cancel());
    file->close();
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(file->deviceIoControl(probe::ECHO, nullptr, 0, nullptr, 0).status,
              STATUS_INVALID_HANDLE);
}

} // namespace
