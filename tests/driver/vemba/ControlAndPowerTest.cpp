// The protocol device's remaining control codes and how the codes pass its class layers, and
// what a low-power period does to waiting message requests and to the open handles.
#include "VembaMachine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vemba_test
{
namespace
{

using Mode = QX::SIM::tReplyPolicy::eMode;

class DeviceInfoTest : public ::testing::TestWithParam<std::u16string>
{
};

TEST_P(DeviceInfoTest, TheRecordHoldsTheProductIdAndTheSerialNumberAsText)
{
    QX::SIM::AudioInterface::tSettings settings;
    settings.descriptors.serialNumber = GetParam();
    VembaMachine machine(settings);
    ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS);
    File file = machine.open();
    // 419 is one byte short of the 420-byte record, so the request fails; the 500-byte request
    // comes back trimmed to 420.
    EXPECT_EQ(machine.control(file, IOCTL_USB_GET_DEVICE_INFO, {}, 419).status,
              STATUS_BUFFER_TOO_SMALL);
    VembaMachine::tReply reply = machine.control(file, IOCTL_USB_GET_DEVICE_INFO, {}, 500);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    ASSERT_EQ(reply.output.size(), 420u);

    Bytes expected(420, 0);
    const uint16_t product = settings.descriptors.productId;
    // The product id is stored little-endian in bytes 0 and 1, and the serial starts at byte 44
    // with each character truncated to its low byte; every other byte stays zero.
    expected[0] = static_cast<UCHAR>(product);
    expected[1] = static_cast<UCHAR>(product >> 8);
    // At most the first 15 characters of the serial number.
    for (size_t i = 0; i < GetParam().size() && i < 15; ++i)
    {
        expected[44 + i] = static_cast<UCHAR>(GetParam()[i]);
    }
    EXPECT_EQ(reply.output, expected);
}

// The 19-character serial checks the 15-character cap, and the empty one leaves the serial field
// all zero.
INSTANTIATE_TEST_SUITE_P(SerialNumbers, DeviceInfoTest,
                         ::testing::Values(u"KA2S00012345", u"ABCDEFGHIJKLMNOPQRS", u""));

class ControlCodeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS); }
    VembaMachine machine;
};

TEST_F(ControlCodeTest, CodesNoLayerTakesAreInvalidRequestsAndTheRestPassThrough)
{
    File file = machine.open();
    EXPECT_EQ(machine.control(file, IOCTL_USB_RESERVED_807, {}).status,
              STATUS_INVALID_DEVICE_REQUEST);
    // A code no layer handles must also be rejected.
    EXPECT_EQ(
        machine.control(file, CTL_CODE(0x8089, 0x8FF, METHOD_BUFFERED, FILE_ANY_ACCESS), {}).status,
        STATUS_INVALID_DEVICE_REQUEST);
    // Layers below answer theirs: the USB layer its version, the engine its stream.
    VembaMachine::tReply version = machine.control(file, IOCTL_USB_GET_DRIVER_VERSION, {}, 12);
    EXPECT_EQ(version.status, STATUS_SUCCESS);
    EXPECT_EQ(version.output, (Bytes{2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    VembaMachine::tReply info = machine.control(file, IOCTL_AUDIO_GET_STREAM_INFO, {}, 16);
    EXPECT_EQ(info.status, STATUS_SUCCESS);
    uint32_t rate = 0;
    ASSERT_EQ(info.output.size(), 16u);
    // The first 4 bytes of the stream info are read as the sample rate in host byte order.
    std::memcpy(&rate, info.output.data(), 4);
    EXPECT_EQ(rate, 44100u);
}

TEST_F(ControlCodeTest, ALowPowerPeriodCancelsWaitingMessagesAndEmptiesTheHandles)
{
    File file = machine.open();
    uint32_t depth = 4;
    Bytes depthInput(4);
    std::memcpy(depthInput.data(), &depth, 4);
    ASSERT_EQ(machine.control(file, IOCTL_USB_SET_EVENT_QUEUE_DEPTH, depthInput).status,
              STATUS_SUCCESS);
    // Withholding replies to message 0 keeps this send request pending across the suspend.
    machine.device->setReplyPolicy(0, {Mode::eWithhold, {}});
    VembaMachine::tPending waiting = machine.controlAsync(file, IOCTL_USB_SEND_MESSAGE, {0}, 8);
    // Queued before the low-power period; the read after resume shows it was discarded.
    machine.device->injectEvent(3, Bytes{1});
    machine.clock().runForMilliseconds(3);
    ASSERT_FALSE(waiting.done());

    // Suspending completes the pending send as cancelled and leaves the protocol device not ready.
    ASSERT_EQ(machine.node->suspend(), STATUS_SUCCESS);
    ASSERT_TRUE(waiting.done());
    EXPECT_EQ(waiting.status(), STATUS_CANCELLED);
    EXPECT_FALSE(machine.protocolDevice().isReady());

    size_t featureReads = 0;
    ASSERT_EQ(machine.node->resume(), STATUS_SUCCESS);
    // A message {1} is a feature read; two means one at the first plug-in and one at resume.
    for (const Bytes& message : machine.device->receivedMessages())
    {
        featureReads += message == Bytes{1} ? 1 : 0;
    }
    EXPECT_EQ(featureReads, 2u); // read again at the new D0 entry
    EXPECT_TRUE(machine.protocolDevice().isReady());

    // The event queued before the low-power period is gone; new ones arrive.
    VembaMachine::tPending read = machine.controlAsync(file, IOCTL_USB_READ_EVENT, {}, 8);
    // Two milliseconds with no new event leave the read pending, which shows the earlier event is
    // gone.
    machine.clock().runForMilliseconds(2);
    EXPECT_FALSE(read.done());
    machine.device->injectEvent(4, Bytes{2});
    machine.clock().runForMilliseconds(3);
    ASSERT_TRUE(read.done());
    // The read returns the event id followed by its payload.
    EXPECT_EQ(read.returned(), (Bytes{4, 2}));
}

} // namespace
} // namespace vemba_test
