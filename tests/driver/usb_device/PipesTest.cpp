// Pipes of the USB device layer: finding them by address and type, selecting a setting, and the
// continuous reader that hands every device message to slot 19.
#include "UsbDeviceBench.h"

#include <km/DebugLog.h>

namespace usbdevice
{
namespace
{

using QX::USB::eFault;
using QX::USB::eTransferType;

class PipesTest : public UsbDeviceBench
{
protected:
    // Gathers the bytes of each read that the current test device recorded, in arrival order.
    std::vector<std::vector<uint8_t>> readBytes() const
    {
        std::vector<std::vector<uint8_t>> bytes;
        for (const auto& read : TestUSBDevice::current->reads)
        {
            bytes.push_back(read.bytes);
        }
        return bytes;
    }
};

TEST_F(PipesTest, FindPipeMatchesAddressAndType)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    struct Case
    {
        UCHAR address;
        ULONG type;
        bool found;
    };
    // Address 0x81 and 0x01 are found only as bulk pipes, and 0x82 and 0x06 only as isochronous
    // pipes. The wrong type for an address, an address not on the interface, and the raw type
    // values 4 and all-ones all find nothing.
    const Case cases[] = {
        {0x81, USBDevice::ePipeTypeBulk, true},
        {0x01, USBDevice::ePipeTypeBulk, true},
        {0x82, USBDevice::ePipeTypeIsochronous, true},
        {0x06, USBDevice::ePipeTypeIsochronous, true},
        {0x82, USBDevice::ePipeTypeBulk, false},
        {0x81, USBDevice::ePipeTypeInterrupt, false},
        {0x81, USBDevice::ePipeTypeControl, false},
        {0x02, USBDevice::ePipeTypeIsochronous, false},
        {0x81, 4, false},
        {0x81, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
    {
        WDFUSBPIPE pipe = device().findPipe(device().usbInterface, c.address, c.type);
        EXPECT_EQ(pipe != nullptr, c.found) << std::hex << int(c.address) << " " << c.type;
        if (pipe != nullptr)
        {
            WDF_USB_PIPE_INFORMATION information;
            WDF_USB_PIPE_INFORMATION_INIT(&information);
            WdfUsbTargetPipeGetInformation(pipe, &information);
            EXPECT_EQ(information.EndpointAddress, c.address);
            // The framework pipe must wrap the same handle the simulated controller holds for that
            // address.
            EXPECT_EQ(WdfUsbTargetPipeWdmGetPipeHandle(pipe), controller().findPipe(c.address));
        }
    }
}

TEST_F(PipesTest, AnIsochronousSearchSkipsABulkEndpointOfTheSameAddress)
{
    QX::SIM::AudioInterface::tSettings settings;
    // The endpoint at index 2 becomes bulk before plugging, so address 0x82 exists only as a bulk
    // pipe.
    settings.descriptors.streamingEndpoints[2].type = eTransferType::eBulk; // 0x82
    ASSERT_EQ(plugAndStart(settings), STATUS_SUCCESS);
    EXPECT_EQ(device().findPipe(device().usbInterface, 0x82, USBDevice::ePipeTypeIsochronous),
              nullptr);
    EXPECT_NE(device().findPipe(device().usbInterface, 0x82, USBDevice::ePipeTypeBulk), nullptr);
}

TEST_F(PipesTest, AFailedSettingIsReported)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    km::clearDebugLog();
    // Selecting setting 2 returns INVALID_PARAMETER, and the failure is logged exactly once with
    // the status in hex and by name.
    EXPECT_EQ(device().selectAlternateSetting(device().usbInterface, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(km::debugText(), "USBDevice::selectAlternateSetting: UsbInterfaceSelectSetting() "
                               "failed with status C000000D (INVALID_PARAMETER)!\n");
}

TEST_F(PipesTest, TheReaderHandsEveryDeviceMessageToSlot19InOrder)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    // Messages of different lengths, up to 512 bytes, are queued on the device before any read.
    const std::vector<std::vector<uint8_t>> messages = {
        {3, 1, 2, 3}, {20, 0x55}, {6, 0, 3, 0x90, 0x40, 0x7F}, std::vector<uint8_t>(512, 0x21)};
    for (const auto& m : messages)
    {
        model->injectMessage(m);
    }
    // Advances the simulated clock until every message has been read, with a 50 ms limit.
    clock().runUntil([&] { return device().reads.size() >= messages.size(); },
                     50 * km::MILLISECOND_TIME);
    EXPECT_EQ(readBytes(), messages);
    for (const auto& read : device().reads)
    {
        EXPECT_EQ(read.pipe, device().controlIn);
        EXPECT_EQ(read.level, DISPATCH_LEVEL);
        EXPECT_EQ(read.time, read.counterInside) << "the counter is read when the data arrives";
    }
    // The arrival time follows the clock: a message sent later comes with a later counter.
    const ULONGLONG first = device().reads.back().time;
    clock().runForMilliseconds(3);
    model->injectMessage({4});
    clock().runUntil([&] { return device().reads.size() > messages.size(); });
    EXPECT_GE(device().reads.back().time - first, ULONGLONG(3 * km::MILLISECOND_TIME));
}

TEST_F(PipesTest, StoppingThePipeKeepsMessagesOnTheDeviceUntilItStartsAgain)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    // With the pipe stopped, the message is not read. It waits on the device, as messagesWaiting
    // shows, and arrives within 1 ms of the restart.
    device().stopPipe(device().controlIn);
    model->injectMessage({2, 9});
    clock().runForMilliseconds(5);
    EXPECT_TRUE(device().reads.empty());
    EXPECT_EQ(model->messagesWaiting(), 1u);
    ASSERT_EQ(device().startPipe(device().controlIn), STATUS_SUCCESS);
    clock().runForMilliseconds(1);
    EXPECT_EQ(readBytes(), (std::vector<std::vector<uint8_t>>{{2, 9}}));
}

TEST_F(PipesTest, AFailedReadLosesOnlyItsMessage)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    // One completion failure is armed on endpoint 0x81. The first message's read fails and that
    // message is lost, while the second message is delivered.
    controller().injectFault({eFault::eCompletionStatus, 0x81, 0, 1,
                              static_cast<int32_t>(STATUS_UNSUCCESSFUL),
                              USBD_STATUS_DEV_NOT_RESPONDING});
    model->injectMessage({3, 1});
    clock().runForMilliseconds(2);
    model->injectMessage({3, 2});
    clock().runForMilliseconds(2);
    EXPECT_EQ(readBytes(), (std::vector<std::vector<uint8_t>>{{3, 2}}));
}

TEST_F(PipesTest, AStartTheBusRefusesFailsD0Entry)
{
    plug();
    // The reader's first submission on 0x81 is refused. The start returns that status, the node
    // ends Failed, and no request is left under way.
    controller().injectFault(
        {eFault::eRefuseSubmit, 0x81, 0, 1, static_cast<int32_t>(STATUS_INSUFFICIENT_RESOURCES)});
    EXPECT_EQ(start(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(node->state(), km::DeviceState::Failed);
    EXPECT_EQ(controller().requestsUnderWay(), 0u);
}

TEST_F(PipesTest, PowerDownStopsTheReaderAndPowerUpRestartsIt)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    // Suspending leaves nothing under way. A message sent meanwhile is delivered after the resume.
    ASSERT_EQ(node->suspend(), STATUS_SUCCESS);
    EXPECT_EQ(controller().requestsUnderWay(), 0u);
    model->injectMessage({4, 4});
    clock().runForMilliseconds(5);
    EXPECT_TRUE(device().reads.empty());
    ASSERT_EQ(node->resume(), STATUS_SUCCESS);
    clock().runForMilliseconds(1);
    EXPECT_EQ(readBytes(), (std::vector<std::vector<uint8_t>>{{4, 4}}));
}

} // namespace
} // namespace usbdevice
