/*
 * Tests the driver's entry and unload against a virtual kernel. It covers a full load that serves
 * a device through arrival, suspend, resume and surprise removal, with the pool and framework
 * objects balanced afterwards. It also covers entry failures, from a failed pool allocation and
 * from a second driver object, and device creation or initialisation failures through the test
 * driver whose factory each test sets. Each test starts with a cleared journal and ends with the
 * debug level back at zero. Pool, framework object and bug check counters are read only after the
 * scopes holding drivers and nodes have closed, so their destructors have run.
 */
#include "DriverEntry.h"
#include "Diagnostics.h"
#include "FrameworkCallbacks.h"
#include "PoolObject.h"
#include "TestDevices.h"

#include <km/DebugLog.h>
#include <km/PoolAudit.h>
#include <km/TimerResolution.h>
#include <km/UsbBus.h>
#include <sim/AudioInterface.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

class DriverEntryTest : public ::testing::Test
{
protected:
    void SetUp() override { objects::journal() = objects::Journal(); }
    void TearDown() override { g_nDebugLevel = 0; }
    // A fixture member, so each test gets its own kernel; the loaded drivers and device nodes the
    // tests make live inside it.
    km::VirtualKernel kernel;
};

TEST_F(DriverEntryTest, TheDriverLoadsServesADeviceAndUnloadsWithItsPoolBalanced)
{
    {
        km::LoadedDriver driver(DriverEntry);
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        EXPECT_NE(Driver::getInstance(), nullptr);
        // The driver object is allocated under the driver's pool tag, so a successful entry leaves
        // at least one block under it.
        EXPECT_GT(km::poolUsage(DRIVER_POOL_TAG).blocks, 0u);
        {
            // The driver's device object is the protocol device: it needs its USB device, and
            // keeps its settings in the registry store.
            std::filesystem::path registry =
                std::filesystem::temp_directory_path() /
                ("qxobjects-" + std::to_string(static_cast<unsigned long>(::getpid())));
            // Named after the process id, so runs in separate processes don't share a registry
            // store; the variable is set before the device is plugged in.
            std::filesystem::create_directories(registry);
            ::setenv("QX_REGISTRY_DIR", registry.c_str(), 1);
            auto bus = std::make_shared<km::UsbBus>();
            // The simulated interface is plugged into the bus's host controller before the node
            // gets the bus as its resource, so the device finds its USB device when it arrives.
            ASSERT_TRUE(bus->controller().plugIn(std::make_shared<QX::SIM::AudioInterface>()));
            km::DeviceNode node(driver);
            node.setResource(bus);
            ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
            // Suspend then resume takes the device through a power-down and back before it is
            // removed.
            ASSERT_EQ(node.suspend(), STATUS_SUCCESS);
            ASSERT_EQ(node.resume(), STATUS_SUCCESS);
            // It offers the control interface through the default queue.
            EXPECT_EQ(node.interfacePaths().size(), 1u);
            EXPECT_NE(WdfDeviceGetDefaultQueue(node.device()), nullptr);
            EXPECT_NE(FrameworkCallbacks::deviceOf(node.device()), nullptr);
            // The device is removed before the registry variable and directory are cleared.
            node.surpriseRemove();
            ::unsetenv("QX_REGISTRY_DIR");
            std::error_code ignored;
            // Errors from the removal are ignored, so a leftover directory doesn't fail the test.
            std::filesystem::remove_all(registry, ignored);
        }
        // Unloading clears the driver singleton; the LoadedDriver itself is destroyed only at the
        // closing brace, after which the pool and framework checks run.
        driver.unload();
        EXPECT_EQ(Driver::getInstance(), nullptr);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    EXPECT_EQ(km::liveFrameworkObjects(), 0u);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(DriverEntryTest, EntryFailuresAreReportedAndLeaveNothingBehind)
{
    g_nDebugLevel = 1;
    // Makes the driver object's allocation under the driver's tag fail, so the entry returns
    // STATUS_INSUFFICIENT_RESOURCES; debug level 1 is what lets the message below be logged.
    km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1);
    {
        km::LoadedDriver driver(DriverEntry);
        EXPECT_EQ(driver.status(), STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_EQ(km::debugText(), "DriverEntry: Allocation of DriverObject failed!\n");

    // Cleared so the second part's messages are compared on their own.
    km::clearDebugLog();
    {
        // A second driver in the same system: the framework refuses a second driver object.
        km::LoadedDriver first(DriverEntry);
        ASSERT_EQ(first.status(), STATUS_SUCCESS);
        DRIVER_OBJECT second{};
        // The second entry fails in the framework's driver creation, while the first driver's
        // instance stays in place.
        EXPECT_FALSE(NT_SUCCESS(DriverEntry(&second, nullptr)));
        EXPECT_EQ(Driver::getInstance() != nullptr, true);
    }
    // Both lines come from the second entry: the inner failure is reported first, then
    // DriverEntry's own.
    EXPECT_EQ(km::debugText(), "Driver::entry: DriverCreate() failed!\n"
                               "DriverEntry: DriverEntry() failed!\n");
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
}

TEST_F(DriverEntryTest, ADeviceThatCannotBeMadeFailsTheArrival)
{
    g_nDebugLevel = 1;
    // A factory returning null makes Driver::addDevice report a failed device allocation, which
    // fails the add with STATUS_INSUFFICIENT_RESOURCES and leaves the node Failed.
    objects::TestDriver::factory = [] { return nullptr; };
    km::LoadedDriver driver(objects::testDriverEntry, u"objects");
    km::DeviceNode node(driver);
    EXPECT_EQ(node.add(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(node.state(), km::DeviceState::Failed);
    EXPECT_EQ(km::debugText(), "Driver::addDevice: Allocation of Device failed!\n");
}

// Fails its initialisation after the framework device exists.
class LateFailingDevice : public objects::RecordingDevice
{
public:
    // Runs the whole RecordingDevice init, so the framework device and park queue exist, then
    // reports a configuration error; a failure from the base is passed on unchanged.
    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override
    {
        NTSTATUS status = RecordingDevice::init(deviceInit);
        return NT_SUCCESS(status) ? STATUS_DEVICE_CONFIGURATION_ERROR : status;
    }
};

TEST_F(DriverEntryTest, AFailedInitialisationFreesTheDeviceObjectOnce)
{
    struct Case
    {
        std::function<Device*()> factory;
        NTSTATUS expected;
    };
    // Each case pairs a factory with the status add must return; the journal must then show one
    // init and one destructor, so the device object is freed once and no slot runs on freed
    // memory.
    const std::vector<Case> cases = {
        {[] { return new LateFailingDevice(); }, STATUS_DEVICE_CONFIGURATION_ERROR},
    };
    for (const Case& c : cases)
    {
        // Reset per case, since SetUp clears the journal only once per test.
        objects::journal() = objects::Journal();
        objects::TestDriver::factory = c.factory;
        km::LoadedDriver driver(objects::testDriverEntry, u"objects");
        {
            km::DeviceNode node(driver);
            EXPECT_EQ(node.add(), c.expected);
            EXPECT_EQ(node.device(), nullptr);
        }
        // Compared after the node scope has closed, so a second free or a late slot during
        // teardown would show up as an extra line.
        EXPECT_EQ(objects::journal().take(),
                  (std::vector<std::string>{"init", "~RecordingDevice"}));
        driver.unload();
        EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
        EXPECT_EQ(km::bugCheckCount(), 0u);
    }
}

TEST_F(DriverEntryTest, DeviceObjectsGiveBackTheTimerResolution)
{
    objects::TestDriver::factory = [] { return new objects::RecordingDevice(); };
    km::LoadedDriver driver(objects::testDriverEntry, u"objects");
    {
        km::DeviceNode node(driver);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
        // Requests a finer timer resolution while the device exists; tearing down the node has to
        // give it back.
        ExSetTimerResolution(10000, TRUE); // as the latency meter asks
        EXPECT_TRUE(km::driverTimerResolutionRequested());
    }
    EXPECT_FALSE(km::driverTimerResolutionRequested());
}

} // namespace
