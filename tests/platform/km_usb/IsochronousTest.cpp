// Isochronous URBs formatted for a pipe and sent with completion routines, the bus's frame
// number, and pipe reset and abort.
#include "UsbTestBench.h"

#include <km/PoolAudit.h>
#include <km/nt/Ex.h>

#include <cstring>

namespace usbbench
{
namespace
{

using QX::USB::eFault;

// One packet per microframe: eight of them fill the frame the transfer starts in.
constexpr uint32_t kPackets = 8;

// One request with its URB in a memory object and its data in pool described by an MDL, as a
// driver keeps them.
struct IsoSlot
{
    WDFREQUEST request = nullptr;
    WDFMEMORY urbMemory = nullptr;
    URB* urb = nullptr;
    // data is the pool buffer the MDL describes, and bytes is its size, kPackets times the packet
    // length.
    uint8_t* data = nullptr;
    PMDL mdl = nullptr;
    uint32_t bytes = 0;
    // Filled in by recordCompletion when the request completes.
    Completion completion;

    // Frees the MDL before the pool it describes, each only if prepare got that far. The request
    // and URB memory are not freed here; some tests delete them explicitly.
    ~IsoSlot()
    {
        if (mdl != nullptr)
        {
            IoFreeMdl(mdl);
        }
        if (data != nullptr)
        {
            ExFreePoolWithTag(data, km::makePoolTag("Qust"));
        }
    }
};

class IsochronousTest : public UsbBench
{
protected:
    void SetUp() override { configure(1); }

    // Builds an isochronous URB of kPackets packets for the endpoint's pipe, taking the direction
    // from bit 7 of the address. Packet i starts at i * packetLength: with 32-byte packets the
    // offsets are 0, 32, ..., 224 and the buffer holds 256 bytes. Every packet starts as
    // USBD_STATUS_PENDING. Callers set StartFrame before sending.
    void prepare(IsoSlot& slot, UCHAR endpoint, uint32_t packetLength = kIsoPacket)
    {
        WDFUSBPIPE p = pipe(endpoint);
        slot.request = request(WdfUsbTargetPipeGetIoTarget(p));
        slot.urbMemory = memory(GET_ISO_URB_SIZE(kPackets));
        slot.urb = static_cast<URB*>(WdfMemoryGetBuffer(slot.urbMemory, nullptr));
        slot.bytes = kPackets * packetLength;
        slot.data = static_cast<uint8_t*>(
            ExAllocatePoolWithTag(NonPagedPoolNx, slot.bytes, km::makePoolTag("Qust")));
        // Zeroed so bytes the device never wrote read as 0.
        std::memset(slot.data, 0, slot.bytes);
        slot.mdl = IoAllocateMdl(slot.data, slot.bytes, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(slot.mdl);

        URB_ISOCH_TRANSFER& iso = slot.urb->UrbIsochronousTransfer;
        // Zeroes the whole URB, packet array included, before any field is set.
        std::memset(&iso, 0, GET_ISO_URB_SIZE(kPackets));
        iso.Hdr.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(kPackets));
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(p);
        iso.TransferFlags = (endpoint & 0x80) != 0 ? USBD_TRANSFER_DIRECTION_IN : 0;
        iso.TransferBufferMDL = slot.mdl;
        iso.TransferBufferLength = slot.bytes;
        iso.NumberOfPackets = kPackets;
        for (uint32_t i = 0; i < kPackets; ++i)
        {
            iso.IsoPacket[i] = {i * packetLength, packetLength, USBD_STATUS_PENDING};
        }
    }

    // A failed read records a test failure and returns 0.
    ULONG frameNumber()
    {
        ULONG frame = 0;
        EXPECT_EQ(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(target, &frame), STATUS_SUCCESS);
        return frame;
    }

    // Formats and sends the slot's URB with a one-second time-out.
    bool send(IsoSlot& slot, UCHAR endpoint)
    {
        EXPECT_EQ(WdfUsbTargetPipeFormatRequestForUrb(pipe(endpoint), slot.request, slot.urbMemory,
                                                      nullptr),
                  STATUS_SUCCESS);
        WdfRequestSetCompletionRoutine(slot.request, recordCompletion, &slot.completion);
        WDF_REQUEST_SEND_OPTIONS options;
        WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
        WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
        // FALSE means the framework did not send the request; its status then says why.
        return WdfRequestSend(slot.request, WdfUsbTargetPipeGetIoTarget(pipe(endpoint)),
                              &options) != FALSE;
    }

    void waitFor(IsoSlot& slot)
    {
        // Two seconds, longer than the one-second send time-out, so a request that times out still
        // completes within the wait.
        clock().runUntil([&] { return slot.completion.calls > 0; }, 2 * km::SECOND_TIME);
    }
};

TEST_F(IsochronousTest, AnInRequestCompletesWithEachPacketsLengthAndStatus)
{
    // Each packet the device sends carries 96 bytes, so the completion must report 96 per packet
    // and 8 × 96 = 768 in all.
    device->setIsoInBytes(96);
    IsoSlot slot;
    prepare(slot, kIsoIn);
    // Three frames ahead, inside the accepted window.
    const ULONG start = frameNumber() + 3;
    slot.urb->UrbIsochronousTransfer.StartFrame = start;
    ASSERT_TRUE(send(slot, kIsoIn));
    waitFor(slot);

    EXPECT_EQ(slot.completion.status, STATUS_SUCCESS);
    EXPECT_EQ(slot.completion.usbType, WdfUsbRequestTypePipeUrb);
    EXPECT_EQ(slot.completion.usbdStatus, USBD_STATUS_SUCCESS);
    EXPECT_EQ(slot.completion.level, DISPATCH_LEVEL);
    const URB_ISOCH_TRANSFER& iso = slot.urb->UrbIsochronousTransfer;
    EXPECT_EQ(iso.TransferBufferLength, kPackets * 96);
    EXPECT_EQ(iso.ErrorCount, 0u);
    for (uint32_t i = 0; i < kPackets; ++i)
    {
        EXPECT_EQ(iso.IsoPacket[i].Length, 96u);
        EXPECT_EQ(iso.IsoPacket[i].Status, USBD_STATUS_SUCCESS);
    }
    // The device sent in the eight microframes of the start frame, into the MDL's pages.
    std::vector<TestDevice::IsoPacket> sent = device->isoPackets();
    ASSERT_EQ(sent.size(), kPackets);
    // Microframes count eight per frame from kFirstFrame: if start is kFirstFrame + 5, the packets
    // go in microframes 40 to 47. The first byte of each packet is the low byte of its microframe
    // number.
    const uint64_t first = uint64_t(start - kFirstFrame) * 8;
    for (uint32_t i = 0; i < kPackets; ++i)
    {
        EXPECT_EQ(sent[i].microframe, first + i);
        EXPECT_EQ(slot.data[i * kIsoPacket], static_cast<uint8_t>(first + i));
    }
}

TEST_F(IsochronousTest, TheStartFrameMustLieAheadWithinTheSchedule)
{
    struct Case
    {
        int lead; // frames after the current one
        bool accepted;
    };
    // A lead of 0 (the current frame), a negative lead or a lead of 1024 is refused; leads from 1
    // to 1023 are accepted.
    const Case cases[] = {{0, false}, {1, true}, {1023, true}, {1024, false}, {-5, false}};
    for (const Case& c : cases)
    {
        IsoSlot slot;
        prepare(slot, kIsoIn);
        slot.urb->UrbIsochronousTransfer.StartFrame = frameNumber() + c.lead;
        ASSERT_TRUE(send(slot, kIsoIn)) << "the bus refuses through the completion";
        if (!c.accepted)
        {
            // A refused frame still comes back through the completion: the request fails with
            // USBD_STATUS_BAD_START_FRAME, in both the completion and the URB header.
            waitFor(slot);
            EXPECT_FALSE(NT_SUCCESS(slot.completion.status)) << c.lead;
            EXPECT_EQ(slot.completion.usbdStatus, USBD_STATUS_BAD_START_FRAME) << c.lead;
            EXPECT_EQ(slot.urb->UrbHeader.Status, USBD_STATUS_BAD_START_FRAME) << c.lead;
        }
        else
        {
            // An accepted request is still waiting after one frame; stopping the target cancels
            // it.
            clock().runMicroframes(8);
            EXPECT_EQ(slot.completion.calls, 0) << c.lead << ": still scheduled";
            WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe(kIsoIn)), WdfIoTargetCancelSentIo);
            EXPECT_EQ(slot.completion.status, STATUS_CANCELLED) << c.lead;
            // The pipe is restarted and reset, so the next case starts from a running, empty pipe.
            ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(pipe(kIsoIn))), STATUS_SUCCESS);
            ASSERT_EQ(WdfUsbTargetPipeResetSynchronously(pipe(kIsoIn), nullptr, nullptr),
                      STATUS_SUCCESS);
        }
        // Deleted each pass; the slot's destructor frees the pool and MDL at the end of the pass.
        WdfObjectDelete(slot.request);
        WdfObjectDelete(slot.urbMemory);
    }
}

TEST_F(IsochronousTest, AnOutRequestPlaysItsPacketsInItsFrame)
{
    IsoSlot slot;
    prepare(slot, kIsoOut, 32);
    URB_ISOCH_TRANSFER& iso = slot.urb->UrbIsochronousTransfer;
    for (uint32_t i = 0; i < slot.bytes; ++i)
    {
        // Packet i holds the byte i + 1: byte 70 falls in packet 2 and holds 3.
        slot.data[i] = static_cast<uint8_t>(i / 32 + 1);
    }
    iso.IsoPacket[5].Length = 0; // nothing in that microframe
    const ULONG start = frameNumber() + 2;
    iso.StartFrame = start;
    ASSERT_TRUE(send(slot, kIsoOut));
    waitFor(slot);
    EXPECT_EQ(slot.completion.status, STATUS_SUCCESS);
    std::vector<TestDevice::IsoPacket> played = device->isoPackets();
    ASSERT_EQ(played.size(), kPackets);
    for (uint32_t i = 0; i < kPackets; ++i)
    {
        EXPECT_EQ(played[i].endpoint, kIsoOut);
        EXPECT_EQ(played[i].microframe, uint64_t(start - kFirstFrame) * 8 + i);
        // Packet 5 plays as an empty packet in its microframe; the others carry 32 bytes of i + 1.
        EXPECT_EQ(played[i].data, std::vector<uint8_t>(i == 5 ? 0 : 32, uint8_t(i + 1)));
    }
}

TEST_F(IsochronousTest, PacketAndRequestFaultsReachTheCompletion)
{
    struct Case
    {
        QX::USB::tFault fault;
        NTSTATUS status;
        USBD_STATUS urbStatus;
        uint32_t errors;
    };
    // A packet fault leaves the request successful but counts one error, with packet 3 marked
    // USBD_STATUS_CRC. A completion fault fails the request with its status. A URB fault keeps
    // STATUS_SUCCESS but reports USBD_STATUS_DATA_OVERRUN in the URB.
    const Case cases[] = {
        {{eFault::ePacketStatus, kIsoIn, 0, 1, 0, USBD_STATUS_CRC, 3},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         1},
        {{eFault::eCompletionStatus, kIsoIn, 0, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL),
          USBD_STATUS_ISOCH_REQUEST_FAILED},
         STATUS_UNSUCCESSFUL,
         USBD_STATUS_ISOCH_REQUEST_FAILED,
         0},
        {{eFault::eUrbStatus, kIsoIn, 0, 1, 0, USBD_STATUS_DATA_OVERRUN},
         STATUS_SUCCESS,
         USBD_STATUS_DATA_OVERRUN,
         0},
    };
    for (const Case& c : cases)
    {
        // One fault per pass, each on the isochronous in endpoint.
        controller().injectFault(c.fault);
        IsoSlot slot;
        prepare(slot, kIsoIn);
        slot.urb->UrbIsochronousTransfer.StartFrame = frameNumber() + 2;
        ASSERT_TRUE(send(slot, kIsoIn));
        waitFor(slot);
        EXPECT_EQ(slot.completion.status, c.status);
        EXPECT_EQ(slot.completion.usbdStatus, c.urbStatus);
        EXPECT_EQ(slot.urb->UrbIsochronousTransfer.ErrorCount, c.errors);
        if (c.errors != 0)
        {
            EXPECT_EQ(slot.urb->UrbIsochronousTransfer.IsoPacket[3].Status, USBD_STATUS_CRC);
        }
        WdfObjectDelete(slot.request);
        WdfObjectDelete(slot.urbMemory);
    }
}

TEST_F(IsochronousTest, ATransferLongerThanItsMdlIsRefused)
{
    IsoSlot slot;
    prepare(slot, kIsoIn);
    // One byte more than the MDL describes: the send is refused, WdfRequestSend returns FALSE and
    // the request's status is STATUS_INVALID_PARAMETER.
    slot.urb->UrbIsochronousTransfer.TransferBufferLength = slot.bytes + 1;
    slot.urb->UrbIsochronousTransfer.StartFrame = frameNumber() + 2;
    EXPECT_FALSE(send(slot, kIsoIn));
    EXPECT_EQ(WdfRequestGetStatus(slot.request), STATUS_INVALID_PARAMETER);
}

TEST_F(IsochronousTest, TheFrameNumberFollowsTheClockAndCanFail)
{
    const ULONG first = frameNumber();
    clock().runForMilliseconds(10);
    // One frame per millisecond, so the number is 10 higher after 10 ms.
    EXPECT_EQ(frameNumber(), first + 10);

    // Readable from a DPC.
    NTSTATUS atDispatch = STATUS_PENDING;
    ULONG seen = 0;
    // The DPC runs at DISPATCH_LEVEL; settle() lets it run before the checks read what it stored.
    clock().queueDpc([&]
                     { atDispatch = WdfUsbTargetDeviceRetrieveCurrentFrameNumber(target, &seen); });
    clock().settle();
    EXPECT_EQ(atDispatch, STATUS_SUCCESS);
    EXPECT_EQ(seen, first + 10);

    controller().injectFault({eFault::eFrameNumberFailure, QX::USB::kAnyEndpoint, 0, 1,
                              static_cast<int32_t>(STATUS_DEVICE_NOT_CONNECTED)});
    ULONG frame = 12345;
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(target, &frame),
              STATUS_DEVICE_NOT_CONNECTED);
    // The failed call leaves the output at its old value.
    EXPECT_EQ(frame, 12345u);
}

TEST_F(IsochronousTest, ResetAndAbortEndWhatIsUnderWay)
{
    struct Case
    {
        const char* what;
        NTSTATUS (*call)(WDFUSBPIPE, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS);
        bool resetsEndpoint;
    };
    // Both calls cancel the scheduled request; only the reset also resets the device's endpoint.
    const Case cases[] = {{"reset", WdfUsbTargetPipeResetSynchronously, true},
                          {"abort", WdfUsbTargetPipeAbortSynchronously, false}};
    for (const Case& c : cases)
    {
        IsoSlot slot;
        prepare(slot, kIsoIn);
        // Twenty frames ahead, so the request is still waiting when the call comes 4 microframes
        // later.
        slot.urb->UrbIsochronousTransfer.StartFrame = frameNumber() + 20;
        ASSERT_TRUE(send(slot, kIsoIn));
        clock().runMicroframes(4);
        const size_t resets = device->endpointResets().size();
        EXPECT_EQ(c.call(pipe(kIsoIn), nullptr, nullptr), STATUS_SUCCESS) << c.what;
        waitFor(slot);
        EXPECT_EQ(slot.completion.status, STATUS_CANCELLED) << c.what;
        EXPECT_EQ(device->endpointResets().size(), resets + (c.resetsEndpoint ? 1 : 0)) << c.what;
        WdfObjectDelete(slot.request);
        WdfObjectDelete(slot.urbMemory);
    }
    // A failed endpoint reset makes the synchronous reset return that status.
    controller().injectFault(
        {eFault::eResetFailure, kIsoIn, 0, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL)});
    EXPECT_EQ(WdfUsbTargetPipeResetSynchronously(pipe(kIsoIn), nullptr, nullptr),
              STATUS_UNSUCCESSFUL);
}

} // namespace
} // namespace usbbench
