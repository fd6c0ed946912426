// The USB device target: creation from the bus under the device node, descriptors, strings,
// configuration and settings with their pipes.
#include "UsbTestBench.h"

#include <km/Kernel.h>

#include <cstring>

namespace usbbench
{
namespace
{

using QX::USB::eFault;
using QX::USB::tFault;

// Adds nothing to UsbBench; the tests use its target, usbInterface, device and controller
// directly.
class DeviceTargetTest : public UsbBench
{
};

TEST_F(DeviceTargetTest, TheTargetKeepsTheDeviceDescriptor)
{
    createTarget();
    USB_DEVICE_DESCRIPTOR descriptor{};
    // The target's copy must match the test device's descriptor byte for byte. Vendor 0x1234 and
    // serial-string index 3 are also checked by value; index 3 is the "SN-0042" string read in a
    // later test.
    WdfUsbTargetDeviceGetDeviceDescriptor(target, &descriptor);
    ASSERT_EQ(device->deviceDescriptor.size(), sizeof(descriptor));
    EXPECT_EQ(std::memcmp(&descriptor, device->deviceDescriptor.data(), sizeof(descriptor)), 0);
    EXPECT_EQ(descriptor.idVendor, 0x1234);
    EXPECT_EQ(descriptor.iSerialNumber, 3);
}

TEST_F(DeviceTargetTest, TheConfigurationDescriptorComesWhenTheBufferHoldsIt)
{
    createTarget();
    // needed is the length of the whole configuration set, and each case offers room relative to
    // it.
    const auto needed = static_cast<USHORT>(device->configuration.size());
    struct Case
    {
        bool withBuffer;
        int room; // relative to the set's length
        NTSTATUS status;
    };
    // No buffer, or one byte too few, gives STATUS_BUFFER_TOO_SMALL, while exact room or 7 bytes
    // more succeeds. In every case, length comes back as needed.
    const Case cases[] = {
        {false, 0, STATUS_BUFFER_TOO_SMALL},
        {true, -1, STATUS_BUFFER_TOO_SMALL},
        {true, 0, STATUS_SUCCESS},
        {true, 7, STATUS_SUCCESS},
    };
    for (const Case& c : cases)
    {
        // Eight spare 0xEE bytes cover the largest room (needed + 7) and expose any write past the
        // set.
        std::vector<uint8_t> buffer(needed + 8, 0xEE);
        USHORT length = static_cast<USHORT>(needed + c.room);
        NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(
            target, c.withBuffer ? buffer.data() : nullptr, &length);
        EXPECT_EQ(status, c.status) << c.withBuffer << " " << c.room;
        EXPECT_EQ(length, needed) << "the length needed is always reported";
        if (NT_SUCCESS(status))
        {
            EXPECT_TRUE(std::equal(device->configuration.begin(), device->configuration.end(),
                                   buffer.begin()));
            EXPECT_EQ(buffer[needed], 0xEE) << "nothing written beyond the set";
        }
    }
}

TEST_F(DeviceTargetTest, CreationFailsWhenTheDefaultPipeFails)
{
    struct Case
    {
        tFault fault;
        NTSTATUS expected;
    };
    // Every fault is on endpoint 0, the default pipe. Creation must return the fault's NTSTATUS
    // and leave the handle null.
    const Case cases[] = {
        {{eFault::eCompletionStatus, 0, 0, 1, static_cast<int32_t>(STATUS_DEVICE_DATA_ERROR),
          USBD_STATUS_CRC},
         STATUS_DEVICE_DATA_ERROR},
        // The configuration descriptor (the second transfer) fails.
        {{eFault::eCompletionStatus, 0, 1, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL),
          USBD_STATUS_STALL_PID},
         STATUS_UNSUCCESSFUL},
        {{eFault::eRefuseSubmit, 0, 0, 1, static_cast<int32_t>(STATUS_INSUFFICIENT_RESOURCES)},
         STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases)
    {
        // Drops any fault a previous case left unused, so each case sees only its own.
        controller().clearFaults();
        controller().injectFault(c.fault);
        WDFUSBDEVICE created = nullptr;
        EXPECT_EQ(WdfUsbTargetDeviceCreate(frameworkDevice(), WDF_NO_OBJECT_ATTRIBUTES, &created),
                  c.expected);
        EXPECT_EQ(created, nullptr);
    }
    // With no faults left, creation succeeds, so the failed attempts above left nothing that
    // blocks it.
    controller().clearFaults();
    createTarget();
    EXPECT_NE(target, nullptr);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(DeviceTargetTest, CreationNeedsAConnectedDeviceOnAUsbBus)
{
    // A node without a bus.
    km::DeviceNode plain(*driver, u"ROOT\\PLAIN");
    ASSERT_EQ(plain.add(), STATUS_SUCCESS);
    WDFUSBDEVICE created = nullptr;
    EXPECT_EQ(WdfUsbTargetDeviceCreate(frameworkDevice(), WDF_NO_OBJECT_ATTRIBUTES, &created),
              STATUS_INVALID_DEVICE_REQUEST);
    // Each node is removed before the next is added.
    ASSERT_EQ(plain.remove(), STATUS_SUCCESS);

    // The bus is there, the device is gone.
    auto empty = std::make_shared<km::UsbBus>();
    km::DeviceNode unplugged(*driver, u"USB\\GONE");
    unplugged.setResource(empty);
    ASSERT_EQ(unplugged.add(), STATUS_SUCCESS);
    EXPECT_EQ(WdfUsbTargetDeviceCreate(frameworkDevice(), WDF_NO_OBJECT_ATTRIBUTES, &created),
              STATUS_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(unplugged.remove(), STATUS_SUCCESS);
}

TEST_F(DeviceTargetTest, StringsAreReadWithTheirLengthFirst)
{
    createTarget();
    struct Case
    {
        UCHAR index;
        std::u16string text;
    };
    // Indexes 1 to 3 hold the device's strings; index 9, tried at the end, does not exist.
    const Case cases[] = {{1, u"Maker"}, {2, u"Widget"}, {3, u"SN-0042"}};
    for (const Case& c : cases)
    {
        // A null buffer asks only for the length, returned in characters: "Maker" gives 5.
        USHORT count = 0;
        ASSERT_EQ(
            WdfUsbTargetDeviceQueryString(target, nullptr, nullptr, nullptr, &count, c.index, 0),
            STATUS_SUCCESS);
        EXPECT_EQ(count, c.text.size());

        // Two spare 0xFFFF slots show that exactly count characters are written, with no
        // terminator.
        std::vector<USHORT> text(count + 2, 0xFFFF);
        USHORT room = count;
        ASSERT_EQ(WdfUsbTargetDeviceQueryString(target, nullptr, nullptr, text.data(), &room,
                                                c.index, 0x0409),
                  STATUS_SUCCESS);
        EXPECT_EQ(std::u16string(text.begin(), text.begin() + count), c.text);
        EXPECT_EQ(text[count], 0xFFFF) << "the text is not terminated";

        // Too little room: what fits, and the length needed.
        std::vector<USHORT> shortText(2, 0);
        // With room for 2, the call returns STATUS_BUFFER_OVERFLOW, sets room to the full count
        // and still copies the first two characters: "Maker" gives "Ma" and room 5.
        room = 2;
        EXPECT_EQ(WdfUsbTargetDeviceQueryString(target, nullptr, nullptr, shortText.data(), &room,
                                                c.index, 0),
                  STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(room, count);
        EXPECT_EQ(std::u16string(shortText.begin(), shortText.end()), c.text.substr(0, 2));
    }
    USHORT count = 0;
    EXPECT_FALSE(
        NT_SUCCESS(WdfUsbTargetDeviceQueryString(target, nullptr, nullptr, nullptr, &count, 9, 0)))
        << "a string the device does not have";
}

TEST_F(DeviceTargetTest, SelectingTheConfigurationAndASettingMakesItsPipes)
{
    createTarget();
    EXPECT_EQ(WdfUsbTargetDeviceGetNumInterfaces(target), 1);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    // Selects the single interface. Its setting 0 has no pipes, so NumberConfiguredPipes is 0, and
    // the controller reports configuration value 1.
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(target, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_SUCCESS);
    usbInterface = params.Types.SingleInterface.ConfiguredUsbInterface;
    EXPECT_EQ(usbInterface, WdfUsbTargetDeviceGetInterface(target, 0));
    EXPECT_EQ(params.Types.SingleInterface.NumberConfiguredPipes, 0);
    EXPECT_EQ(controller().configurationValue(), 1);
    EXPECT_EQ(WdfUsbInterfaceGetNumSettings(usbInterface), 2);
    EXPECT_EQ(WdfUsbInterfaceGetConfiguredSettingIndex(usbInterface), 0);

    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
    // Setting 1 carries four pipes. The selection reaches the device, whose alternate setting for
    // interface 0 becomes 1.
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, 1);
    ASSERT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
              STATUS_SUCCESS);
    EXPECT_EQ(controller().alternateSetting(0), 1);
    ASSERT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 4);

    struct Expected
    {
        UCHAR address;
        WDF_USB_PIPE_TYPE type;
        ULONG packet;
    };
    // Pipe indexes follow this order: bulk in, bulk out, isochronous in, isochronous out.
    const Expected expected[] = {{kBulkIn, WdfUsbPipeTypeBulk, kBulkPacket},
                                 {kBulkOut, WdfUsbPipeTypeBulk, kBulkPacket},
                                 {kIsoIn, WdfUsbPipeTypeIsochronous, kIsoPacket},
                                 {kIsoOut, WdfUsbPipeTypeIsochronous, kIsoPacket}};
    for (UCHAR i = 0; i < 4; ++i)
    {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WDFUSBPIPE found = WdfUsbInterfaceGetConfiguredPipe(usbInterface, i, &info);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(info.EndpointAddress, expected[i].address);
        EXPECT_EQ(info.PipeType, expected[i].type);
        EXPECT_EQ(WdfUsbTargetPipeGetType(found), expected[i].type);
        EXPECT_EQ(info.MaximumPacketSize, expected[i].packet);
        EXPECT_EQ(info.SettingIndex, 1);
        // The framework's pipe must carry the same handle the controller made for that endpoint.
        EXPECT_EQ(WdfUsbTargetPipeWdmGetPipeHandle(found),
                  controller().findPipe(expected[i].address));
        // Bit 7 of a USB endpoint address marks an in endpoint, so 0x80 set means in.
        EXPECT_EQ(WdfUsbTargetPipeIsInEndpoint(found), (expected[i].address & 0x80) != 0);
        // After a setting change, the pipes' targets come up already started.
        EXPECT_EQ(WdfIoTargetGetState(WdfUsbTargetPipeGetIoTarget(found)), WdfIoTargetStarted);
    }
    // Index 4 is past the last pipe and yields null.
    EXPECT_EQ(WdfUsbInterfaceGetConfiguredPipe(usbInterface, 4, nullptr), nullptr);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(DeviceTargetTest, ASettingOutOfRangeChangesNothing)
{
    // configure(1) leaves the interface on setting 1 with four pipes, as this test and the next
    // show. Setting 2 lies beyond the interface's two settings.
    configure(1);
    WDFUSBPIPE before = pipe(kBulkIn);
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, 2);
    EXPECT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
              STATUS_INVALID_PARAMETER);
    // The same pipe handle and still four pipes: the refused selection changed nothing.
    EXPECT_EQ(pipe(kBulkIn), before);
    EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 4);
}

TEST_F(DeviceTargetTest, AFailedSettingChangeKeepsTheDeviceOnItsSetting)
{
    configure(1);
    // The switch request on the default pipe is refused. The call fails with that status, and the
    // device, the setting index and the pipes all stay on setting 1.
    controller().injectFault(
        {eFault::eRefuseSubmit, 0, 0, 1, static_cast<int32_t>(STATUS_UNSUCCESSFUL)});
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, 0);
    EXPECT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(controller().alternateSetting(0), 1);
    EXPECT_EQ(WdfUsbInterfaceGetConfiguredSettingIndex(usbInterface), 1);
    EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 4);
    EXPECT_EQ(WdfUsbTargetPipeWdmGetPipeHandle(pipe(kBulkOut)), controller().findPipe(kBulkOut));
}

TEST_F(DeviceTargetTest, PipesOfAnEarlierSettingAreGone)
{
    configure(1);
    WDFUSBPIPE old = pipe(kBulkIn);
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, 0);
    // Setting 0 has no pipes, so the four pipes of setting 1 are deleted.
    ASSERT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
              STATUS_SUCCESS);
    EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 0);
    EXPECT_EQ(controller().alternateSetting(0), 0);
    EXPECT_FALSE(km::bugCheckSeen(km::WDF_VIOLATION));
    // Calling with the old handle raises WDF_VIOLATION; the returned type is ignored.
    WdfUsbTargetPipeGetType(old);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION)) << "a deleted pipe's handle is stale";
    // Clears the recorded bug check so it does not stay in the kernel's record after this test.
    km::clearBugChecks();
}

TEST_F(DeviceTargetTest, DeconfiguringCancelsTheReadsAndUnconfiguresTheDevice)
{
    configure(1);
    // A bulk in read that the device has nothing to satisfy, so it stays pending.
    WDFREQUEST read = request();
    WDFMEMORY buffer = memory(64);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(pipe(kBulkIn), read, buffer, nullptr),
              STATUS_SUCCESS);
    Completion completion;
    WdfRequestSetCompletionRoutine(read, recordCompletion, &completion);
    ASSERT_TRUE(WdfRequestSend(read, WdfUsbTargetPipeGetIoTarget(pipe(kBulkIn)), nullptr));
    clock().runMicroframes(16);
    EXPECT_EQ(completion.calls, 0) << "the device has nothing to send";

    // Deconfiguring works on a stopped device target too, as the framework sends it itself.
    WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(target), WdfIoTargetCancelSentIo);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
    // Deconfiguring cancels the pending read with STATUS_CANCELLED and USBD_STATUS_CANCELED, sets
    // configuration value 0, removes the interface's pipes and leaves nothing under way.
    EXPECT_EQ(WdfUsbTargetDeviceSelectConfig(target, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_SUCCESS);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_CANCELLED);
    EXPECT_EQ(completion.usbdStatus, USBD_STATUS_CANCELED);
    EXPECT_EQ(controller().configurationValue(), 0);
    EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 0);
    EXPECT_EQ(controller().requestsUnderWay(), 0u);
    WdfObjectDelete(read);
}

} // namespace
} // namespace usbbench
