// Isochronous requests on the bus: one packet per microframe from the start frame on, actual
// lengths and error counts at completion, as-soon-as-possible placement.

#include "ControllerFixture.h"

namespace QX::USB::Testing
{
namespace
{

// Every scheduling test starts with the streaming setting selected, so the iso pipes exist.
class IsoScheduling : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        selectStreamingSetting();
    }

    // Absolute microframe where a frame starts.
    uint64_t microframeOf(uint32_t frame) const { return uint64_t(frame - kFirstFrame) * 8; }
};

TEST_F(IsoScheduling, InRequestCollectsOnePacketPerMicroframeAndCompletesAfterTheLast)
{
    // Sixteen packets span two frames, and every packet gets its own microframe.
    const uint32_t start = controller.currentFrameNumber() + 3;
    UrbStorage urb(16);
    std::vector<uint8_t> buffer;
    formatIso(urb.get(), kIsoIn, 16, buffer, start);
    // Forty bytes per packet, below the packet size, show that actual lengths shrink while offsets
    // keep their kPacketSize spacing.
    device->isoInBytes = 40;
    // The context pointer passed here comes back unchanged in the completion.
    ASSERT_EQ(kIoPending, submit(urb.get(), &buffer));

    const uint64_t first = microframeOf(start);
    // This stops with the last packet's microframe, first + 15, not yet run. Running it delivers
    // the completion, stamped first + 16, the microframe count after the run.
    controller.runMicroframes(first + 15 - controller.currentMicroframe());
    EXPECT_TRUE(delivered.empty()) << "completed before its last packet";
    controller.runMicroframe();
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(first + 16, delivered[0].microframe);

    std::vector<uint64_t> expected;
    for (uint64_t m = first; m < first + 16; ++m)
        expected.push_back(m);
    EXPECT_EQ(expected, isoMicroframes(kIsoIn));

    const tCompletion& c = delivered[0].completion;
    EXPECT_EQ(kIoSuccess, c.ioStatus);
    EXPECT_EQ(&buffer, c.context);
    EXPECT_EQ(16u * 40, c.information);
    const URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    EXPECT_EQ(16u * 40, iso.TransferBufferLength);
    EXPECT_EQ(0u, iso.ErrorCount);
    for (uint32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(USBD_STATUS_SUCCESS, iso.IsoPacket[i].Status);
        EXPECT_EQ(40u, iso.IsoPacket[i].Length);
        EXPECT_EQ(i * kPacketSize, iso.IsoPacket[i].Offset);
        // The data of each microframe lands at its own packet's offset.
        EXPECT_EQ(static_cast<uint8_t>(first + i), buffer[i * kPacketSize]);
    }
}

TEST_F(IsoScheduling, OutRequestHandsEachPacketToTheDeviceInItsMicroframe)
{
    const uint32_t start = controller.currentFrameNumber() + 2;
    UrbStorage urb(8);
    std::vector<uint8_t> buffer;
    formatIso(urb.get(), kIsoOut, 8, buffer, start);
    // Packets of different lengths, packed one after the other.
    uint32_t offset = 0;
    // The lengths are 16 * (i % 3), that is 0, 16, 32, 0, 16, 32, 0, 16, which adds up to 112
    // bytes. Zero-length packets still get a device call with empty data. A status of -1 proves
    // the controller writes each packet's status.
    for (uint32_t i = 0; i < 8; ++i)
    {
        urb->UrbIsochronousTransfer.IsoPacket[i] = {offset, 16 * (i % 3), -1};
        for (uint32_t b = 0; b < 16 * (i % 3); ++b)
            buffer[offset + b] = static_cast<uint8_t>(i);
        offset += 16 * (i % 3);
    }
    // The buffer length is cut to the 112 packed bytes, so the last packet ends exactly at the
    // buffer's end.
    urb->UrbIsochronousTransfer.TransferBufferLength = offset;
    ASSERT_EQ(kIoPending, submit(urb.get()));
    const tCompletion* c = runUntilDone(urb.get(), 4 * 8);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(kIoSuccess, c->ioStatus);
    EXPECT_EQ(offset, urb->UrbIsochronousTransfer.TransferBufferLength);
    ASSERT_EQ(8u, device->isoLog.size());
    for (uint32_t i = 0; i < 8; ++i)
    {
        const auto& call = device->isoLog[i];
        EXPECT_EQ(microframeOf(start) + i, call.microframe);
        EXPECT_EQ(std::vector<uint8_t>(16 * (i % 3), static_cast<uint8_t>(i)), call.data);
        EXPECT_EQ(USBD_STATUS_SUCCESS, urb->UrbIsochronousTransfer.IsoPacket[i].Status);
    }
}

// As-soon-as-possible requests are written back with a start frame at submit time. a takes the
// next whole frame, now + 1. b, with 16 packets, takes frames now + 2 and now + 3, so c starts at
// now + 4. Together they make 8 + 16 + 8 = 32 back-to-back microframes.
TEST_F(IsoScheduling, AsapRequestsFollowEachOtherAndGetTheirStartFrameWrittenBack)
{
    controller.runMicroframes(5); // mid-frame
    const uint32_t now = controller.currentFrameNumber();
    UrbStorage a(8), b(16), c(8);
    std::vector<uint8_t> ba, bb, bc;
    formatIso(a.get(), kIsoIn, 8, ba, 0);
    formatIso(b.get(), kIsoIn, 16, bb, 0);
    formatIso(c.get(), kIsoIn, 8, bc, 0);
    for (URB* u : {a.get(), b.get(), c.get()})
    {
        u->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        ASSERT_EQ(kIoPending, submit(u));
    }
    EXPECT_EQ(now + 1, a->UrbIsochronousTransfer.StartFrame);
    EXPECT_EQ(now + 2, b->UrbIsochronousTransfer.StartFrame);
    EXPECT_EQ(now + 4, c->UrbIsochronousTransfer.StartFrame);
    controller.runMicroframes(6 * 8);
    ASSERT_EQ(3u, delivered.size());
    EXPECT_EQ(a.get(), delivered[0].completion.urb);
    EXPECT_EQ(b.get(), delivered[1].completion.urb);
    EXPECT_EQ(c.get(), delivered[2].completion.urb);
    // One transaction in every microframe from frame now + 1 on, none twice.
    const std::vector<uint64_t> seen = isoMicroframes(kIsoIn);
    ASSERT_EQ(32u, seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(microframeOf(now + 1) + i, seen[i]);
}

TEST_F(IsoScheduling, BabbleFailsThePacketAndAllFailedPacketsFailTheRequest)
{
    struct Case
    {
        uint32_t deviceBytes;
        uint32_t room;
        uint32_t errors;
        USBD_STATUS status;
        int32_t io;
    };
    // In the first case the device fills each packet's room exactly. In the second, 101 bytes into
    // a room of 100 overruns every packet: ErrorCount becomes 8, no bytes count, and a request
    // whose packets all failed fails as a whole.
    const Case cases[] = {
        {kPacketSize, kPacketSize, 0, USBD_STATUS_SUCCESS, kIoSuccess},
        {101, 100, 8, USBD_STATUS_ISOCH_REQUEST_FAILED, kIoUnsuccessful},
    };
    for (const Case& k : cases)
    {
        device->isoInBytes = k.deviceBytes;
        UrbStorage urb(8);
        std::vector<uint8_t> buffer;
        formatIso(urb.get(), kIsoIn, 8, buffer, controller.currentFrameNumber() + 1, k.room);
        ASSERT_EQ(kIoPending, submit(urb.get()));
        const tCompletion* c = runUntilDone(urb.get(), 3 * 8);
        ASSERT_NE(nullptr, c);
        const URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
        EXPECT_EQ(k.io, c->ioStatus);
        EXPECT_EQ(k.status, iso.Hdr.Status);
        EXPECT_EQ(k.errors, iso.ErrorCount);
        EXPECT_EQ((8 - k.errors) * k.deviceBytes, iso.TransferBufferLength);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(k.errors ? USBD_STATUS_DATA_OVERRUN : USBD_STATUS_SUCCESS,
                      iso.IsoPacket[i].Status);
    }
}

// The frame start + 1 between the two requests gets no transactions. b is submitted first, yet
// completions follow bus time, so a is delivered first. The device's own microframe count still
// matches the controller's, so the gap is in transactions, not in microframes run.
TEST_F(IsoScheduling, MicroframesWithoutARequestReachNoTransaction)
{
    const uint32_t start = controller.currentFrameNumber() + 2;
    UrbStorage a(8), b(8);
    std::vector<uint8_t> ba, bb;
    formatIso(a.get(), kIsoIn, 8, ba, start);
    formatIso(b.get(), kIsoIn, 8, bb, start + 2); // one frame left empty between them
    ASSERT_EQ(kIoPending, submit(b.get()));
    ASSERT_EQ(kIoPending, submit(a.get()));
    controller.runMicroframes(6 * 8);
    const std::vector<uint64_t> seen = isoMicroframes(kIsoIn);
    ASSERT_EQ(16u, seen.size());
    EXPECT_EQ(microframeOf(start), seen[0]);
    EXPECT_EQ(microframeOf(start) + 7, seen[7]);
    EXPECT_EQ(microframeOf(start + 2), seen[8]);
    EXPECT_EQ(a.get(), delivered.at(0).completion.urb);
    EXPECT_EQ(b.get(), delivered.at(1).completion.urb);
    EXPECT_EQ(device->microframesSeen, controller.currentMicroframe());
}

} // namespace
} // namespace QX::USB::Testing
