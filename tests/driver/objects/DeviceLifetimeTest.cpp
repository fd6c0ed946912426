/*
 * Follows a RecordingDevice through framework lifetime events on the virtual kernel, with a
 * journal recording which callbacks reach it. The tests cover surprise removal with a handle open,
 * and a device work item still queued at removal. They also cover a stop and start rebalance, and
 * a suspend while a handler holds a request. The last checks that pool blocks return after
 * teardown.
 */
#include "FrameworkCallbacks.h"
#include "TestDevices.h"

#include <km/PoolAudit.h>

#include <gtest/gtest.h>

namespace
{

using Lines = std::vector<std::string>;

// The cast holds only when the fixture's factory built a RecordingDevice.
objects::RecordingDevice* deviceObject(objects::Fixture& fixture)
{
    return static_cast<objects::RecordingDevice*>(
        FrameworkCallbacks::deviceOf(fixture.node->device()));
}

// Runs as the work item; its parent is the device because the item was created with the device as
// ParentObject.
VOID touchDevice(WDFWORKITEM item)
{
    auto device = static_cast<WDFDEVICE>(WdfWorkItemGetParentObject(item));
    auto* object = static_cast<objects::RecordingDevice*>(FrameworkCallbacks::deviceOf(device));
    objects::journal().add(object != nullptr && object->alive() ? "work item reached the device"
                                                                : "work item found no device");
}

TEST(DeviceLifetimeTest, TheDeviceObjectOutlivesReleaseHardwareUntilTheDeviceIsCleanedUp)
{
    objects::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    // take() empties the journal of the plug-in and open, so the next check sees only the removal.
    objects::journal().take();
    fixture.node->surpriseRemove();
    // releaseHardware has run but no destructor: the object lives on while the handle is open.
    EXPECT_EQ(objects::journal().take(), (Lines{"selfManagedIoSuspend", "deviceD0Exit",
                                                "releaseHardware", "selfManagedIoFlush"}));
    // The handle's cleanup still reaches the live object; it is freed with the device.
    file->close();
    EXPECT_EQ(objects::journal().take(),
              (Lines{"fileCleanup", "fileClose", "selfManagedIoCleanup", "~RecordingDevice"}));
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(DeviceLifetimeTest, AWorkItemOfTheDeviceRunsBeforeTheObjectIsFreed)
{
    objects::Fixture fixture;
    // Runs inside selfManagedIoSuspend, the first callback of the removal, so the item is queued
    // before the device starts going.
    objects::journal().onSuspend = [](objects::RecordingDevice& device)
    {
        WDF_WORKITEM_CONFIG config;
        WDF_WORKITEM_CONFIG_INIT(&config, touchDevice);
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = device.getDevice();
        WDFWORKITEM item = nullptr;
        ASSERT_EQ(WdfWorkItemCreate(&config, &attributes, &item), STATUS_SUCCESS);
        WdfWorkItemEnqueue(item);
    };
    // Nothing runs for a while (a long DPC elsewhere): the work item is still queued when the
    // device goes.
    fixture.kernel.clock().stallDpcs(50 * km::MILLISECOND_TIME);
    ASSERT_EQ(fixture.node->remove(), STATUS_SUCCESS);
    // The work item runs after selfManagedIoCleanup but before the destructor, so it still finds a
    // live object.
    EXPECT_EQ(
        objects::journal().take(),
        (Lines{"selfManagedIoSuspend", "deviceD0Exit", "releaseHardware", "selfManagedIoFlush",
               "selfManagedIoCleanup", "work item reached the device", "~RecordingDevice"}));
}

TEST(DeviceLifetimeTest, ARebalancedDeviceIsPreparedAgainAndServesRequests)
{
    objects::Fixture fixture;
    ASSERT_EQ(fixture.node->stop(), STATUS_SUCCESS);
    ASSERT_EQ(fixture.node->start(), STATUS_SUCCESS);
    // After the stop the hardware is prepared again and D0 entered anew before I/O restarts.
    EXPECT_EQ(objects::journal().take(),
              (Lines{"selfManagedIoSuspend", "deviceD0Exit", "releaseHardware", "prepareHardware",
                     "deviceD0Entry", "selfManagedIoRestart"}));
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    // An unknown code reaching a handler shows the queues serve requests again.
    EXPECT_EQ(file->deviceIoControl(objects::testCode(0xF7F), nullptr, 0, nullptr, 0).status,
              STATUS_INVALID_DEVICE_REQUEST);
}

TEST(DeviceLifetimeTest, AStoppedQueueLeavesARunningHandlersRequestToTheHandler)
{
    objects::Fixture fixture;
    objects::RecordingDevice* device = deviceObject(fixture);
    ASSERT_NE(device, nullptr);
    km::VirtualScheduler& clock = fixture.kernel.clock();
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    objects::journal().take();
    // While the handler waits, the device powers down; later its wait ends.
    clock.queueWork([&] { EXPECT_EQ(fixture.node->suspend(), STATUS_SUCCESS); });
    LONGLONG start = clock.now();
    // Checked every microframe; the exact match lets it fire once, 5 ms after start.
    uint64_t hook = clock.addMicroframeHook(
        [&](uint64_t)
        {
            if (clock.now() - start == 5 * km::MILLISECOND_TIME)
            {
                KeSetEvent(&device->m_handlerMayFinish, 0, FALSE);
            }
        });
    auto pending = file->deviceIoControlAsync(objects::WAIT_THEN_COMPLETE, nullptr, 0, nullptr, 0);
    clock.removeMicroframeHook(hook);
    // The stopped queue did not cancel the request; the handler completed it after deviceD0Exit.
    EXPECT_EQ(pending->result().status, STATUS_SUCCESS);
    EXPECT_EQ(objects::journal().take(), (Lines{"handler waits", "selfManagedIoSuspend",
                                                "deviceD0Exit", "handler completes"}));
    EXPECT_EQ(km::bugCheckCount(), 0u); // completed once, by its handler
    EXPECT_EQ(fixture.node->state(), km::DeviceState::Suspended);
}

// The fixture and its open handle are destroyed after a surprise removal before the pool is
// audited.
TEST(DeviceLifetimeTest, EveryDevicePoolBlockReturnsWithTheDevice)
{
    {
        objects::Fixture fixture;
        std::shared_ptr<km::DeviceFile> file = fixture.open();
        fixture.node->surpriseRemove();
    }
    // The audit runs under a new kernel, as the fixture's own is gone.
    km::VirtualKernel kernel;
    EXPECT_TRUE(km::outstandingPool().empty());
}

} // namespace
