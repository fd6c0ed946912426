// Isochronous requests the controller must refuse, and the edges it must accept.

#include "ControllerFixture.h"

#include <functional>

namespace QX::USB::Testing
{
namespace
{

// This is one parameter of the suite below: the pipe the request is first formatted for, a change
// that breaks exactly one rule, and the request status that rule must produce.
struct BadIsoCase
{
    const char* name;
    uint8_t endpoint;
    // Spoils a well-formed request of 8 packets that starts 10 frames ahead.
    std::function<void(URB&, HostController&, uint32_t currentFrame)> spoil;
    USBD_STATUS expected;
};

// PrintTo lets googletest show a failing parameter by its name instead of dumping the struct's
// bytes.
void PrintTo(const BadIsoCase& c, std::ostream* os)
{
    *os << c.name;
}

class IsoRequestChecks : public ControllerTest, public ::testing::WithParamInterface<BadIsoCase>
{
};

// Every broken request is still accepted with kIoPending and fails on the next microframe instead.
// Statuses for a malformed request map to kIoInvalidParameter, and everything else (the bad start
// frames) maps to kIoUnsuccessful. Twenty more frames, well past frame + 10 plus 8 packets, then
// show that nothing reached the device and no second completion came.
TEST_P(IsoRequestChecks, CompletesWithTheCheckFailure)
{
    selectStreamingSetting();
    const BadIsoCase& c = GetParam();
    // With three microframes of the current frame gone, the case that starts in the current frame
    // asks for a frame already in progress.
    controller.runMicroframes(3); // mid-frame
    // Storage for 1100 packets leaves room behind the header for the 1032 packets that one case
    // claims.
    UrbStorage urb(1100);
    std::vector<uint8_t> buffer;
    const uint32_t frame = controller.currentFrameNumber();
    formatIso(urb.get(), c.endpoint, 8, buffer, frame + 10);
    c.spoil(*urb.get(), controller, frame);

    ASSERT_EQ(kIoPending, submit(urb.get()));
    EXPECT_TRUE(delivered.empty()) << "a completion must never come from inside submitUrb";
    const tCompletion* done = runUntilDone(urb.get(), 1);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(c.expected, urb->UrbHeader.Status);
    const bool parameterFault = c.expected == USBD_STATUS_INVALID_PARAMETER ||
                                c.expected == USBD_STATUS_INVALID_URB_FUNCTION ||
                                c.expected == USBD_STATUS_INVALID_PIPE_HANDLE;
    EXPECT_EQ(parameterFault ? kIoInvalidParameter : kIoUnsuccessful, done->ioStatus);
    controller.runMicroframes(20 * 8);
    EXPECT_TRUE(device->isoLog.empty()) << "a refused request must never reach the bus";
    EXPECT_EQ(1, count(urb.get()));
    EXPECT_EQ(0u, controller.requestsUnderWay());
}

// Each entry breaks one rule of an otherwise valid request. Together with the test of leads 1 and
// 1023 below, these cases pin the start-frame window to 1 through 1023 frames ahead of the current
// frame.
const BadIsoCase kBadIsoCases[] = {
    {"BulkFunctionOnIsoPipe", kIsoIn,
     [](URB& u, HostController&, uint32_t)
     { u.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER; },
     USBD_STATUS_INVALID_URB_FUNCTION},
    {"IsoFunctionOnBulkPipe", kIsoIn,
     [](URB& u, HostController& hc, uint32_t)
     { u.UrbIsochronousTransfer.PipeHandle = hc.findPipe(kBulkIn); },
     USBD_STATUS_INVALID_URB_FUNCTION},
    {"UnknownFunction", kIsoIn,
     [](URB& u, HostController&, uint32_t) { u.UrbHeader.Function = 0x0777; },
     USBD_STATUS_INVALID_URB_FUNCTION},
    {"UnknownPipe", kIsoIn,
     [](URB& u, HostController&, uint32_t)
     { u.UrbIsochronousTransfer.PipeHandle = reinterpret_cast<void*>(0x42); },
     USBD_STATUS_INVALID_PIPE_HANDLE},
    {"DefaultPipeHandle", kIsoIn,
     [](URB& u, HostController& hc, uint32_t)
     { u.UrbIsochronousTransfer.PipeHandle = hc.defaultPipe(); },
     USBD_STATUS_INVALID_PIPE_HANDLE},
    {"OutDirectionOnInPipe", kIsoIn,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.TransferFlags = 0; },
     USBD_STATUS_INVALID_PARAMETER},
    {"InDirectionOnOutPipe", kIsoOut,
     [](URB& u, HostController&, uint32_t)
     { u.UrbIsochronousTransfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN; },
     USBD_STATUS_INVALID_PARAMETER},
    {"NoPackets", kIsoIn,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.NumberOfPackets = 0; },
     USBD_STATUS_INVALID_PARAMETER},
    {"PacketsNotAMultipleOf8", kIsoIn,
     [](URB& u, HostController&, uint32_t)
     {
         // The header length is shrunk to match 4 packets, so the record is not too short and only
         // the rule that the count must be a multiple of 8 is broken.
         u.UrbIsochronousTransfer.NumberOfPackets = 4;
         u.UrbHeader.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(4));
     },
     USBD_STATUS_INVALID_PARAMETER},
    {"MorePacketsThan1024", kIsoIn,
     [](URB& u, HostController&, uint32_t)
     {
         // 1032 = 1024 + 8 is still a multiple of 8, so only the upper limit on packets is broken.
         // Length is set to the largest value its 16-bit field holds.
         u.UrbIsochronousTransfer.NumberOfPackets = 1032;
         u.UrbHeader.Length = 0xFFFF;
     },
     USBD_STATUS_INVALID_PARAMETER},
    {"RecordTooShortForItsPackets", kIsoIn,
     [](URB& u, HostController&, uint32_t)
     { u.UrbHeader.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(8) - 1); },
     USBD_STATUS_INVALID_PARAMETER},
    {"NoBuffer", kIsoIn,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.TransferBuffer = nullptr; },
     USBD_STATUS_INVALID_PARAMETER},
    {"EmptyBuffer", kIsoOut,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.TransferBufferLength = 0; },
     USBD_STATUS_INVALID_PARAMETER},
    {"LastPacketPastTheBuffer", kIsoIn,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.IsoPacket[7].Offset += 1; },
     USBD_STATUS_INVALID_PARAMETER},
    {"PacketOverlapsThePreviousOne", kIsoOut,
     [](URB& u, HostController&, uint32_t) { u.UrbIsochronousTransfer.IsoPacket[3].Offset -= 1; },
     USBD_STATUS_INVALID_PARAMETER},
    {"OutPacketLongerThanTheEndpointAllows", kIsoOut,
     [](URB& u, HostController&, uint32_t)
     {
         // Packet 0 is one byte longer than the endpoint allows. The other seven are halved and
         // packed right behind it, giving a total of kPacketSize + 1 + 7 * kPacketSize / 2, so no
         // offset, overlap or buffer rule fires first.
         auto& iso = u.UrbIsochronousTransfer;
         iso.IsoPacket[0].Length = kPacketSize + 1;
         // The comma operator keeps both assignments inside the loop body.
         for (int i = 1; i < 8; ++i)
             iso.IsoPacket[i].Offset = kPacketSize + 1 + (i - 1) * kPacketSize / 2,
             iso.IsoPacket[i].Length = kPacketSize / 2;
     },
     USBD_STATUS_INVALID_PARAMETER},
    {"StartFrameIsTheCurrentFrame", kIsoIn,
     [](URB& u, HostController&, uint32_t frame) { u.UrbIsochronousTransfer.StartFrame = frame; },
     USBD_STATUS_BAD_START_FRAME},
    {"StartFrameInThePast", kIsoOut,
     [](URB& u, HostController&, uint32_t frame)
     { u.UrbIsochronousTransfer.StartFrame = frame - 1; },
     USBD_STATUS_BAD_START_FRAME},
    {"StartFrame1024Ahead", kIsoIn,
     [](URB& u, HostController&, uint32_t frame)
     { u.UrbIsochronousTransfer.StartFrame = frame + 1024; },
     USBD_STATUS_BAD_START_FRAME},
    {"StartFrameFarAway", kIsoIn,
     [](URB& u, HostController&, uint32_t frame)
     { u.UrbIsochronousTransfer.StartFrame = frame + 0x80000000u; },
     USBD_STATUS_BAD_START_FRAME},
};

// Test names take the case name as their suffix, which is why the names are single identifiers
// without spaces.
INSTANTIATE_TEST_SUITE_P(BadRequests, IsoRequestChecks, ::testing::ValuesIn(kBadIsoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leads 1 and 1023 are the two accepted edges of the start-frame window. The limit of (lead + 1) *
// 8 microframes covers the wait plus the 8 packets; for lead 1023 that is 8192.
TEST_F(ControllerTest, StartFramesOneAnd1023FramesAheadAreAccepted)
{
    selectStreamingSetting();
    for (uint32_t lead : {1u, 1023u})
    {
        UrbStorage urb(8);
        std::vector<uint8_t> buffer;
        const uint32_t frame = controller.currentFrameNumber();
        formatIso(urb.get(), kIsoIn, 8, buffer, frame + lead);
        ASSERT_EQ(kIoPending, submit(urb.get()));
        const tCompletion* done = runUntilDone(urb.get(), (lead + 1) * 8);
        ASSERT_NE(nullptr, done) << "lead " << lead;
        EXPECT_EQ(kIoSuccess, done->ioStatus) << "lead " << lead;
        EXPECT_EQ(USBD_STATUS_SUCCESS, urb->UrbHeader.Status) << "lead " << lead;
    }
}

// first covers frames +10 and +11 with 16 packets and is submitted before the others. A request
// starting at +11 collides with it, while requests ending at +9 or starting at +12 only touch its
// edges.
TEST_F(ControllerTest, RequestOverlappingAScheduledOneIsRefusedButNeighboursAreNot)
{
    selectStreamingSetting();
    const uint32_t frame = controller.currentFrameNumber();
    UrbStorage first(16), overlapping(8), before(8), after(8);
    std::vector<uint8_t> b1, b2, b3, b4;
    formatIso(first.get(), kIsoOut, 16, b1, frame + 10); // frames +10 and +11
    formatIso(overlapping.get(), kIsoOut, 8, b2, frame + 11);
    formatIso(before.get(), kIsoOut, 8, b3, frame + 9);
    formatIso(after.get(), kIsoOut, 8, b4, frame + 12);
    for (URB* u : {first.get(), overlapping.get(), before.get(), after.get()})
        ASSERT_EQ(kIoPending, submit(u));
    controller.runMicroframes(14 * 8);
    EXPECT_EQ(USBD_STATUS_ISOCH_OVERLAP, overlapping->UrbHeader.Status);
    for (URB* u : {first.get(), before.get(), after.get()})
        EXPECT_EQ(USBD_STATUS_SUCCESS, u->UrbHeader.Status);
    // This is 16 + 8 + 8 transactions; the refused request adds none.
    EXPECT_EQ(32u, isoMicroframes(kIsoOut).size());
}

// Without the fixture, this test builds the controller itself, starting at frame 0xFFFFFFFE, and
// selects the configuration and setting by hand.
TEST(HostControllerFrames, StartFrameAcrossTheFrameNumberWrapIsInTheFuture)
{
    HostController controller(0xFFFFFFFE);
    auto device = std::make_shared<ScriptedDevice>();
    ASSERT_TRUE(controller.plugIn(device));
    std::vector<tCompletion> done;
    controller.setCompletionCallback([&](const tCompletion& c) { done.push_back(c); });
    // Select configuration 1 and setting 1 with raw control transfers.
    for (const auto& [type, request, value] :
         {std::tuple{0x00, kRequestSetConfiguration, 1}, std::tuple{0x01, kRequestSetInterface, 1}})
    {
        UrbStorage urb;
        URB_CONTROL_TRANSFER& t = urb->UrbControlTransfer;
        t.Hdr.Length = sizeof(URB_CONTROL_TRANSFER);
        t.Hdr.Function = URB_FUNCTION_CONTROL_TRANSFER;
        t.TransferFlags = USBD_DEFAULT_PIPE_TRANSFER;
        // Per the USB setup packet layout, byte 0 is the request type, byte 1 the request and
        // bytes 2 and 3 the value in little-endian order. Every value used here fits in the low
        // byte.
        const uint8_t setup[8] = {
            static_cast<uint8_t>(type), request, static_cast<uint8_t>(value), 0, 0, 0, 0, 0};
        std::memcpy(t.SetupPacket, setup, 8);
        // Submission passes a null context, and the completions are collected through the callback
        // set above.
        ASSERT_EQ(kIoPending, controller.submitUrb(urb.get(), nullptr));
        controller.runMicroframe();
        ASSERT_EQ(USBD_STATUS_SUCCESS, urb->UrbHeader.Status);
    }
    done.clear();
    EXPECT_EQ(0xFFFFFFFEu, controller.currentFrameNumber()); // two microframes into the first frame
    UrbStorage urb(8);
    std::vector<uint8_t> buffer(8 * kPacketSize);
    URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(8));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = controller.findPipe(kIsoIn);
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    iso.TransferBuffer = buffer.data();
    iso.TransferBufferLength = static_cast<uint32_t>(buffer.size());
    // 2 - 0xFFFFFFFE wraps to 4 in 32-bit unsigned arithmetic, so frame 2 lies 4 frames ahead,
    // inside the accepted window.
    iso.StartFrame = 2; // after the wrap
    iso.NumberOfPackets = 8;
    for (uint32_t i = 0; i < 8; ++i)
        iso.IsoPacket[i] = {i * kPacketSize, kPacketSize, 0};
    ASSERT_EQ(kIoPending, controller.submitUrb(urb.get(), nullptr));
    // Five frames reach the end of frame 2, which starts at microframe 32 and ends at 40.
    controller.runMicroframes(5 * 8);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(USBD_STATUS_SUCCESS, urb->UrbHeader.Status);
    ASSERT_EQ(8u, device->isoLog.size());
    // Frame 2 comes four frames after 0xFFFFFFFE, the frame the controller started in.
    EXPECT_EQ(4u * 8, device->isoLog.front().microframe);
}

} // namespace
} // namespace QX::USB::Testing
