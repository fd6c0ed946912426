/*
 * Runs the probe driver through plug and play and power sequences and checks the exact order of
 * framework callbacks each one produces. A Scenario is a list of Steps, and run gives each
 * scenario a fresh Fixture and one shared file slot. After every step, run takes the probe's trace
 * and compares it with that step's expected lines. Other tests cover a start that runs from an
 * added device, a start that fails part way, when the device interface exists, and the veto of an
 * orderly removal while a handle is open.
 */
#include "ProbeDriver.h"

#include <gtest/gtest.h>

namespace
{

using Trace = std::vector<std::string>;

// One action in a scenario: what labels failure messages, act drives the device, and expected is
// the whole trace that action alone must leave.
struct Step
{
    std::string what;
    // The file slot is passed by reference so an open step can store a handle that a later close
    // step uses.
    std::function<void(probe::Fixture&, std::shared_ptr<km::DeviceFile>&)> act;
    Trace expected;
};

struct Scenario
{
    std::string name;
    std::vector<Step> steps;
    km::DeviceState finalState;
};

// Each scenario starts from a fresh Fixture, so the trace and device state never carry over
// between scenarios.
void run(const Scenario& scenario)
{
    SCOPED_TRACE(scenario.name);
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file;
    for (const Step& step : scenario.steps)
    {
        step.act(fixture, file);
        // take() empties the trace, so each comparison sees only the callbacks caused by this one
        // step.
        EXPECT_EQ(probe::state().take(), step.expected) << "after " << step.what;
    }
    EXPECT_EQ(fixture.node->state(), scenario.finalState);
    // Any framework rule broken along the way fails the scenario, even when the trace matches.
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

auto suspend = [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
{ EXPECT_EQ(f.node->suspend(), STATUS_SUCCESS); };
auto resume = [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
{ EXPECT_EQ(f.node->resume(), STATUS_SUCCESS); };
auto surprise = [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
{ f.node->surpriseRemove(); };
auto openHandle = [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>& file) { file = f.open(); };
auto closeHandle = [](probe::Fixture&, std::shared_ptr<km::DeviceFile>& file) { file->close(); };

// A suspend leaves D0 for D3 and keeps the hardware, so prepare and release do not appear here or
// in POWER_UP.
const Trace POWER_DOWN = {"smio-suspend", "d0-exit to D3"};
const Trace POWER_UP = {"d0-entry from D3", "smio-restart"};
// Removal goes to D3Final and then tears down in order: release hardware, flush, then cleanup of
// self-managed I/O and the device.
const Trace REMOVAL_TAIL = {"smio-suspend", "d0-exit to D3Final", "release-hardware",
                            "smio-flush",   "smio-cleanup",       "device-cleanup"};

TEST(PnpSequenceTest, CallbacksComeInTheFrameworkOrder)
{
    // In the rebalance case, start re-enters from D3Final and runs smio-restart, not smio-init.
    // When removal happens while suspended, the trace has no smio-suspend or D0 exit, because the
    // device is already out of D0. When a handle is open, smio-cleanup and device-cleanup wait
    // until that handle is closed.
    const std::vector<Scenario> scenarios = {
        {"suspend and resume twice",
         {{"suspend", suspend, POWER_DOWN},
          {"resume", resume, POWER_UP},
          {"suspend", suspend, POWER_DOWN},
          {"resume", resume, POWER_UP}},
         km::DeviceState::Started},
        {"rebalance",
         {{"stop",
           [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
           { EXPECT_EQ(f.node->stop(), STATUS_SUCCESS); },
           {"smio-suspend", "d0-exit to D3Final", "release-hardware"}},
          {"start",
           [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
           { EXPECT_EQ(f.node->start(), STATUS_SUCCESS); },
           {"prepare-hardware", "d0-entry from D3Final", "smio-restart"}}},
         km::DeviceState::Started},
        {"orderly removal",
         {{"remove",
           [](probe::Fixture& f, std::shared_ptr<km::DeviceFile>&)
           { EXPECT_EQ(f.node->remove(), STATUS_SUCCESS); },
           REMOVAL_TAIL}},
         km::DeviceState::Removed},
        {"surprise removal",
         {{"surprise",
           surprise,
           {"surprise-removal", "smio-suspend", "d0-exit to D3Final", "release-hardware",
            "smio-flush", "smio-cleanup", "device-cleanup"}}},
         km::DeviceState::Removed},
        {"surprise removal while suspended",
         {{"suspend", suspend, POWER_DOWN},
          {"surprise",
           surprise,
           {"surprise-removal", "release-hardware", "smio-flush", "smio-cleanup",
            "device-cleanup"}}},
         km::DeviceState::Removed},
        {"surprise removal with a handle open",
         {{"open", openHandle, {"file-create"}},
          {"surprise",
           surprise,
           {"surprise-removal", "smio-suspend", "d0-exit to D3Final", "release-hardware",
            "smio-flush"}},
          {"close", closeHandle, {"file-cleanup", "file-close", "smio-cleanup", "device-cleanup"}}},
         km::DeviceState::Removed},
    };
    for (const Scenario& scenario : scenarios)
    {
        run(scenario);
    }
}

TEST(PnpSequenceTest, StartRunsPrepareThenD0ThenSelfManagedInit)
{
    // No Fixture is used here because Fixture clears the trace after plugging in, and this test
    // needs device-add to stay in the trace.
    probe::reset();
    km::VirtualKernel kernel;
    km::LoadedDriver driver(probe::DriverEntry, u"probe");
    km::DeviceNode node(driver);
    ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    EXPECT_EQ(probe::state().take(),
              (Trace{"device-add", "prepare-hardware", "d0-entry from D3Final", "smio-init"}));
    EXPECT_EQ(node.state(), km::DeviceState::Started);
}

TEST(PnpSequenceTest, AFailedStartReleasesWhatWasPreparedAndDeletesTheDevice)
{
    struct Case
    {
        std::string failing;
        Trace expected;
    };
    const std::vector<Case> cases = {
        {"prepare-hardware", {"prepare-hardware", "release-hardware", "device-cleanup"}},
        {"d0-entry",
         {"prepare-hardware", "d0-entry from D3Final", "release-hardware", "device-cleanup"}},
        {"smio-init",
         {"prepare-hardware", "d0-entry from D3Final", "smio-init", "d0-exit to D3Final",
          "release-hardware", "smio-flush", "smio-cleanup", "device-cleanup"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        // The device is only added, not started, so the start below is the first to call the
        // probe's callbacks.
        probe::Fixture fixture(false);
        // The named callback returns this status. The expected traces show that everything
        // prepared before the failure is undone: release-hardware follows even a failed prepare,
        // and a failed smio-init also gets a D0 exit, a flush and a cleanup.
        probe::state().failures[c.failing] = STATUS_DEVICE_POWER_FAILURE;
        EXPECT_EQ(fixture.node->start(), STATUS_DEVICE_POWER_FAILURE);
        EXPECT_EQ(probe::state().take(), c.expected);
        EXPECT_EQ(fixture.node->state(), km::DeviceState::Failed);
        EXPECT_EQ(fixture.node->device(), nullptr);
        EXPECT_TRUE(km::deviceInterfacePaths(probe::INTERFACE_GUID).empty());
    }
}

TEST(PnpSequenceTest, InterfacesAreOpenOnlyWhileTheDeviceIsStarted)
{
    probe::Fixture fixture(false);
    std::vector<std::pair<std::u16string, bool>> notices;
    // Every interface arrival and removal is recorded as a notice, and the list must end up as one
    // arrival followed by one removal of the same path.
    uint64_t watch = km::watchDeviceInterfaces(
        [&](const GUID& guid, const std::u16string& path, bool arrived)
        {
            EXPECT_EQ(guid, probe::INTERFACE_GUID);
            notices.emplace_back(path, arrived);
        });
    EXPECT_TRUE(km::deviceInterfacePaths(probe::INTERFACE_GUID).empty());
    ASSERT_EQ(fixture.node->start(), STATUS_SUCCESS);
    std::vector<std::u16string> paths = km::deviceInterfacePaths(probe::INTERFACE_GUID);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], u"\\\\?\\ROOT#QXKM#0000#{6e1a2b30-0c4d-4b8e-9f10-112233445566}");
    ASSERT_EQ(fixture.node->suspend(), STATUS_SUCCESS);
    // Suspending keeps the interface, so it stays while the device is started, asleep or awake.
    EXPECT_EQ(km::deviceInterfacePaths(probe::INTERFACE_GUID).size(), 1u);
    fixture.node->surpriseRemove();
    EXPECT_TRUE(km::deviceInterfacePaths(probe::INTERFACE_GUID).empty());
    std::shared_ptr<km::DeviceFile> file;
    // After removal the old path no longer resolves, so opening it fails instead of reaching the
    // driver.
    EXPECT_EQ(fixture.process.openDevice(paths[0], file), STATUS_OBJECT_NAME_NOT_FOUND);
    km::unwatchDeviceInterfaces(watch);
    EXPECT_EQ(notices,
              (std::vector<std::pair<std::u16string, bool>>{{paths[0], true}, {paths[0], false}}));
}

TEST(PnpSequenceTest, OrderlyRemovalIsVetoedWhileAHandleIsOpen)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    // An open handle makes orderly removal fail and leaves the device started; after the close the
    // same removal succeeds.
    EXPECT_EQ(fixture.node->remove(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(fixture.node->state(), km::DeviceState::Started);
    file->close();
    EXPECT_EQ(fixture.node->remove(), STATUS_SUCCESS);
}

} // namespace
