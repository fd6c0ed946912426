// Transfers of the USB device layer: asynchronous bulk writes with their completion routines,
// class and vendor control transfers, descriptor and status requests.
#include "UsbDeviceBench.h"

#include <km/DebugLog.h>
#include <km/PoolAudit.h>
#include <sim/DeviceDescriptors.h>

#include <cstring>

namespace usbdevice
{
namespace
{

using QX::USB::eFault;
using QX::USB::tSetupPacket;

// What the completion routine saw. The initial pending statuses and zero calls show that the
// routine never ran.
struct WriteOutcome
{
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
    USBD_STATUS usbdStatus = USBD_STATUS_PENDING;
    size_t length = 0;
};

// Completion routine for the tests' writes. It records the I/O status, the USBD status and the
// written length, then deletes the request, which is how the framework object count returns to its
// starting value.
VOID writeDone(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
               WDFCONTEXT context)
{
    auto* outcome = static_cast<WriteOutcome*>(context);
    ++outcome->calls;
    outcome->status = params->IoStatus.Status;
    outcome->usbdStatus = params->Parameters.Usb.Completion->UsbdStatus;
    outcome->length = params->Parameters.Usb.Completion->Parameters.PipeWrite.Length;
    WdfObjectDelete(request);
}

class TransfersTest : public UsbDeviceBench
{
protected:
    void SetUp() override { ASSERT_EQ(plugAndStart(), STATUS_SUCCESS); }

    // Builds a control-transfer header from its fields; the data travels separately.
    tControlTransferHeader header(bool in, ULONG type, ULONG recipient, UCHAR request, USHORT value,
                                  USHORT index, USHORT length)
    {
        tControlTransferHeader h{};
        h.directionIn = in ? 1 : 0;
        h.requestType = type;
        h.recipient = recipient;
        h.request = request;
        h.value = value;
        h.index = index;
        h.length = length;
        return h;
    }
};

TEST_F(TransfersTest, AnAsynchronousWriteSendsACopyAndCompletesThroughTheRoutine)
{
    std::vector<uint8_t> message = {7, 0, 3, 0x90, 0x3C, 0x7F};
    WriteOutcome outcome;
    // The framework object count before the write; after completion, it must return to this value.
    const size_t objects = km::liveFrameworkObjects();
    ASSERT_EQ(device().writePipeAsync(device().controlOut, message.data(),
                                      static_cast<ULONG>(message.size()), writeDone, &outcome),
              STATUS_SUCCESS);
    message.assign(message.size(), 0xEE); // the caller's buffer is free at once
    clock().runUntil([&] { return outcome.calls > 0; });
    EXPECT_EQ(outcome.status, STATUS_SUCCESS);
    EXPECT_EQ(outcome.usbdStatus, USBD_STATUS_SUCCESS);
    EXPECT_EQ(outcome.length, 6u);
    ASSERT_FALSE(model->receivedMessages().empty());
    EXPECT_EQ(model->receivedMessages().back(), (std::vector<uint8_t>{7, 0, 3, 0x90, 0x3C, 0x7F}));
    // The model also reports the message's last three bytes as its MIDI output.
    EXPECT_EQ(model->midiOutput().back().data, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(km::liveFrameworkObjects(), objects) << "the request and its memory are gone";

    // Without a routine of its own the request deletes itself.
    ASSERT_EQ(device().writePipeAsync(device().controlOut, message.data(), 1, nullptr, nullptr),
              STATUS_SUCCESS);
    clock().runForMilliseconds(1);
    EXPECT_EQ(km::liveFrameworkObjects(), objects);
}

TEST_F(TransfersTest, WritesThatCannotStartReturnTheirStatusAndLeaveNothing)
{
    const uint8_t byte = 1;
    struct Case
    {
        const char* what;
        const void* data;
        ULONG length;
        std::function<void()> arrange;
        NTSTATUS status;
        std::string message;
    };
    // Null data and zero length are refused before anything is created. A stopped pipe gives
    // INVALID_DEVICE_STATE, and a bus refusal gives its own status. A failed allocation for the
    // copy is the only case that logs a message. In no case does the routine run or an object
    // remain.
    const Case cases[] = {
        {"no data", nullptr, 4, [] {}, STATUS_INVALID_PARAMETER, ""},
        {"no length", &byte, 0, [] {}, STATUS_INVALID_PARAMETER, ""},
        {"a stopped pipe", &byte, 1,
         [&] {
             // Stops the write pipe's target and cancels anything already sent.
             WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(device().controlOut),
                             WdfIoTargetCancelSentIo);
         },
         STATUS_INVALID_DEVICE_STATE, ""},
        {"refused by the bus", &byte, 1,
         [&]
         {
             controller().injectFault({eFault::eRefuseSubmit, 0x01, 0, 1,
                                       static_cast<int32_t>(STATUS_DEVICE_NOT_CONNECTED)});
         },
         STATUS_DEVICE_NOT_CONNECTED, ""},
        {"no memory for the copy", &byte, 1, [] { km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1); },
         STATUS_INSUFFICIENT_RESOURCES,
         "USBDevice::writePipeAsync: ::WdfMemoryCreate() failed with status C000009A "
         "(INSUFFICIENT_RESOURCES)!\n"},
    };
    for (const Case& c : cases)
    {
        const size_t objects = km::liveFrameworkObjects();
        km::clearDebugLog();
        c.arrange();
        WriteOutcome outcome;
        EXPECT_EQ(
            device().writePipeAsync(device().controlOut, c.data, c.length, writeDone, &outcome),
            c.status)
            << c.what;
        // Pool failures are cleared immediately, so only the write under test is affected.
        km::clearPoolFailures();
        clock().runForMilliseconds(1);
        EXPECT_EQ(outcome.calls, 0) << c.what;
        EXPECT_EQ(km::liveFrameworkObjects(), objects) << c.what;
        EXPECT_EQ(km::debugText(), c.message) << c.what;
        // The pipe is restarted after every case, so a stopped pipe does not carry over into the
        // next case.
        ASSERT_EQ(device().startPipe(device().controlOut), STATUS_SUCCESS);
    }
    // None of the refused writes reached the device.
    EXPECT_TRUE(model->receivedMessages().empty());
}

TEST_F(TransfersTest, FaultsOfASentWriteReachItsRoutine)
{
    struct Case
    {
        QX::USB::tFault fault;
        NTSTATUS status;
        USBD_STATUS usbdStatus;
    };
    // A completion fault fails both statuses. A URB-status fault leaves the I/O status at success
    // while the routine still sees USBD_STATUS_CRC.
    const Case cases[] = {
        {{eFault::eCompletionStatus, 0x01, 0, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL),
          USBD_STATUS_STALL_PID},
         STATUS_UNSUCCESSFUL,
         USBD_STATUS_STALL_PID},
        {{eFault::eUrbStatus, 0x01, 0, 1, 0, USBD_STATUS_CRC}, STATUS_SUCCESS, USBD_STATUS_CRC},
    };
    const uint8_t message[] = {1};
    for (const Case& c : cases)
    {
        controller().injectFault(c.fault);
        WriteOutcome outcome;
        ASSERT_EQ(device().writePipeAsync(device().controlOut, message, 1, writeDone, &outcome),
                  STATUS_SUCCESS);
        clock().runUntil([&] { return outcome.calls > 0; });
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.usbdStatus, c.usbdStatus);
    }
    // A write still waiting for the bus when the pipe stops completes as cancelled.
    WriteOutcome late;
    ASSERT_EQ(device().writePipeAsync(device().controlOut, message, 1, writeDone, &late),
              STATUS_SUCCESS);
    // The stop returns only after the pending write's routine has run, with the write cancelled.
    device().stopPipe(device().controlOut);
    EXPECT_EQ(late.calls, 1) << "stop waits for what was sent";
    EXPECT_EQ(late.status, STATUS_CANCELLED);
}

TEST_F(TransfersTest, ClassAndVendorRequestsGoByTypeAndRecipient)
{
    std::vector<tSetupPacket> seen;
    model->setControlHandler(
        [&](const tSetupPacket& setup, std::span<uint8_t> data) -> QX::USB::tControlResult
        {
            seen.push_back(setup);
            if (setup.isIn())
            {
                for (size_t i = 0; i < data.size() && i < 3; ++i)
                {
                    data[i] = static_cast<uint8_t>(0xA0 + i);
                }
                return {false, static_cast<uint32_t>(std::min<size_t>(data.size(), 3))};
            }
            return {false, static_cast<uint32_t>(data.size())};
        });
    // bmRequestType = direction | type << 5 | recipient.
    for (ULONG type : {1u, 2u})
    {
        for (ULONG recipient : {0u, 1u, 2u, 3u})
        {
            for (bool in : {true, false})
            {
                SCOPED_TRACE(testing::Message() << type << " " << recipient << " " << in);
                std::vector<uint8_t> data(8, 0x11);
                // Starts at 99, so a count the call never wrote would show.
                ULONG transferred = 99;
                seen.clear();
                ASSERT_EQ(device().sendClassOrVendorRequest(
                              header(in, type, recipient, 0x42, 0x1234, 0x0005, 8), data.data(),
                              &transferred),
                          STATUS_SUCCESS);
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].requestType, (in ? 0x80 : 0) | type << 5 | recipient);
                EXPECT_EQ(seen[0].request, 0x42);
                EXPECT_EQ(seen[0].value, 0x1234);
                EXPECT_EQ(seen[0].index, 0x0005);
                EXPECT_EQ(seen[0].length, 8);
                // An IN transfer returns the handler's 3 bytes, and an OUT transfer returns all 8.
                EXPECT_EQ(transferred, in ? 3u : 8u);
                if (in)
                {
                    EXPECT_EQ(data[0], 0xA0);
                    // data[3] keeps its 0x11 because only three bytes came back.
                    EXPECT_EQ(data[3], 0x11);
                }
            }
        }
    }
    struct Bad
    {
        ULONG type;
        ULONG recipient;
    };
    // Standard type 0, type 3, and recipients 4 and 31 are refused before anything reaches the
    // device. A null count pointer is accepted.
    for (const Bad& bad : {Bad{0, 0}, Bad{3, 0}, Bad{1, 4}, Bad{2, 31}})
    {
        seen.clear();
        uint8_t data[1];
        EXPECT_EQ(device().sendClassOrVendorRequest(
                      header(true, bad.type, bad.recipient, 1, 0, 0, 1), data, nullptr),
                  STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(seen.empty());
    }
}

TEST_F(TransfersTest, AStalledOrLostDeviceFailsTheTransfer)
{
    uint8_t data[4] = {};
    ULONG transferred = 0;
    // Without a handler the device stalls vendor requests.
    EXPECT_EQ(device().sendClassOrVendorRequest(header(true, 2, 0, 1, 0, 0, 4), data, &transferred),
              STATUS_UNSUCCESSFUL);
    // A failed transfer reports zero bytes.
    EXPECT_EQ(transferred, 0u);
    // After the unplug, both a vendor request and a status read return DEVICE_NOT_CONNECTED.
    controller().unplug();
    EXPECT_EQ(device().sendClassOrVendorRequest(header(false, 2, 0, 1, 0, 0, 4), data, nullptr),
              STATUS_DEVICE_NOT_CONNECTED);
    USHORT word = 0;
    EXPECT_EQ(device().getStatus(&word), STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(TransfersTest, DescriptorsComeFromTheDeviceByRecipient)
{
    const std::vector<uint8_t> serial =
        QX::SIM::buildStringDescriptor(model->descriptors(), QX::SIM::kStringSerialNumber);
    std::vector<uint8_t> buffer(64, 0);
    ULONG transferred = 0;
    tDescriptorRequest request{0, USB_STRING_DESCRIPTOR_TYPE, QX::SIM::kStringSerialNumber,
                               QX::SIM::kLanguageEnglishUS};
    ASSERT_EQ(device().getDescriptor(request, buffer.data(), 64, &transferred), STATUS_SUCCESS);
    ASSERT_EQ(transferred, serial.size());
    EXPECT_TRUE(std::equal(serial.begin(), serial.end(), buffer.begin()));

    // A shorter buffer takes the beginning.
    ASSERT_EQ(device().getDescriptor(request, buffer.data(), 4, &transferred), STATUS_SUCCESS);
    EXPECT_EQ(transferred, 4u);

    // Recipient 3 is refused for descriptor reads as well.
    request.recipient = 3;
    EXPECT_EQ(device().getDescriptor(request, buffer.data(), 64, &transferred),
              STATUS_INVALID_PARAMETER);

    // The device answers descriptor requests to its interface itself.
    std::vector<tSetupPacket> seen;
    // The handler records the setup packet and stalls it.
    model->setControlHandler(
        [&](const tSetupPacket& setup, std::span<uint8_t>) -> QX::USB::tControlResult
        {
            seen.push_back(setup);
            return {true, 0};
        });
    request.recipient = 1;
    // A request to the interface (recipient 1) goes to the device as 0x81 = 0x80 | 0 << 5 | 1. The
    // handler's stall makes the call fail.
    EXPECT_EQ(device().getDescriptor(request, buffer.data(), 9, nullptr), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestType, 0x81);
    EXPECT_EQ(seen[0].request, USB_REQUEST_GET_DESCRIPTOR);
}

TEST_F(TransfersTest, TheStatusWordIsRead)
{
    // Starts at 0xFFFF, so reading a zero status word is visible.
    USHORT word = 0xFFFF;
    EXPECT_EQ(device().getStatus(&word), STATUS_SUCCESS);
    EXPECT_EQ(word, 0);
}

} // namespace
} // namespace usbdevice
