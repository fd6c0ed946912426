// Requests that leave the bus early: pipe abort, single cancel, time-out, pipe reset, disconnect.

#include "ControllerFixture.h"

namespace QX::USB::Testing
{
namespace
{

// Every test here starts with configuration 1 and setting 1 selected, so all four streaming pipes
// exist, and with the setup's completions cleared from delivered.
class Cancellation : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        selectStreamingSetting();
    }
};

// running starts now and carries 16 packets, waiting starts two frames later on the same in pipe,
// and other is on the out pipe. The abort must complete only the two in-pipe requests, both
// cancelled, before abortPipe returns.
TEST_F(Cancellation, AbortCompletesEveryRequestOfThePipeBeforeItReturns)
{
    const uint32_t start = controller.currentFrameNumber() + 1;
    UrbStorage running(16), waiting(8), other(8);
    std::vector<uint8_t> b1, b2, b3;
    formatIso(running.get(), kIsoIn, 16, b1, start);
    formatIso(waiting.get(), kIsoIn, 8, b2, start + 2);
    formatIso(other.get(), kIsoOut, 8, b3, start + 2);
    device->isoInBytes = 10;
    for (URB* u : {running.get(), waiting.get(), other.get()})
        ASSERT_EQ(kIoPending, submit(u));
    const uint64_t first = uint64_t(start - kFirstFrame) * 8;
    // Running up to first + 3 covers the microframes of packets 0 to 2 of running.
    controller.runMicroframes(first + 3 - controller.currentMicroframe()); // three packets done

    ASSERT_EQ(kIoSuccess, controller.abortPipe(controller.findPipe(kIsoIn)));
    ASSERT_EQ(2u, delivered.size());
    for (const Delivered& d : delivered)
    {
        EXPECT_EQ(kIoCancelled, d.completion.ioStatus);
        EXPECT_EQ(USBD_STATUS_CANCELED, d.completion.urb->UrbHeader.Status);
    }
    const URB_ISOCH_TRANSFER& iso = running->UrbIsochronousTransfer;
    // 13 is the 16 packets less the 3 that ran. 30 is 3 packets of isoInBytes 10 each: the length
    // is cut to what actually arrived.
    EXPECT_EQ(13u, iso.ErrorCount);
    EXPECT_EQ(30u, iso.TransferBufferLength);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i < 3 ? USBD_STATUS_SUCCESS : USBD_STATUS_ISO_NOT_ACCESSED,
                  iso.IsoPacket[i].Status)
            << i;

    const size_t transactions = device->isoLog.size();
    controller.runMicroframes(4 * 8);
    // 32 microframes reach past other's frame at start + 2, so its 8 packets add one transaction
    // each, and the aborted pipe adds none.
    EXPECT_EQ(transactions + 8, device->isoLog.size()) << "only the other pipe's request runs";
    EXPECT_EQ(USBD_STATUS_SUCCESS, other->UrbHeader.Status);
    EXPECT_EQ(0u, controller.requestsUnderWay());
}

// The cancel completes a at once without running a microframe. b stays posted and takes the next
// message.
TEST_F(Cancellation, CancelTakesOneWaitingRequestOnly)
{
    std::vector<uint8_t> ba(64), bb(64);
    UrbStorage a, b;
    formatBulk(a.get(), kBulkIn, ba);
    formatBulk(b.get(), kBulkIn, bb);
    ASSERT_EQ(kIoPending, submit(a.get()));
    ASSERT_EQ(kIoPending, submit(b.get()));
    EXPECT_TRUE(controller.cancelUrb(a.get()));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(kIoCancelled, delivered[0].completion.ioStatus);
    EXPECT_FALSE(controller.cancelUrb(a.get())) << "already completed";
    device->bulkInQueue.push_back({4});
    controller.runMicroframe();
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(b.get(), delivered[1].completion.urb);
    EXPECT_EQ(kIoSuccess, delivered[1].completion.ioStatus);
}

// The deadline counts 16 microframes from submission: 15 leave the read pending, and the 16th
// delivers it at submittedAt + 16.
TEST_F(Cancellation, TimeOutEndsAWaitingRequestAtItsDeadline)
{
    std::vector<uint8_t> buffer(64);
    UrbStorage urb;
    formatBulk(urb.get(), kBulkIn, buffer);
    const uint64_t submittedAt = controller.currentMicroframe();
    ASSERT_EQ(kIoPending, submit(urb.get(), nullptr, 16));
    controller.runMicroframes(15);
    EXPECT_TRUE(delivered.empty());
    controller.runMicroframe();
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(submittedAt + 16, delivered[0].microframe);
    EXPECT_EQ(kIoTimeout, delivered[0].completion.ioStatus);
    EXPECT_EQ(USBD_STATUS_CANCELED, urb->UrbHeader.Status);
    // A message that comes later is left for the next read.
    device->bulkInQueue.push_back({2});
    controller.runMicroframes(4);
    // No read is posted any more, so the queue keeps its one message.
    EXPECT_EQ(1u, device->bulkInQueue.size());
}

// The message is queued before the read is submitted, so the read finishes well inside its
// 2-microframe deadline with success.
TEST_F(Cancellation, RequestDoneBeforeItsDeadlineIsNotTimedOut)
{
    std::vector<uint8_t> buffer(64);
    UrbStorage urb;
    formatBulk(urb.get(), kBulkIn, buffer);
    device->bulkInQueue.push_back({2});
    ASSERT_EQ(kIoPending, submit(urb.get(), nullptr, 2));
    controller.runMicroframes(10);
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(kIoSuccess, delivered[0].completion.ioStatus);
}

// start is five frames ahead, so a is still waiting when the pipe is reset. The reset completes a
// as cancelled and reaches the device as an endpoint reset of kIsoOut.
TEST_F(Cancellation, ResetCancelsThePipesRequestsAndRestartsItsSchedule)
{
    const uint32_t start = controller.currentFrameNumber() + 5;
    UrbStorage a(8), b(8);
    std::vector<uint8_t> ba, bb;
    formatIso(a.get(), kIsoOut, 8, ba, start);
    ASSERT_EQ(kIoPending, submit(a.get()));
    ASSERT_EQ(kIoSuccess, controller.resetPipe(controller.findPipe(kIsoOut)));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(kIoCancelled, delivered[0].completion.ioStatus);
    EXPECT_EQ((std::vector<uint8_t>{kIsoOut}), device->resets);
    // As soon as possible now means the next frame, not after the cancelled request.
    formatIso(b.get(), kIsoOut, 8, bb, 0);
    // StartFrame is passed as 0, but with the ASAP flag the controller chooses the frame and
    // writes it back into StartFrame.
    b->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    ASSERT_EQ(kIoPending, submit(b.get()));
    EXPECT_EQ(controller.currentFrameNumber() + 1, b->UrbIsochronousTransfer.StartFrame);
}

TEST_F(Cancellation, UnplugCompletesEverythingBeforeTellingTheOwner)
{
    std::vector<std::string> events;
    // This callback replaces the fixture's, so events alone records the order: both requests end
    // as device gone before the connection callback hears of the unplug.
    controller.setCompletionCallback(
        [&](const tCompletion& c)
        {
            events.push_back(c.ioStatus == kIoDeviceNotConnected &&
                                     c.urb->UrbHeader.Status == USBD_STATUS_DEVICE_GONE
                                 ? "gone"
                                 : "other");
        });
    controller.setConnectionCallback([&](bool connected)
                                     { events.push_back(connected ? "plugged" : "unplugged"); });
    std::vector<uint8_t> read(64), iso;
    UrbStorage bulk, stream(8);
    formatBulk(bulk.get(), kBulkIn, read);
    formatIso(stream.get(), kIsoIn, 8, iso, controller.currentFrameNumber() + 3);
    ASSERT_EQ(kIoPending, submit(bulk.get()));
    ASSERT_EQ(kIoPending, submit(stream.get()));
    controller.unplug();
    EXPECT_EQ((std::vector<std::string>{"gone", "gone", "unplugged"}), events);
    EXPECT_FALSE(controller.isConnected());

    UrbStorage later;
    formatBulk(later.get(), kBulkIn, read);
    // Once unplugged, submitting and reading the frame number both fail as not connected. Eight
    // more microframes add no event and leave nothing under way.
    EXPECT_EQ(kIoDeviceNotConnected, submit(later.get()));
    uint32_t frame = 0;
    EXPECT_EQ(kIoDeviceNotConnected, controller.getCurrentFrameNumber(&frame));
    controller.runMicroframes(8);
    EXPECT_EQ(3u, events.size());
    EXPECT_EQ(0u, controller.requestsUnderWay());
}

TEST_F(Cancellation, RecordUnderWayCannotBeSubmittedAgain)
{
    std::vector<uint8_t> read(64);
    UrbStorage urb;
    formatBulk(urb.get(), kBulkIn, read);
    ASSERT_EQ(kIoPending, submit(urb.get()));
    // Resubmitting a record that is still under way is refused without a completion. count
    // confirms the record completes once, when the message arrives.
    EXPECT_EQ(kIoInvalidParameter, submit(urb.get()));
    device->bulkInQueue.push_back({1});
    controller.runMicroframe();
    EXPECT_EQ(1, count(urb.get()));
    EXPECT_EQ(kIoPending, submit(urb.get())) << "free again once completed";
}

} // namespace
} // namespace QX::USB::Testing
