// Injected faults: how each one shows at the request's owner, and that each acts only where and as
// often as asked.

#include "ControllerFixture.h"

namespace QX::USB::Testing
{
namespace
{

// Every test here runs with the streaming setting selected and the device answering each
// isochronous in transaction with 24 bytes, so an 8-packet in request with no fault reports 8 * 24
// = 192 bytes.
class Faults : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        selectStreamingSetting();
        // The tables below derive their byte counts from this value, so changing it means changing
        // every 8 * 24 and 7 * 24 with it.
        device->isoInBytes = 24;
    }

    // Submits an 8-packet in request one frame ahead and runs until it is delivered.
    const tCompletion* runIsoIn(UrbStorage& urb, std::vector<uint8_t>& buffer,
                                uint64_t limit = 4 * 8)
    {
        // Starting one frame ahead keeps the start frame inside the accepted window. The limit of
        // 4 * 8 microframes covers the wait plus the one frame that 8 packets take; a null return
        // means no completion came within it.
        formatIso(urb.get(), kIsoIn, 8, buffer, controller.currentFrameNumber() + 1);
        EXPECT_EQ(kIoPending, submit(urb.get()));
        return runUntilDone(urb.get(), limit);
    }
};

TEST_F(Faults, CompletionFaultsChangeWhatTheOwnerSeesButNotTheTransfer)
{
    // Each row pairs one injected fault with what the owner must then read: the completion's io
    // status, the request header status, the error count and the bytes left in
    // TransferBufferLength.
    struct Case
    {
        const char* name;
        tFault fault;
        int32_t io;
        USBD_STATUS urbStatus;
        uint32_t errorCount;
        uint32_t bytes;
    };
    // The fault fields used here are kind, endpoint, skip, count, io status, request status and,
    // for packet faults, the packet index. In the packet-status row packet 5 fails, so ErrorCount
    // is 1 and the length is 7 * 24 = 168. The last row aims at kIsoOut, so the in request must
    // come through untouched.
    const Case cases[] = {
        {"completion failure",
         {eFault::eCompletionStatus, kIsoIn, 0, 1, kIoUnsuccessful, USBD_STATUS_DEV_NOT_RESPONDING},
         kIoUnsuccessful,
         USBD_STATUS_DEV_NOT_RESPONDING,
         0,
         8 * 24},
        {"completion failure keeping the request status",
         {eFault::eCompletionStatus, kIsoIn, 0, 1, kIoCancelled, USBD_STATUS_SUCCESS},
         kIoCancelled,
         USBD_STATUS_SUCCESS,
         0,
         8 * 24},
        {"request status",
         {eFault::eUrbStatus, kIsoIn, 0, 1, kIoSuccess, USBD_STATUS_BAD_START_FRAME},
         kIoSuccess,
         USBD_STATUS_BAD_START_FRAME,
         0,
         8 * 24},
        {"packet status",
         {eFault::ePacketStatus, kIsoIn, 0, 1, kIoSuccess, USBD_STATUS_CRC, 5},
         kIoSuccess,
         USBD_STATUS_SUCCESS,
         1,
         7 * 24},
        {"fault for another pipe",
         {eFault::eCompletionStatus, kIsoOut, 0, 1, kIoUnsuccessful, USBD_STATUS_CRC},
         kIoSuccess,
         USBD_STATUS_SUCCESS,
         0,
         8 * 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing first keeps a fault still armed from an earlier row from acting on this row's
        // request.
        controller.clearFaults();
        controller.injectFault(c.fault);
        // Both logs are emptied so the check of 8 device calls counts only this row's microframes.
        device->isoLog.clear();
        delivered.clear();
        UrbStorage urb(8);
        std::vector<uint8_t> buffer;
        const tCompletion* done = runIsoIn(urb, buffer);
        ASSERT_NE(nullptr, done);
        EXPECT_EQ(c.io, done->ioStatus);
        EXPECT_EQ(c.urbStatus, urb->UrbHeader.Status);
        EXPECT_EQ(c.errorCount, urb->UrbIsochronousTransfer.ErrorCount);
        EXPECT_EQ(c.bytes, urb->UrbIsochronousTransfer.TransferBufferLength);
        // Completion, request and packet faults change only what is reported; the bus traffic
        // itself is the same in every row.
        EXPECT_EQ(8u, device->isoLog.size()) << "the device still took part in every microframe";
    }
}

// A failed in packet reports length 0, which is why the per-request total in the table above drops
// by exactly one packet's 24 bytes.
TEST_F(Faults, PacketFaultHitsOnlyTheNamedPacket)
{
    controller.injectFault({eFault::ePacketStatus, kIsoIn, 0, 1, kIoSuccess, USBD_STATUS_CRC, 5});
    UrbStorage urb(8);
    std::vector<uint8_t> buffer;
    ASSERT_NE(nullptr, runIsoIn(urb, buffer));
    const URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(i == 5 ? USBD_STATUS_CRC : USBD_STATUS_SUCCESS, iso.IsoPacket[i].Status) << i;
        EXPECT_EQ(i == 5 ? 0u : 24u, iso.IsoPacket[i].Length) << i;
    }
}

// For an out request the failed packet is never handed to the device: with packet 2 failed, the
// device sees 7 calls, and the microframe first + 2 is missing between seen[1] = first + 1 and
// seen[2] = first + 3.
TEST_F(Faults, FailedOutPacketNeverReachesTheDevice)
{
    controller.injectFault({eFault::ePacketStatus, kIsoOut, 0, 1, kIoSuccess, USBD_STATUS_CRC, 2});
    UrbStorage urb(8);
    std::vector<uint8_t> buffer;
    const uint32_t start = controller.currentFrameNumber() + 1;
    formatIso(urb.get(), kIsoOut, 8, buffer, start);
    ASSERT_EQ(kIoPending, submit(urb.get()));
    ASSERT_NE(nullptr, runUntilDone(urb.get(), 3 * 8));
    const std::vector<uint64_t> seen = isoMicroframes(kIsoOut);
    ASSERT_EQ(7u, seen.size());
    // This is the absolute microframe of the start frame, counted from kFirstFrame; for example,
    // start = kFirstFrame + 1 gives 8.
    const uint64_t first = uint64_t(start - kFirstFrame) * 8;
    EXPECT_EQ(first + 1, seen[1]);
    EXPECT_EQ(first + 3, seen[2]);
    EXPECT_EQ(1u, urb->UrbIsochronousTransfer.ErrorCount);
}

// A skip of 2 and a count of 1 let two submissions pass and refuse the third, so the results hold
// the refusal at index 2. The refusal is returned straight from submit, and that request gets no
// completion and sends nothing to the device.
TEST_F(Faults, RefusedSubmissionHasNoCompletionAndSkipPicksTheVictim)
{
    controller.injectFault({eFault::eRefuseSubmit, kBulkOut, 2, 1, kIoInsufficientResources});
    std::vector<uint8_t> message = {7, 0, 1, 0x90};
    std::vector<UrbStorage> urbs(4);
    std::vector<int32_t> results;
    for (UrbStorage& u : urbs)
    {
        formatBulk(u.get(), kBulkOut, message);
        results.push_back(submit(u.get()));
    }
    EXPECT_EQ((std::vector<int32_t>{kIoPending, kIoPending, kIoInsufficientResources, kIoPending}),
              results);
    // The test expects all three accepted messages to have completed within these two microframes.
    controller.runMicroframes(2);
    EXPECT_EQ(3u, delivered.size());
    EXPECT_EQ(0, count(urbs[2].get()));
    EXPECT_EQ(3u, device->bulkOutLog.size());
    // The single act of the fault used it up, so nothing stays armed.
    EXPECT_EQ(0u, controller.faultsArmed());
}

// The fault holds back only the delivery of a's completion by 20 microframes. Its message still
// reaches the device on time, and b, submitted one microframe later, is delivered first.
TEST_F(Faults, DelayedCompletionArrivesLaterAndOthersPassIt)
{
    controller.injectFault(
        {eFault::eDelayCompletion, kBulkOut, 0, 1, kIoSuccess, USBD_STATUS_SUCCESS, 0, 20});
    std::vector<uint8_t> message = {1};
    UrbStorage a, b;
    formatBulk(a.get(), kBulkOut, message);
    formatBulk(b.get(), kBulkOut, message);
    const uint64_t start = controller.currentMicroframe();
    ASSERT_EQ(kIoPending, submit(a.get()));
    controller.runMicroframe();
    ASSERT_EQ(kIoPending, submit(b.get()));
    controller.runMicroframes(30);
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(b.get(), delivered[0].completion.urb);
    EXPECT_EQ(a.get(), delivered[1].completion.urb);
    // a is counted from the microframe run before b's submission: start + 1, plus the delay of 20.
    EXPECT_EQ(start + 1 + 20, delivered[1].microframe);
    EXPECT_EQ(2u, device->bulkOutLog.size()) << "both messages reached the device on time";
}

// The reorder fault holds the first completion on kIsoIn until the next completion on that pipe.
// b's completion then releases a's in the same microframe, b first; c comes in its own turn after
// that.
TEST_F(Faults, ReorderedCompletionFollowsTheNextOneOfItsPipe)
{
    controller.injectFault({eFault::eReorderCompletion, kIsoIn});
    UrbStorage a(8), b(8), c(8);
    std::vector<uint8_t> ba, bb, bc;
    const uint32_t start = controller.currentFrameNumber() + 1;
    formatIso(a.get(), kIsoIn, 8, ba, start);
    formatIso(b.get(), kIsoIn, 8, bb, start + 1);
    formatIso(c.get(), kIsoIn, 8, bc, start + 2);
    for (URB* u : {a.get(), b.get(), c.get()})
        ASSERT_EQ(kIoPending, submit(u));
    controller.runMicroframes(2 * 8);
    // After two frames a has finished on the bus, yet nothing has been delivered because a is
    // being held.
    EXPECT_TRUE(delivered.empty()) << "the first completion waits for the second";
    controller.runMicroframes(3 * 8);
    ASSERT_EQ(3u, delivered.size());
    EXPECT_EQ(b.get(), delivered[0].completion.urb);
    EXPECT_EQ(a.get(), delivered[1].completion.urb);
    EXPECT_EQ(c.get(), delivered[2].completion.urb);
    EXPECT_EQ(delivered[0].microframe, delivered[1].microframe);
}

// A completion held back by the reorder fault still counts as under way. Aborting the pipe
// releases it with the status it had on the bus rather than as cancelled.
TEST_F(Faults, AbortDeliversCompletionsHeldBack)
{
    controller.injectFault({eFault::eReorderCompletion, kIsoIn});
    UrbStorage a(8);
    std::vector<uint8_t> ba;
    formatIso(a.get(), kIsoIn, 8, ba, controller.currentFrameNumber() + 1);
    ASSERT_EQ(kIoPending, submit(a.get()));
    controller.runMicroframes(4 * 8);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(1u, controller.requestsUnderWay());
    ASSERT_EQ(kIoSuccess, controller.abortPipe(controller.findPipe(kIsoIn)));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(kIoSuccess, delivered[0].completion.ioStatus) << "it had finished on the bus";
    EXPECT_EQ(0u, controller.requestsUnderWay());
}

// Here the release comes from a control request that removes the pipe, so a held completion must
// not wait for a next completion of that pipe.
TEST_F(Faults, SelectingAnotherSettingDeliversCompletionsHeldBackOnItsPipes)
{
    controller.injectFault({eFault::eReorderCompletion, kIsoIn});
    UrbStorage a(8);
    std::vector<uint8_t> ba;
    formatIso(a.get(), kIsoIn, 8, ba, controller.currentFrameNumber() + 1);
    ASSERT_EQ(kIoPending, submit(a.get()));
    controller.runMicroframes(4 * 8);
    EXPECT_TRUE(delivered.empty());
    // Setting 0 has no endpoints: the pipe goes, and no next completion of it will ever come.
    UrbStorage select;
    const tCompletion* selected = control(select.get(), 0x01, kRequestSetInterface, 0, 0);
    ASSERT_NE(nullptr, selected);
    EXPECT_EQ(kIoSuccess, selected->ioStatus);
    ASSERT_EQ(1, count(a.get()));
    // A limit of 0 runs no microframes, so a's completion must already have been delivered during
    // the select.
    EXPECT_EQ(kIoSuccess, runUntilDone(a.get(), 0)->ioStatus) << "it had finished on the bus";
    EXPECT_EQ(0u, controller.requestsUnderWay());
}

// The frame-number fault fails one call and leaves the caller's value unwritten, which the 0xDEAD
// sentinel shows. The reset fault on kIsoOut does not touch kIsoIn, fails the first kIsoOut reset
// without reaching the device or cancelling anything, and lets the second reset through, which
// cancels the pending request.
TEST_F(Faults, FrameNumberAndResetFailuresActOnceEach)
{
    controller.injectFault({eFault::eFrameNumberFailure, kAnyEndpoint, 0, 1, kIoUnsuccessful});
    controller.injectFault({eFault::eResetFailure, kIsoOut, 0, 1, kIoTimeout});
    uint32_t frame = 0xDEAD;
    EXPECT_EQ(kIoUnsuccessful, controller.getCurrentFrameNumber(&frame));
    EXPECT_EQ(0xDEADu, frame);
    EXPECT_EQ(kIoSuccess, controller.getCurrentFrameNumber(&frame));
    EXPECT_EQ(controller.currentFrameNumber(), frame);

    UrbStorage urb(8);
    std::vector<uint8_t> buffer;
    // Four frames ahead, the request is still pending while the resets below run, since no
    // microframes run between them.
    formatIso(urb.get(), kIsoOut, 8, buffer, controller.currentFrameNumber() + 4);
    ASSERT_EQ(kIoPending, submit(urb.get()));
    EXPECT_EQ(kIoSuccess, controller.resetPipe(controller.findPipe(kIsoIn))) << "another pipe";
    EXPECT_EQ(kIoTimeout, controller.resetPipe(controller.findPipe(kIsoOut)));
    EXPECT_TRUE(delivered.empty()) << "a failed reset leaves the pipe's requests alone";
    EXPECT_TRUE(device->resets == std::vector<uint8_t>{kIsoIn});
    EXPECT_EQ(kIoSuccess, controller.resetPipe(controller.findPipe(kIsoOut)));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(kIoCancelled, delivered[0].completion.ioStatus);
}

// A skip of 1 and a count of 2 let the first request pass, fail the second and third, and then
// leave the fault spent. faultsArmed counts faults, not remaining acts, so it reads 1 before any
// act and 0 after the second.
TEST_F(Faults, CountLimitsHowOftenAFaultActs)
{
    controller.injectFault(
        {eFault::eCompletionStatus, kBulkOut, 1, 2, kIoUnsuccessful, USBD_STATUS_CRC});
    EXPECT_EQ(1u, controller.faultsArmed());
    std::vector<uint8_t> message = {1};
    std::vector<int32_t> statuses;
    for (int i = 0; i < 5; ++i)
    {
        UrbStorage u;
        delivered.clear();
        formatBulk(u.get(), kBulkOut, message);
        ASSERT_EQ(kIoPending, submit(u.get()));
        // Two microframes are enough for one bulk message to complete here.
        statuses.push_back(runUntilDone(u.get(), 2)->ioStatus);
    }
    EXPECT_EQ((std::vector<int32_t>{kIoSuccess, kIoUnsuccessful, kIoUnsuccessful, kIoSuccess,
                                    kIoSuccess}),
              statuses);
    EXPECT_EQ(0u, controller.faultsArmed());
}

} // namespace
} // namespace QX::USB::Testing
