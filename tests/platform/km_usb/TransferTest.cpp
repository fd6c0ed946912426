// Bulk and control transfers through the USB targets: formatting, asynchronous sends with their
// completion routines, synchronous sends with time-outs, refusals and cancellation.
#include "UsbTestBench.h"

#include <km/TimerResolution.h>
#include <km/usb/UsbdLib.h>

#include <algorithm>
#include <cstring>

namespace usbbench
{
namespace
{

using QX::USB::eFault;
using QX::USB::tFault;

// Fixture for pipe, control and URB transfers, with the interface already configured at alternate
// setting 1.
class TransferTest : public UsbBench
{
protected:
    // Setting 1 is the alternate setting with the bulk and isochronous endpoints; setting 0
    // declares no endpoints, so pipe() would return null for every address.
    void SetUp() override { configure(1); }

    // WdfRequestSend, WdfIoTargetStop and WdfIoTargetStart act on the pipe's I/O target, not on
    // the pipe handle.
    WDFIOTARGET ioTarget(UCHAR endpoint) { return WdfUsbTargetPipeGetIoTarget(pipe(endpoint)); }

    // Formats a write of bytes to the bulk out pipe with the completion routine.
    WDFREQUEST write(const std::vector<uint8_t>& bytes, Completion& completion,
                     PWDFMEMORY_OFFSET window = nullptr)
    {
        WDFREQUEST r = request();
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        // Parenting the memory to the request means WdfObjectDelete on the request also frees the
        // memory, so the tests delete only the request.
        attributes.ParentObject = r;
        WDFMEMORY m = nullptr;
        PVOID buffer = nullptr;
        EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0, bytes.size(), &m, &buffer),
                  STATUS_SUCCESS);
        std::memcpy(buffer, bytes.data(), bytes.size());
        // With no window the whole buffer is sent; a window of offset 1 and length 3 over
        // {1,2,3,4,5} sends {2,3,4}.
        EXPECT_EQ(WdfUsbTargetPipeFormatRequestForWrite(pipe(kBulkOut), r, m, window),
                  STATUS_SUCCESS);
        // The Completion is the routine's context and is written from the bus, so it must stay
        // alive until the request has completed.
        WdfRequestSetCompletionRoutine(r, recordCompletion, &completion);
        return r;
    }
};

TEST_F(TransferTest, AWriteCompletesInADpcWithItsLength)
{
    Completion completion;
    WDFREQUEST r = write({1, 2, 3, 4, 5}, completion);
    ASSERT_TRUE(WdfRequestSend(r, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(completion.calls, 0) << "completions come from the bus, never from the send";
    // The send only queues the write; completions arrive only as the bench clock runs microframes,
    // which is why calls is still 0 after the send.
    clock().runUntil([&] { return completion.calls > 0; });
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    EXPECT_EQ(completion.type, WdfRequestTypeUsb);
    EXPECT_EQ(completion.usbType, WdfUsbRequestTypePipeWrite);
    EXPECT_EQ(completion.usbdStatus, USBD_STATUS_SUCCESS);
    EXPECT_EQ(completion.length, 5u);
    EXPECT_EQ(completion.information, 5u);
    // The IRQL is sampled inside recordCompletion, so this checks that the bus delivers
    // completions at DISPATCH_LEVEL.
    EXPECT_EQ(completion.level, DISPATCH_LEVEL);
    EXPECT_EQ(device->messagesOut(), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5}}));
    WdfObjectDelete(r);

    // A window of the memory object.
    Completion windowed;
    WDFMEMORY_OFFSET window{1, 3};
    r = write({1, 2, 3, 4, 5}, windowed, &window);
    ASSERT_TRUE(WdfRequestSend(r, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
    clock().runUntil([&] { return windowed.calls > 0; });
    // messagesOut keeps every write, so back() is the windowed one, after the earlier {1,2,3,4,5}.
    EXPECT_EQ(device->messagesOut().back(), (std::vector<uint8_t>{2, 3, 4}));
    WdfObjectDelete(r);
}

TEST_F(TransferTest, FormattingChecksThePipeAndTheWindow)
{
    WDFREQUEST r = request();
    WDFMEMORY m = memory(16);
    // Against the 16-byte memory, offset 8 plus length 9 reaches byte 17, one past the end. Offset
    // 17 is already past the end, even with length 0.
    WDFMEMORY_OFFSET beyond{8, 9};
    WDFMEMORY_OFFSET offEnd{17, 0};
    struct Case
    {
        const char* what;
        std::function<NTSTATUS()> format;
        NTSTATUS expected;
    };
    // Direction and pipe-type mismatches give STATUS_INVALID_DEVICE_REQUEST, windows outside the
    // memory give STATUS_INVALID_BUFFER_SIZE, and a null memory gives STATUS_INVALID_PARAMETER.
    const Case cases[] = {
        {"write to an in pipe",
         [&] { return WdfUsbTargetPipeFormatRequestForWrite(pipe(kBulkIn), r, m, nullptr); },
         STATUS_INVALID_DEVICE_REQUEST},
        {"read from an out pipe",
         [&] { return WdfUsbTargetPipeFormatRequestForRead(pipe(kBulkOut), r, m, nullptr); },
         STATUS_INVALID_DEVICE_REQUEST},
        {"bulk read from an isochronous pipe",
         [&] { return WdfUsbTargetPipeFormatRequestForRead(pipe(kIsoIn), r, m, nullptr); },
         STATUS_INVALID_DEVICE_REQUEST},
        {"window past the end",
         [&] { return WdfUsbTargetPipeFormatRequestForWrite(pipe(kBulkOut), r, m, &beyond); },
         STATUS_INVALID_BUFFER_SIZE},
        {"offset past the end",
         [&] { return WdfUsbTargetPipeFormatRequestForWrite(pipe(kBulkOut), r, m, &offEnd); },
         STATUS_INVALID_BUFFER_SIZE},
        {"no memory",
         [&] { return WdfUsbTargetPipeFormatRequestForRead(pipe(kBulkIn), r, nullptr, nullptr); },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        // The same request r is formatted in turn for every case, and each case checks only the
        // status returned by the format call.
        EXPECT_EQ(c.format(), c.expected) << c.what;
    }
    WdfObjectDelete(r);
}

TEST_F(TransferTest, ARefusedSendReturnsFalseWithItsStatusAndNeverCompletes)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        NTSTATUS expected;
    };
    // The cases cover a refusal from the target's own state, from the controller, and from a
    // device that has been unplugged.
    const Case cases[] = {
        {"stopped target", [&] { WdfIoTargetStop(ioTarget(kBulkOut), WdfIoTargetCancelSentIo); },
         STATUS_INVALID_DEVICE_STATE},
        {"refused by the bus",
         [&]
         {
             // The fault makes the controller refuse the bulk-out submit, and the NTSTATUS carried
             // in the fault is what the request reports.
             controller().injectFault(
                 {eFault::eRefuseSubmit, kBulkOut, 0, 1, static_cast<int32_t>(STATUS_NO_MEMORY)});
         },
         STATUS_NO_MEMORY},
        {"device gone", [&] { controller().unplug(); }, STATUS_DEVICE_NOT_CONNECTED},
    };
    for (const Case& c : cases)
    {
        // Arrange runs before write(), so formatting still succeeds in each case and only the send
        // is refused.
        c.arrange();
        Completion completion;
        WDFREQUEST r = write({7}, completion);
        EXPECT_FALSE(WdfRequestSend(r, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS)) << c.what;
        EXPECT_EQ(WdfRequestGetStatus(r), c.expected) << c.what;
        // Running 16 microframes after a refused send shows that no late completion arrives for
        // it.
        clock().runMicroframes(16);
        EXPECT_EQ(completion.calls, 0) << c.what;
        WdfObjectDelete(r);
        // Restarting the target after each case keeps the stop from the first case from turning
        // the later cases into state refusals.
        ASSERT_EQ(WdfIoTargetStart(ioTarget(kBulkOut)), STATUS_SUCCESS);
    }
    // None of the three refused writes reached the device.
    EXPECT_TRUE(device->messagesOut().empty());
}

TEST_F(TransferTest, InjectedCompletionFaultsReachTheCompletionRoutine)
{
    struct Case
    {
        tFault fault;
        NTSTATUS status;
        USBD_STATUS usbdStatus;
    };
    // eCompletionStatus replaces both the NTSTATUS and the USBD status. eUrbStatus changes only
    // the USBD status, so the CRC case completes with STATUS_SUCCESS but USBD_STATUS_CRC.
    const Case cases[] = {
        {{eFault::eCompletionStatus, kBulkOut, 0, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL),
          USBD_STATUS_DEV_NOT_RESPONDING},
         STATUS_UNSUCCESSFUL,
         USBD_STATUS_DEV_NOT_RESPONDING},
        {{eFault::eCompletionStatus, kBulkOut, 0, 1,
          static_cast<int32_t>(STATUS_DEVICE_NOT_CONNECTED), USBD_STATUS_DEVICE_GONE},
         STATUS_DEVICE_NOT_CONNECTED,
         USBD_STATUS_DEVICE_GONE},
        {{eFault::eUrbStatus, kBulkOut, 0, 1, 0, USBD_STATUS_CRC}, STATUS_SUCCESS, USBD_STATUS_CRC},
    };
    for (const Case& c : cases)
    {
        // The fault is injected just before its own write, so each case's write meets that case's
        // fault.
        controller().injectFault(c.fault);
        Completion completion;
        WDFREQUEST r = write({9, 9}, completion);
        ASSERT_TRUE(WdfRequestSend(r, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
        clock().runUntil([&] { return completion.calls > 0; });
        EXPECT_EQ(completion.status, c.status);
        EXPECT_EQ(completion.usbdStatus, c.usbdStatus);
        // After completion, the request's own status matches the status the routine was given.
        EXPECT_EQ(WdfRequestGetStatus(r), c.status);
        WdfObjectDelete(r);
    }
}

TEST_F(TransferTest, DelayedAndReorderedCompletionsReachTheRoutinesAsTheBusDeliversThem)
{
    // The first write's completion is held back until the second one's has come.
    controller().injectFault({eFault::eReorderCompletion, kBulkOut});
    // order records which completion routine was seen first, adding each number only once.
    std::vector<int> order;
    Completion first;
    Completion second;
    WDFREQUEST a = write({1}, first);
    WDFREQUEST b = write({2}, second);
    ASSERT_TRUE(WdfRequestSend(a, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
    ASSERT_TRUE(WdfRequestSend(b, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
    // Checking after every single microframe shows the order in which the bus delivered the
    // completions. The loop stops after 16 microframes or once both have been seen.
    for (int i = 0; i < 16 && order.size() < 2; ++i)
    {
        clock().runMicroframe();
        if (second.calls == 1 && std::find(order.begin(), order.end(), 2) == order.end())
        {
            order.push_back(2);
        }
        if (first.calls == 1 && std::find(order.begin(), order.end(), 1) == order.end())
        {
            order.push_back(1);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    // Only the completions were reordered: the device still received the data in send order.
    EXPECT_EQ(device->messagesOut(), (std::vector<std::vector<uint8_t>>{{1}, {2}}));
    WdfObjectDelete(a);
    WdfObjectDelete(b);

    // A delayed completion comes that many microframes late.
    const uint32_t delay = 40;
    // The last field is the delay in microframes, here 40.
    controller().injectFault(
        {eFault::eDelayCompletion, kBulkOut, 0, 1, 0, USBD_STATUS_SUCCESS, 0, delay});
    Completion late;
    WDFREQUEST c = write({3}, late);
    ASSERT_TRUE(WdfRequestSend(c, ioTarget(kBulkOut), WDF_NO_SEND_OPTIONS));
    // After exactly 40 microframes the completion is still held back; two more let it through.
    clock().runMicroframes(delay);
    EXPECT_EQ(late.calls, 0);
    // Three writes in total, {1}, {2} and {3}: the data moved on time, and only the completion was
    // delayed.
    EXPECT_EQ(device->messagesOut().size(), 3u) << "the transfer itself took place";
    clock().runMicroframes(2);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(late.status, STATUS_SUCCESS);
    WdfObjectDelete(c);
}

TEST_F(TransferTest, ASynchronousReadGivesUpAtItsTimeOut)
{
    std::vector<uint8_t> buffer(64);
    WDF_MEMORY_DESCRIPTOR descriptor;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&descriptor, buffer.data(),
                                      static_cast<ULONG>(buffer.size()));
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    // A relative time-out of one second; no message is queued, so the first read can only end by
    // timing out.
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));

    const LONGLONG start = clock().now();
    // Starting from 99 shows that the call writes 0 bytes read on a time-out.
    ULONG read = 99;
    EXPECT_EQ(
        WdfUsbTargetPipeReadSynchronously(pipe(kBulkIn), nullptr, &options, &descriptor, &read),
        STATUS_IO_TIMEOUT);
    const LONGLONG waited = clock().now() - start;
    // Time-outs end on the first clock tick at or after their deadline.
    EXPECT_GE(waited, km::SECOND_TIME);
    // The wait may overrun the deadline by at most one timer tick plus one microframe, because
    // time-outs end on the first tick at or after the deadline.
    EXPECT_LE(waited, km::SECOND_TIME + km::currentTimerResolution() + km::MICROFRAME_TIME);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(controller().requestsUnderWay(), 0u) << "the read left the bus";

    device->queueMessage({0x42, 0x43});
    EXPECT_EQ(
        WdfUsbTargetPipeReadSynchronously(pipe(kBulkIn), nullptr, &options, &descriptor, &read),
        STATUS_SUCCESS);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 0x42);
    // Elapsed time is measured from before the first read, so this shows the second read finished
    // well inside its own one-second time-out.
    EXPECT_LT(clock().now() - start, 2 * km::SECOND_TIME);
}

TEST_F(TransferTest, StoppingAPipeCancelsWhatWasSentAndStartingLetsRequestsThrough)
{
    WDFREQUEST r = request();
    WDFMEMORY m = memory(64);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(pipe(kBulkIn), r, m, nullptr), STATUS_SUCCESS);
    Completion completion;
    WdfRequestSetCompletionRoutine(r, recordCompletion, &completion);
    ASSERT_TRUE(WdfRequestSend(r, ioTarget(kBulkIn), WDF_NO_SEND_OPTIONS));
    // No message is queued, so after these microframes the read is still pending on the
    // controller.
    clock().runMicroframes(8);

    // WdfIoTargetCancelSentIo makes the stop cancel the pending read and wait for it, so the
    // completion has already run when the stop returns.
    WdfIoTargetStop(ioTarget(kBulkIn), WdfIoTargetCancelSentIo);
    EXPECT_EQ(completion.calls, 1) << "stop returns once the cancelled read completed";
    EXPECT_EQ(completion.status, STATUS_CANCELLED);
    EXPECT_EQ(completion.usbdStatus, USBD_STATUS_CANCELED);
    EXPECT_EQ(WdfIoTargetGetState(ioTarget(kBulkIn)), WdfIoTargetStopped);

    // Sending again takes four steps: restart the target, reuse the request to reset its state,
    // format it again, and set the completion routine again.
    ASSERT_EQ(WdfIoTargetStart(ioTarget(kBulkIn)), STATUS_SUCCESS);
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    ASSERT_EQ(WdfRequestReuse(r, &reuse), STATUS_SUCCESS);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(pipe(kBulkIn), r, m, nullptr), STATUS_SUCCESS);
    WdfRequestSetCompletionRoutine(r, recordCompletion, &completion);
    device->queueMessage({1, 2, 3});
    ASSERT_TRUE(WdfRequestSend(r, ioTarget(kBulkIn), WDF_NO_SEND_OPTIONS));
    // calls already counts the cancelled completion, so the new one makes it greater than 1.
    clock().runUntil([&] { return completion.calls > 1; });
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    EXPECT_EQ(completion.usbType, WdfUsbRequestTypePipeRead);
    EXPECT_EQ(completion.length, 3u);
    WdfObjectDelete(r);
}

TEST_F(TransferTest, ControlTransfersCarryTheSetupAndTheData)
{
    // The reply is 3 bytes and the buffer 8, so the device copies min(3, 8) = 3 bytes.
    device->setVendorReply({9, 8, 7});
    std::vector<uint8_t> buffer(8, 0);
    WDF_MEMORY_DESCRIPTOR descriptor;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&descriptor, buffer.data(), 8);
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToDevice, 0x33,
                                             0x1234, 0x0056);
    ULONG transferred = 0;
    ASSERT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(target, nullptr, nullptr, &setup,
                                                                 &descriptor, &transferred),
              STATUS_SUCCESS);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[2], 7);
    const QX::USB::tSetupPacket seen = device->controlRequests().back();
    // 0xC0 is device-to-host (0x80) plus vendor type (0x40) with the device as recipient (0).
    EXPECT_EQ(seen.requestType, 0xC0);
    EXPECT_EQ(seen.request, 0x33);
    EXPECT_EQ(seen.value, 0x1234);
    EXPECT_EQ(seen.index, 0x0056);
    // wLength is the 8-byte buffer size, not the 3 bytes the device returned.
    EXPECT_EQ(seen.length, 8);

    // The standard GET_STATUS is answered by the bus itself.
    uint16_t word = 0xFFFF;
    WDF_MEMORY_DESCRIPTOR statusDescriptor;
    // Starting the word at 0xFFFF shows that the two status bytes were really written.
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&statusDescriptor, &word, sizeof(word));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_GET_STATUS(&setup, BmRequestToDevice, 0);
    EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(target, nullptr, nullptr, &setup,
                                                                 &statusDescriptor, &transferred),
              STATUS_SUCCESS);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(word, 0);

    // While the stall flag is set, every request that reaches the device stalls, and the
    // synchronous send reports STATUS_UNSUCCESSFUL.
    device->setStallVendor(true);
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToDevice, 0x33,
                                             0, 0);
    EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(target, nullptr, nullptr, &setup,
                                                                 &descriptor, &transferred),
              STATUS_UNSUCCESSFUL)
        << "a stalled request";
}

TEST_F(TransferTest, UrbsAreSentSynchronouslyToTheDevice)
{
    URB urb;
    std::vector<uint8_t> payload = {0xA1, 0xA2, 0xA3, 0xA4};
    // A host-to-device vendor request to an interface, carrying request 0x44, value 0x0102, index
    // 0x0003 and the 4-byte payload.
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE,
                          sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 0x44, 0x0102, 0x0003,
                          payload.data(), nullptr, static_cast<ULONG>(payload.size()), nullptr);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
    ASSERT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(target, nullptr, &options, &urb),
              STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(device->lastControlData(), payload);
    // 0x41 is host-to-device vendor type (0x40) with the interface as recipient (1).
    EXPECT_EQ(device->controlRequests().back().requestType, 0x41);

    std::vector<uint8_t> descriptor(18, 0);
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, descriptor.data(), nullptr, 18,
                                 nullptr);
    ASSERT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(target, nullptr, &options, &urb),
              STATUS_SUCCESS);
    // The bus fills the length field with the 18 bytes of the device descriptor it returned.
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
    EXPECT_EQ(descriptor, device->deviceDescriptor);

    // The driver's own transfers obey the target's state.
    WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(target), WdfIoTargetCancelSentIo);
    // Stopping the device's I/O target also refuses URBs the driver sends through it.
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(target, nullptr, &options, &urb),
              STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetDeviceGetIoTarget(target)), STATUS_SUCCESS);

    // A failed URB: its status reaches the caller.
    device->setStallVendor(true);
    // An inbound vendor request reuses the descriptor vector as a 4-byte buffer; the stall makes
    // it fail.
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), USBD_TRANSFER_DIRECTION_IN,
                          0, 0x45, 0, 0, descriptor.data(), nullptr, 4, nullptr);
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(target, nullptr, &options, &urb),
              STATUS_UNSUCCESSFUL);
    // The USBD status of the stall is written back into the caller's URB header.
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
}

} // namespace
} // namespace usbbench
