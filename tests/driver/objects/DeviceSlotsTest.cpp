/*
 * Checks how framework callbacks reach the Device slots of a RecordingDevice, and the rules its
 * I/O path keeps. It covers the plug-in order and the order through suspend, resume, open,
 * surprise removal and close. It also covers codes no layer takes, named opens, and the base
 * Device refusing every open. Closing one handle cancels only its own parked requests, a handler
 * resolves the caller's handles and user addresses, and kernel rule breaking brings a bug check.
 */
#include "FrameworkCallbacks.h"
#include "TestDevices.h"

#include <km/MemoryAudit.h>

#include <gtest/gtest.h>

namespace
{

using Lines = std::vector<std::string>;

TEST(DeviceSlotsTest, PlugInReachesInitPrepareD0EntryAndSelfManagedInit)
{
    // A fresh Journal drops entries and hooks such as onSuspend that other tests left behind.
    objects::journal() = objects::Journal();
    km::VirtualKernel kernel;
    // The factory is static and is read when the device is created, so it is set before loading.
    objects::TestDriver::factory = [] { return new objects::RecordingDevice(); };
    km::LoadedDriver driver(objects::testDriverEntry, u"objects");
    km::DeviceNode node(driver);
    ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    EXPECT_EQ(objects::journal().take(),
              (Lines{"init", "prepareHardware", "deviceD0Entry", "selfManagedIoInit"}));
}

TEST(DeviceSlotsTest, FrameworkCallbacksReachTheSlotsInOrder)
{
    using Act = std::function<void(objects::Fixture&, std::shared_ptr<km::DeviceFile>&)>;
    struct Step
    {
        std::string what;
        Act act;
        Lines expected;
    };
    // Steps run in order on one fixture. The surprise removal happens with a handle open, so
    // cleanup and the destructor wait until the close.
    const std::vector<Step> steps = {
        {"suspend",
         [](objects::Fixture& f, auto&) { EXPECT_EQ(f.node->suspend(), STATUS_SUCCESS); },
         {"selfManagedIoSuspend", "deviceD0Exit"}},
        {"resume",
         [](objects::Fixture& f, auto&) { EXPECT_EQ(f.node->resume(), STATUS_SUCCESS); },
         {"deviceD0Entry", "selfManagedIoRestart"}},
        {"open", [](objects::Fixture& f, auto& file) { file = f.open(); }, {"fileCreate"}},
        {"surprise removal",
         [](objects::Fixture& f, auto&) { f.node->surpriseRemove(); },
         {"selfManagedIoSuspend", "deviceD0Exit", "releaseHardware", "selfManagedIoFlush"}},
        {"close",
         [](objects::Fixture&, auto& file) { file->close(); },
         {"fileCleanup", "fileClose", "selfManagedIoCleanup", "~RecordingDevice"}},
    };
    objects::Fixture fixture;
    // Shared across steps: open stores the handle and close uses it.
    std::shared_ptr<km::DeviceFile> file;
    for (const Step& step : steps)
    {
        step.act(fixture, file);
        EXPECT_EQ(objects::journal().take(), step.expected) << "after " << step.what;
    }
    EXPECT_EQ(fixture.node->state(), km::DeviceState::Removed);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(DeviceSlotsTest, ACodeNoLayerTakesIsAnInvalidDeviceRequest)
{
    objects::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    // A test-family code no handler takes, two codes under other device types, and zero.
    const std::vector<ULONG> codes = {objects::testCode(0xF7F), 0x80872400, 0x8089201C, 0};
    for (ULONG code : codes)
    {
        // Buffers go in both directions, so a zero byte count shows nothing was written back.
        uint8_t buffer[16] = {};
        km::IoResult result =
            file->deviceIoControl(code, buffer, sizeof(buffer), buffer, sizeof(buffer));
        EXPECT_EQ(result.status, STATUS_INVALID_DEVICE_REQUEST) << std::hex << code;
        EXPECT_EQ(result.information, 0u);
    }
}

TEST(DeviceSlotsTest, ANamedOpenIsRefusedAndReachesNoCleanupOrClose)
{
    objects::Fixture fixture;
    struct Case
    {
        std::u16string suffix;
        NTSTATUS expected;
    };
    // A lone backslash is still a named open; only the bare device path succeeds.
    const std::vector<Case> cases = {
        {u"\\name", STATUS_INVALID_DEVICE_REQUEST},
        {u"\\", STATUS_INVALID_DEVICE_REQUEST},
        {u"", STATUS_SUCCESS},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<km::DeviceFile> file;
        EXPECT_EQ(fixture.process.openDevice(fixture.path() + c.suffix, file), c.expected);
        // The handle is set only when the open succeeded.
        if (file)
        {
            file->close();
        }
        // A refused open journals fileCreate only; cleanup and close never reach the device.
        Lines expected = NT_SUCCESS(c.expected) ? Lines{"fileCreate", "fileCleanup", "fileClose"}
                                                : Lines{"fileCreate"};
        EXPECT_EQ(objects::journal().take(), expected);
    }
}

TEST(DeviceSlotsTest, TheBaseDeviceRefusesEveryOpen)
{
    objects::journal() = objects::Journal();
    km::VirtualKernel kernel;
    // Overrides only the interface GUID, so the device registers an interface but keeps the base
    // fileCreate.
    struct OpenableBase : Device
    {
        GUID getDeviceInterfaceGUID() override { return objects::TEST_INTERFACE; }
    };
    objects::TestDriver::factory = [] { return new OpenableBase(); };
    km::LoadedDriver driver(objects::testDriverEntry, u"objects");
    km::DeviceNode node(driver);
    ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    km::UserProcess process;
    std::shared_ptr<km::DeviceFile> file;
    EXPECT_EQ(process.openDevice(node.interfacePaths().at(0), file), STATUS_INVALID_DEVICE_REQUEST);
}

TEST(DeviceSlotsTest, ClosingAHandleCancelsItsParkedRequests)
{
    objects::Fixture fixture;
    std::shared_ptr<km::DeviceFile> closing = fixture.open();
    std::shared_ptr<km::DeviceFile> staying = fixture.open();
    objects::journal().take();
    auto parkedOnClosing = closing->deviceIoControlAsync(objects::PARK, nullptr, 0, nullptr, 0);
    auto parkedOnStaying = staying->deviceIoControlAsync(objects::PARK, nullptr, 0, nullptr, 0);
    // 100 ms pass, and parked requests do not complete on their own.
    fixture.kernel.clock().runForMilliseconds(100);
    ASSERT_FALSE(parkedOnClosing->done());
    closing->close();
    EXPECT_EQ(parkedOnClosing->result().status, STATUS_CANCELLED);
    // The close cancels only requests sent through the closing handle.
    EXPECT_FALSE(parkedOnStaying->done());
    // Closing one handle reaches only the file callbacks; the device stays up.
    EXPECT_EQ(objects::journal().take(), (Lines{"fileCleanup", "fileClose"}));
    staying->close();
    EXPECT_EQ(parkedOnStaying->result().status, STATUS_CANCELLED);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(DeviceSlotsTest, AHandlerResolvesTheCallersHandlesAndAddresses)
{
    objects::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    HANDLE event = fixture.process.createEvent(true, false);
    HANDLE semaphore = fixture.process.createSemaphore(0, 1);
    // 256 bytes are mapped, so an address 0x1000 past the start lies outside the mapping.
    std::vector<uint32_t> memory(64, 0);
    const uint64_t userAddress = 0x7FF000100000; // where the process sees its buffer
    fixture.process.mapMemory(userAddress, memory.data(), memory.size() * 4, true);
    struct Case
    {
        HANDLE handle;
        uint64_t address;
        NTSTATUS expected;
    };
    // A semaphore is the wrong object type for the handle. The two failures come first so their
    // checks see neither the signal nor the mark a success leaves behind.
    const std::vector<Case> cases = {
        {semaphore, userAddress, STATUS_INVALID_HANDLE},
        {event, userAddress + 0x1000, STATUS_INVALID_USER_BUFFER},
        {event, userAddress, STATUS_SUCCESS},
    };
    for (const Case& c : cases)
    {
        // The handle goes as an integer with the user address and a length of 64 bytes.
        objects::tHandover handover{reinterpret_cast<uintptr_t>(c.handle), c.address, 64};
        km::IoResult result =
            file->deviceIoControl(objects::HANDOVER, &handover, sizeof(handover), nullptr, 0);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(fixture.process.isSignalled(event), NT_SUCCESS(c.expected));
        EXPECT_EQ(memory[0], NT_SUCCESS(c.expected) ? objects::HANDOVER_MARK : 0u);
    }
    // No case leaves a user range locked, failed ones included.
    EXPECT_EQ(km::lockedUserRangeCount(), 0u);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(DeviceSlotsTest, BreakingKernelRulesInASlotIsCaught)
{
    objects::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    WDFSPINLOCK lock = nullptr;
    // Created outside the handlers so the first case can hold it across a wait.
    ASSERT_EQ(WdfSpinLockCreate(WDF_NO_OBJECT_ATTRIBUTES, &lock), STATUS_SUCCESS);
    struct Case
    {
        std::string what;
        std::function<void(WDFREQUEST)> handler;
        ULONG stopCode;
    };
    const std::vector<Case> cases = {
        {"a wait while a spin lock is held",
         [lock](WDFREQUEST request)
         {
             KEVENT event;
             KeInitializeEvent(&event, NotificationEvent, FALSE);
             WdfSpinLockAcquire(lock);
             KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
             WdfSpinLockRelease(lock);
             WdfRequestComplete(request, STATUS_SUCCESS);
         },
         km::IRQL_NOT_LESS_OR_EQUAL},
        {"a wait inside a DPC",
         [](WDFREQUEST request)
         {
             km::scheduler().queueDpc(
                 [request]
                 {
                     LARGE_INTEGER timeout;
                     timeout.QuadPart = -km::MILLISECOND_TIME;
                     KEVENT event;
                     KeInitializeEvent(&event, NotificationEvent, FALSE);
                     KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
                     WdfRequestComplete(request, STATUS_SUCCESS);
                 });
         },
         km::IRQL_NOT_LESS_OR_EQUAL},
        {"completing twice",
         [](WDFREQUEST request)
         {
             WdfRequestComplete(request, STATUS_SUCCESS);
             WdfRequestComplete(request, STATUS_SUCCESS);
         },
         km::WDF_VIOLATION},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared per case, so each checks only the bug check its own handler caused.
        km::clearBugChecks();
        // The driver takes a parked request and breaks the rule with it.
        auto pending = file->deviceIoControlAsync(objects::PARK, nullptr, 0, nullptr, 0);
        WDFREQUEST request = nullptr;
        // PARK queued the request there; taking it out hands the handler a live request.
        ASSERT_EQ(
            WdfIoQueueRetrieveNextRequest(static_cast<objects::RecordingDevice*>(
                                              FrameworkCallbacks::deviceOf(fixture.node->device()))
                                              ->m_hParkQueue,
                                          &request),
            STATUS_SUCCESS);
        c.handler(request);
        // Runs queued DPCs too, so the DPC case actually waits.
        fixture.kernel.clock().settle();
        EXPECT_TRUE(km::bugCheckSeen(c.stopCode));
        // The request still ends with the status of its first completion, so the run goes on after
        // the bug check.
        EXPECT_EQ(pending->result().status, STATUS_SUCCESS);
    }
}

} // namespace
