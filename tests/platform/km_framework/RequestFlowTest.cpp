/*
 * Drives I/O requests through the probe driver and checks what callers and the driver each
 * observe. The tests cover buffer lengths and copy-back, caller bitness, file names on create,
 * cancellation on close or on demand, requests the driver holds, and double or oversized
 * completion. They also cover power-managed queues while the device sleeps, EvtIoStop choices when
 * leaving D0, and finding requests in, retrieving them from and purging the manual queue. Most
 * tests take a Fixture with a started device, open handles with fixture.open(), and then use the
 * probe's State to reach held requests or the manual queue.
 */
#include "ProbeDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace
{

using Trace = std::vector<std::string>;

// Builds consecutive byte values starting at first, so every position is distinct: a length of 4
// starting at 1 gives 1, 2, 3, 4. The values wrap after 255.
std::vector<uint8_t> pattern(size_t length, uint8_t first)
{
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(RequestFlowTest, BufferedRequestsReturnExactlyInformationBytesAndNoneOnFailure)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    struct Case
    {
        ULONG code;
        ULONG inputLength;
        ULONG outputLength;
        NTSTATUS status;
        ULONG_PTR information;
        size_t bytesBack; // leading output bytes that must equal the input
    };
    // Output is prefilled with 0xEE, so any byte the call did not write back still reads 0xEE. An
    // 8-byte input into a 4-byte output returns 4 bytes. A zero-length side fails in ECHO's buffer
    // retrieval. FAIL reports Information 4 but must copy nothing back, because the status is a
    // failure. An unknown code with no hook is refused.
    const std::vector<Case> cases = {
        {probe::ECHO, 4, 8, STATUS_SUCCESS, 4, 4},
        {probe::ECHO, 8, 4, STATUS_SUCCESS, 4, 4},
        {probe::ECHO, 0, 8, STATUS_BUFFER_TOO_SMALL, 0, 0},
        {probe::ECHO, 8, 0, STATUS_BUFFER_TOO_SMALL, 0, 0},
        {probe::FAIL, 8, 8, STATUS_UNSUCCESSFUL, 4, 0},
        {probe::code(0x9FF), 8, 8, STATUS_INVALID_DEVICE_REQUEST, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> input = pattern(c.inputLength, 1);
        std::vector<uint8_t> output(c.outputLength, 0xEE);
        km::IoResult result = file->deviceIoControl(c.code, input.data(), c.inputLength,
                                                    output.data(), c.outputLength);
        EXPECT_EQ(result.status, c.status) << std::hex << c.code;
        EXPECT_EQ(result.information, c.information);
        for (size_t i = 0; i < output.size(); ++i)
        {
            uint8_t expected = i < c.bytesBack ? input[i] : 0xEE;
            EXPECT_EQ(output[i], expected) << "byte " << i;
        }
    }
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(RequestFlowTest, TheDriverSeesTheCallersBitness)
{
    probe::Fixture fixture;
    for (bool is32Bit : {false, true})
    {
        // Each pass opens its own process with the chosen bitness, and ioDeviceControl records
        // that bitness for every request.
        km::UserProcess process(is32Bit);
        std::shared_ptr<km::DeviceFile> file;
        ASSERT_EQ(process.openDevice(fixture.path(), file), STATUS_SUCCESS);
        uint32_t word = 7;
        file->deviceIoControl(probe::ECHO, &word, 4, &word, 4);
        EXPECT_EQ(probe::state().lastFrom32Bit, is32Bit);
    }
}

TEST(RequestFlowTest, TheCreateSeesTheFileNameAndARefusedCreateLeavesNoHandle)
{
    probe::Fixture fixture;
    // With this set, any open that carries a name is refused by the driver, while an open of the
    // bare interface path succeeds.
    probe::state().refuseNamedFiles = true;
    struct Case
    {
        std::u16string suffix;
        NTSTATUS status;
        std::u16string fileName;
    };
    const std::vector<Case> cases = {
        {u"", STATUS_SUCCESS, u""},
        {u"\\Pipe0", STATUS_INVALID_DEVICE_REQUEST, u"\\Pipe0"},
        {u"\\", STATUS_INVALID_DEVICE_REQUEST, u"\\"},
        // The longest name a counted string holds reaches the driver whole; one more
        // character would wrap its 16-bit length and is refused before any create.
        {u"\\" + std::u16string(32765, u'A'), STATUS_INVALID_DEVICE_REQUEST,
         u"\\" + std::u16string(32765, u'A')},
        {u"\\" + std::u16string(32766, u'A'), STATUS_OBJECT_NAME_INVALID, u""},
        {u"\\" + std::u16string(32767, u'A'), STATUS_OBJECT_NAME_INVALID, u""},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<km::DeviceFile> file;
        probe::state().lastFileName.clear();
        EXPECT_EQ(fixture.process.openDevice(fixture.path() + c.suffix, file), c.status);
        EXPECT_EQ(probe::state().lastFileName, c.fileName);
        // A failed open must leave no handle at all, not a handle in some closed state.
        EXPECT_EQ(file != nullptr, NT_SUCCESS(c.status));
        if (file)
        {
            file->close();
            EXPECT_EQ(probe::state().take(), (Trace{"file-create", "file-cleanup", "file-close"}));
        }
        else if (c.status == STATUS_OBJECT_NAME_INVALID)
        {
            EXPECT_EQ(probe::state().take(), Trace{}); // the driver never sees it
        }
        else
        {
            // A create the driver refuses is followed by neither cleanup nor close, because no
            // handle was ever made.
            EXPECT_EQ(probe::state().take(), (Trace{"file-create"})); // no cleanup, no close
        }
    }
    std::shared_ptr<km::DeviceFile> file;
    // The suffix is added with no separator, so the path is not below the interface and the open
    // fails before it reaches the driver.
    EXPECT_EQ(fixture.process.openDevice(fixture.path() + u"x", file),
              STATUS_OBJECT_NAME_NOT_FOUND); // not a path below the interface
}

TEST(RequestFlowTest, ClosingAHandleCancelsItsQueuedRequestsOnly)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> first = fixture.open();
    std::shared_ptr<km::DeviceFile> second = fixture.open();
    probe::state().take();
    std::shared_ptr<km::PendingIo> firstParked =
        first->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    std::shared_ptr<km::PendingIo> secondParked =
        second->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    // Running the clock shows that parked requests stay pending on their own and are only
    // completed from outside.
    fixture.kernel.clock().runForMilliseconds(10);
    EXPECT_FALSE(firstParked->done());
    EXPECT_FALSE(secondParked->done());

    first->close();
    ASSERT_TRUE(firstParked->done());
    EXPECT_EQ(firstParked->result().status, STATUS_CANCELLED);
    EXPECT_FALSE(secondParked->done());
    // No cancel-routine appears, because the framework cancels parked requests in the manual queue
    // without calling into the driver.
    EXPECT_EQ(probe::state().take(), (Trace{"file-cleanup", "file-close"}));

    // The other handle's request is still there for the driver to take.
    WDFREQUEST request = nullptr;
    ASSERT_EQ(WdfIoQueueRetrieveNextRequest(probe::state().manualQueue, &request), STATUS_SUCCESS);
    WdfRequestComplete(request, STATUS_SUCCESS);
    EXPECT_EQ(secondParked->result().status, STATUS_SUCCESS);
    EXPECT_EQ(WdfIoQueueRetrieveNextRequest(probe::state().manualQueue, &request),
              STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(RequestFlowTest, CloseWaitsForTheRequestsTheDriverHolds)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    probe::state().take();
    std::shared_ptr<km::PendingIo> held =
        file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);
    file->close();
    // Cleanup runs right away, but close must wait because the driver still holds a request on
    // this handle.
    EXPECT_EQ(probe::state().take(), (Trace{"file-cleanup"}));
    EXPECT_FALSE(held->done());
    ASSERT_EQ(probe::state().held.size(), 1u);
    // Completed from a DPC: the close follows at passive level.
    WDFREQUEST request = probe::state().held.front();
    // The completion comes from a DPC, and settle runs the clock until the deferred close has
    // followed it.
    fixture.kernel.clock().queueDpc([request] { WdfRequestComplete(request, STATUS_SUCCESS); });
    fixture.kernel.clock().settle();
    EXPECT_EQ(held->result().status, STATUS_SUCCESS);
    EXPECT_EQ(probe::state().take(), (Trace{"file-close"}));
}

TEST(RequestFlowTest, CancellationReachesQueuedAndCancelableRequests)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    probe::state().take();
    std::shared_ptr<km::PendingIo> parked =
        file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    std::shared_ptr<km::PendingIo> cancelable =
        file->deviceIoControlAsync(probe::CANCELABLE, nullptr, 0, nullptr, 0);
    std::shared_ptr<km::PendingIo> held =
        file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);

    // The parked request is cancelled by the queue without calling the driver. The cancelable one
    // runs cancelHeld, which leaves exactly one cancel-routine line.
    EXPECT_TRUE(parked->cancel());
    EXPECT_EQ(parked->result().status, STATUS_CANCELLED);
    EXPECT_TRUE(cancelable->cancel());
    EXPECT_EQ(cancelable->result().status, STATUS_CANCELLED);
    EXPECT_EQ(probe::state().take(), (Trace{"cancel-routine"}));
    // A request that is not cancelable stays with the driver, marked cancelled.
    EXPECT_TRUE(held->cancel());
    EXPECT_FALSE(held->done());
    ASSERT_EQ(probe::state().held.size(), 1u);
    WDFREQUEST request = probe::state().held.front();
    EXPECT_TRUE(WdfRequestIsCanceled(request));
    WdfRequestComplete(request, STATUS_CANCELLED);
    EXPECT_FALSE(parked->cancel()); // already done
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(RequestFlowTest, CompletingTwiceOrOverfillingIsAViolation)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    std::shared_ptr<km::PendingIo> held =
        file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);
    WDFREQUEST request = probe::state().held.front();
    WdfRequestComplete(request, STATUS_SUCCESS);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    // The second completion of the same request raises a WDF_VIOLATION bug check and leaves the
    // first result in place.
    WdfRequestComplete(request, STATUS_CANCELLED);
    ASSERT_EQ(km::bugCheckCount(), 1u);
    EXPECT_EQ(km::bugChecks()[0].code, km::WDF_VIOLATION);
    EXPECT_NE(km::bugChecks()[0].message.find("completed request"), std::string::npos);
    EXPECT_EQ(held->result().status, STATUS_SUCCESS); // the first completion stands

    km::clearBugChecks();
    uint8_t output[4] = {};
    // The hook reports 8 bytes against a 4-byte output buffer, which is another violation. The
    // caller still gets the status the driver gave.
    probe::state().onIoctl = [](WDFREQUEST r, size_t, size_t, ULONG)
    { WdfRequestCompleteWithInformation(r, STATUS_SUCCESS, 8); };
    km::IoResult result = file->deviceIoControl(probe::code(0x950), nullptr, 0, output, 4);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    EXPECT_EQ(result.status, STATUS_SUCCESS);
}

TEST(RequestFlowTest, PowerManagedQueuesHoldRequestsWhileTheDeviceSleeps)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    ASSERT_EQ(fixture.node->suspend(), STATUS_SUCCESS);
    uint32_t word = 42;
    uint32_t echoed = 0;
    std::shared_ptr<km::PendingIo> pending =
        file->deviceIoControlAsync(probe::ECHO, &word, 4, &echoed, 4);
    // While the device is in D3, the request stays in the default queue and is not presented, even
    // after time passes.
    fixture.kernel.clock().runForMilliseconds(50);
    EXPECT_FALSE(pending->done());
    ULONG waiting = 0;
    // One request is waiting in the queue, and the queue reports that it is held for a power
    // state.
    ULONG state = WdfIoQueueGetState(probe::state().defaultQueue, &waiting, nullptr);
    EXPECT_EQ(waiting, 1u);
    EXPECT_NE(state & WdfIoQueuePnpHeld, 0u);
    ASSERT_EQ(fixture.node->resume(), STATUS_SUCCESS);
    ASSERT_TRUE(pending->done());
    // Buffered input and output share one buffer, so the echoed word arrives intact once the
    // resume presents the request.
    EXPECT_EQ(echoed, 42u);
}

TEST(RequestFlowTest, LeavingD0StopsTheRequestsTheDriverHolds)
{
    struct Case
    {
        std::string onStop;
        bool stoppedRequestCompletes; // during the power-down
        size_t heldAfterResume;       // requests the driver holds once back in D0
    };
    // With complete, the request ends during the suspend. With ack, the driver keeps it in held.
    // With requeue, the driver gives it back and the HOLD branch takes it again after the resume.
    // So in the last two cases held has one entry after the resume.
    const std::vector<Case> cases = {
        {"complete", true, 0},
        {"ack", false, 1},     // the driver keeps it and completes it later
        {"requeue", false, 1}, // presented again after the resume
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.onStop);
        probe::Fixture fixture;
        probe::state().onStop = c.onStop;
        std::shared_ptr<km::DeviceFile> file = fixture.open();
        std::shared_ptr<km::PendingIo> held =
            file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);
        probe::state().take();
        ASSERT_EQ(fixture.node->suspend(), STATUS_SUCCESS);
        // EvtIoStop runs between the self-managed I/O suspend and the D0 exit.
        EXPECT_EQ(probe::state().take(),
                  (Trace{"smio-suspend", "io-stop suspend", "d0-exit to D3"}));
        EXPECT_EQ(held->done(), c.stoppedRequestCompletes);
        ASSERT_EQ(fixture.node->resume(), STATUS_SUCCESS);
        EXPECT_EQ(probe::state().held.size(), c.heldAfterResume);
        for (WDFREQUEST request : probe::state().held)
        {
            WdfRequestComplete(request, STATUS_SUCCESS);
        }
        EXPECT_TRUE(held->done());
        EXPECT_EQ(km::bugCheckCount(), 0u);
    }
}

TEST(RequestFlowTest, WithoutEvtIoStopThePowerDownWaitsForCompletion)
{
    probe::reset();
    // With EvtIoStop unregistered, suspend has no way to ask the driver to give up the held
    // request, so it must wait for the completion.
    probe::state().ioStopCallback = false;
    km::VirtualKernel kernel;
    km::LoadedDriver driver(probe::DriverEntry, u"probe");
    km::DeviceNode node(driver);
    ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
    km::UserProcess process;
    std::shared_ptr<km::DeviceFile> file;
    ASSERT_EQ(process.openDevice(km::deviceInterfacePaths(probe::INTERFACE_GUID)[0], file),
              STATUS_SUCCESS);
    std::shared_ptr<km::PendingIo> held =
        file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);
    WDFREQUEST request = probe::state().held.front();
    LONGLONG start = kernel.clock().now();
    // The hook completes the held request exactly 3 milliseconds after start, while suspend is
    // still waiting.
    uint64_t hook = kernel.clock().addMicroframeHook(
        [&](uint64_t)
        {
            if (kernel.clock().now() - start == 3 * km::MILLISECOND_TIME)
            {
                WdfRequestComplete(request, STATUS_SUCCESS);
            }
        });
    ASSERT_EQ(node.suspend(), STATUS_SUCCESS);
    kernel.clock().removeMicroframeHook(hook);
    // The clock moved exactly 3 milliseconds, which shows suspend returned only after the
    // completion and not earlier.
    EXPECT_EQ(kernel.clock().now() - start, 3 * km::MILLISECOND_TIME);
    EXPECT_EQ(held->result().status, STATUS_SUCCESS);
    file->close();
}

TEST(RequestFlowTest, RemovalCancelsWaitingRequestsAndRefusesNewOnes)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    std::shared_ptr<km::PendingIo> parked =
        file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    fixture.node->surpriseRemove();
    // Removal cancels the request waiting in the manual queue, and new requests on the still-open
    // handle fail because the device is gone.
    EXPECT_EQ(parked->result().status, STATUS_CANCELLED);
    uint32_t word = 1;
    EXPECT_EQ(file->deviceIoControl(probe::ECHO, &word, 4, &word, 4).status,
              STATUS_INVALID_DEVICE_STATE);
    file->close();
    EXPECT_EQ(fixture.node->state(), km::DeviceState::Removed);
}

TEST(RequestFlowTest, FindingAndRetrievingWaitingRequestsByHandle)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> a = fixture.open();
    std::shared_ptr<km::DeviceFile> b = fixture.open();
    // One parked request comes from a and two from b, in that order, so the queue order is a, b,
    // b.
    std::array<std::shared_ptr<km::PendingIo>, 3> pending = {
        a->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0),
        b->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0),
        b->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0)};
    WDFQUEUE queue = probe::state().manualQueue;
    ULONG waiting = 0;
    WdfIoQueueGetState(queue, &waiting, nullptr);
    EXPECT_EQ(waiting, 3u);

    // Walk b's requests: the second found is the third sent.
    WDFREQUEST first = nullptr;
    // A search with no starting point and no file filter returns the queue's first request, which
    // is a's.
    ASSERT_EQ(WdfIoQueueFindRequest(queue, nullptr, nullptr, nullptr, &first), STATUS_SUCCESS);
    WDFFILEOBJECT fileOfB = nullptr;
    WDFREQUEST found = nullptr;
    WDF_REQUEST_PARAMETERS parameters;
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    // Starting after a's request with no file filter finds b's first request. Its file object then
    // becomes the filter for the rest of the walk.
    ASSERT_EQ(WdfIoQueueFindRequest(queue, first, nullptr, &parameters, &found), STATUS_SUCCESS);
    EXPECT_EQ(parameters.Parameters.DeviceIoControl.IoControlCode, probe::PARK);
    fileOfB = WdfRequestGetFileObject(found);
    // Each request returned by a find carries a reference, so every found request is dereferenced
    // once it is no longer needed.
    WdfObjectDereference(first);
    WDFREQUEST next = nullptr;
    ASSERT_EQ(WdfIoQueueFindRequest(queue, found, fileOfB, nullptr, &next), STATUS_SUCCESS);
    WDFREQUEST none = nullptr;
    // b has only two requests, so searching after the second one returns no more entries.
    EXPECT_EQ(WdfIoQueueFindRequest(queue, next, fileOfB, nullptr, &none), STATUS_NO_MORE_ENTRIES);

    WDFREQUEST taken = nullptr;
    // Retrieving removes the found request from the queue and gives the same handle to the driver,
    // which must complete it.
    ASSERT_EQ(WdfIoQueueRetrieveFoundRequest(queue, next, &taken), STATUS_SUCCESS);
    EXPECT_EQ(taken, next);
    WdfRequestComplete(taken, STATUS_SUCCESS);
    WdfObjectDereference(next);
    EXPECT_EQ(pending[2]->result().status, STATUS_SUCCESS);

    // A found request that left the queue meanwhile is reported, not retrieved.
    pending[1]->cancel();
    EXPECT_EQ(WdfIoQueueRetrieveFoundRequest(queue, found, &taken), STATUS_NOT_FOUND);
    EXPECT_EQ(WdfIoQueueFindRequest(queue, found, nullptr, nullptr, &none), STATUS_NOT_FOUND);
    WdfObjectDereference(found);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(RequestFlowTest, PurgedQueuesCancelAndRefuseUntilStartedAgain)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    std::shared_ptr<km::PendingIo> parked =
        file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    WDFQUEUE queue = probe::state().manualQueue;
    // Purging cancels everything waiting in the queue and leaves it refusing new requests until it
    // is started again.
    WdfIoQueuePurgeSynchronously(queue);
    EXPECT_EQ(parked->result().status, STATUS_CANCELLED);
    EXPECT_TRUE(WDF_IO_QUEUE_PURGED(WdfIoQueueGetState(queue, nullptr, nullptr)));
    EXPECT_EQ(file->deviceIoControl(probe::PARK, nullptr, 0, nullptr, 0).status,
              STATUS_INVALID_DEVICE_STATE);
    WdfIoQueueStart(queue);
    EXPECT_TRUE(WDF_IO_QUEUE_READY(WdfIoQueueGetState(queue, nullptr, nullptr)));
    std::shared_ptr<km::PendingIo> again =
        file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
    // After the restart the new request waits in the manual queue, and even letting the clock
    // settle does not complete it.
    fixture.kernel.clock().settle();
    EXPECT_FALSE(again->done());
}

} // namespace
