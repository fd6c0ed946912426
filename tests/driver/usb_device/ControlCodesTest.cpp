// The four control codes of the USB device layer, sent through the port as a process sends
// them, with their size rules; and the file names it accepts.
#include "UsbDeviceBench.h"

#include <qorx4/ControlCodes.h>
#include <sim/DeviceDescriptors.h>

#include <algorithm>
#include <cstring>

namespace usbdevice
{
namespace
{

using QX::USB::eFault;
using QX::USB::tSetupPacket;

// Copies the raw bytes of a record into a vector; size must not exceed the record's real size.
std::vector<uint8_t> bytesOf(const void* record, size_t size)
{
    auto* p = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(p, p + size);
}

// Packs the four fields in the declaration order of tDescriptorRequest and returns its bytes as
// the control-code input.
std::vector<uint8_t> descriptorRequest(ULONG recipient, UCHAR type, UCHAR index, USHORT language)
{
    tDescriptorRequest request{recipient, type, index, language};
    return bytesOf(&request, sizeof(request));
}

// The header's length is set independently of data.size(), so a case can declare 8 bytes but send
// only 4. Request, value and index are fixed values that the tests later check arrive at the
// device unchanged.
std::vector<uint8_t> transferInput(bool in, ULONG type, ULONG recipient, USHORT length,
                                   const std::vector<uint8_t>& data = {})
{
    tControlTransferHeader header{};
    header.directionIn = in ? 1 : 0;
    header.requestType = type;
    header.recipient = recipient;
    header.request = 0x5A;
    header.value = 0x0102;
    header.index = 0x0304;
    header.length = length;
    // The input is the header immediately followed by the data, sized for both.
    std::vector<uint8_t> input(sizeof(header) + data.size());
    std::memcpy(input.data(), &header, sizeof(header));
    std::copy(data.begin(), data.end(), input.begin() + sizeof(header));
    return input;
}

class ControlCodesTest : public UsbDeviceBench
{
protected:
    // Every test in this fixture begins with a device that is plugged and started; a failure stops
    // the test.
    void SetUp() override { ASSERT_EQ(plugAndStart(), STATUS_SUCCESS); }
};

TEST_F(ControlCodesTest, TheDeviceDescriptorComesFromTheCopyWithoutATransfer)
{
    // The 18 bytes of the descriptor copy the driver already holds, taken before any transfer is
    // refused.
    const std::vector<uint8_t> descriptor = bytesOf(&device().getDeviceDescriptor(), 18);
    // Every transfer on the default pipe would now be refused.
    controller().injectFault(
        {eFault::eRefuseSubmit, 0, 0, 1000, static_cast<int32_t>(STATUS_UNSUCCESSFUL)});
    // Room sizes below, at and above 18. The expected length is min(room, 18): room 4 returns 4
    // bytes, and room 64 still returns only 18. The output is compared with exactly that many
    // leading bytes of the copy.
    for (size_t room : {0u, 4u, 17u, 18u, 64u})
    {
        std::vector<uint8_t> output(room, 0xCC);
        km::IoResult result =
            control(IOCTL_USB_GET_DESCRIPTOR,
                    descriptorRequest(0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0), output);
        EXPECT_EQ(result.status, STATUS_SUCCESS) << room;
        const size_t expected = std::min<size_t>(room, 18);
        EXPECT_EQ(result.information, expected) << room;
        EXPECT_EQ(output, std::vector<uint8_t>(descriptor.begin(), descriptor.begin() + expected))
            << room;
    }
    // The fault is still armed, so no transfer was submitted on the default pipe for any of the
    // five requests.
    EXPECT_EQ(controller().faultsArmed(), 1u);
}

TEST_F(ControlCodesTest, OtherDescriptorsAreReadFromTheDevice)
{
    // The serial-number string descriptor built from the model's descriptors, to compare with what
    // the driver reads from the device.
    const std::vector<uint8_t> serial =
        QX::SIM::buildStringDescriptor(model->descriptors(), QX::SIM::kStringSerialNumber);
    // The room is 100 bytes, but the output must equal the serial descriptor exactly, so only the
    // descriptor's own length comes back.
    std::vector<uint8_t> output(100, 0);
    km::IoResult result = control(
        IOCTL_USB_GET_DESCRIPTOR,
        descriptorRequest(0, USB_STRING_DESCRIPTOR_TYPE, QX::SIM::kStringSerialNumber, 0x0409),
        output);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(output, serial);

    const std::vector<uint8_t> configuration =
        QX::SIM::buildConfigurationDescriptor(model->descriptors());
    // With only 9 bytes of room, the configuration descriptor comes back cut to its first 9 bytes.
    output.assign(9, 0);
    result = control(IOCTL_USB_GET_DESCRIPTOR,
                     descriptorRequest(0, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0), output);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(output, std::vector<uint8_t>(configuration.begin(), configuration.begin() + 9));
}

TEST_F(ControlCodesTest, DescriptorRequestsCheckTheirInputAndRecipient)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> input;
        NTSTATUS status;
    };
    // Recipient 3 is refused even for the device descriptor, which would otherwise come from the
    // copy, so the recipient is checked first. Seven bytes are less than a whole request record.
    // String index 9 has no string on the device, and the read from the device fails.
    const Case cases[] = {
        {"recipient 3", descriptorRequest(3, USB_STRING_DESCRIPTOR_TYPE, 1, 0),
         STATUS_INVALID_PARAMETER},
        {"recipient 3 asking for the device descriptor",
         descriptorRequest(3, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0), STATUS_INVALID_PARAMETER},
        {"seven bytes of input", std::vector<uint8_t>(7, 0), STATUS_BUFFER_TOO_SMALL},
        {"a string the device does not have",
         descriptorRequest(0, USB_STRING_DESCRIPTOR_TYPE, 9, 0), STATUS_UNSUCCESSFUL},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> output(32, 0);
        EXPECT_EQ(control(IOCTL_USB_GET_DESCRIPTOR, c.input, output).status, c.status) << c.what;
    }
}

TEST_F(ControlCodesTest, ControlTransfersFollowTheHeaderWithTheirSizeRules)
{
    // seen collects every setup packet that reaches the device; received keeps the last
    // host-to-device data.
    std::vector<tSetupPacket> seen;
    std::vector<uint8_t> received;
    model->setControlHandler(
        [&](const tSetupPacket& setup, std::span<uint8_t> data) -> QX::USB::tControlResult
        {
            seen.push_back(setup);
            // Host-to-device data is kept and fully accepted. Device-to-host data is filled with
            // 1, 2, 3 and so on, and the whole length is returned.
            if (!setup.isIn())
            {
                received.assign(data.begin(), data.end());
                return {false, static_cast<uint32_t>(data.size())};
            }
            for (size_t i = 0; i < data.size(); ++i)
            {
                data[i] = static_cast<uint8_t>(i + 1);
            }
            return {false, static_cast<uint32_t>(data.size())};
        });
    const std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3, 2};

    struct Case
    {
        const char* what;
        std::vector<uint8_t> input;
        size_t outputLength;
        NTSTATUS status;
        size_t returned;
        bool reachesDevice;
    };
    // A declared length of 8 with only 4 bytes after the header is refused as a size mismatch
    // before the bus is touched. A host-to-device transfer returns its count only when there is
    // output room (0 gives 0, 8 gives 8). For device-to-host, the output must hold the declared
    // length (5 < 6 is too small). Input shorter than the header, the standard type 0 and
    // recipient 4 are all refused without reaching the device.
    const Case cases[] = {
        {"host to device, 8 bytes short by 4", transferInput(false, 2, 0, 8, {1, 2, 3, 4}), 0,
         STATUS_INVALID_BUFFER_SIZE, 0, false},
        {"host to device, whole", transferInput(false, 2, 1, 8, payload), 0, STATUS_SUCCESS, 0,
         true},
        {"host to device, with room for the count", transferInput(false, 1, 2, 8, payload), 8,
         STATUS_SUCCESS, 8, true},
        {"device to host", transferInput(true, 2, 0, 6), 6, STATUS_SUCCESS, 6, true},
        {"device to host, output too small", transferInput(true, 2, 0, 6), 5,
         STATUS_BUFFER_TOO_SMALL, 0, false},
        {"header too short", std::vector<uint8_t>(15, 0), 8, STATUS_BUFFER_TOO_SMALL, 0, false},
        {"standard type", transferInput(true, 0, 0, 2), 2, STATUS_INVALID_PARAMETER, 0, false},
        {"recipient 4", transferInput(true, 2, 4, 2), 2, STATUS_INVALID_PARAMETER, 0, false},
    };
    for (const Case& c : cases)
    {
        seen.clear();
        received.clear();
        std::vector<uint8_t> output(c.outputLength, 0);
        km::IoResult result = control(IOCTL_USB_CONTROL_TRANSFER, c.input, output);
        EXPECT_EQ(result.status, c.status) << c.what;
        // The returned count is checked only for cases that should succeed.
        if (NT_SUCCESS(c.status))
        {
            EXPECT_EQ(result.information, c.returned) << c.what;
        }
        // A case that reaches the device produces exactly one setup packet; a refused case
        // produces none.
        EXPECT_EQ(seen.size(), c.reachesDevice ? 1u : 0u) << c.what;
        if (!seen.empty())
        {
            EXPECT_EQ(seen[0].request, 0x5A) << c.what;
            EXPECT_EQ(seen[0].value, 0x0102) << c.what;
            EXPECT_EQ(seen[0].index, 0x0304) << c.what;
        }
    }
    // The host-to-device data is what followed the header; device-to-host data comes back.
    seen.clear();
    // An empty output is enough for a host-to-device transfer that needs no count returned.
    std::vector<uint8_t> none;
    ASSERT_EQ(
        control(IOCTL_USB_CONTROL_TRANSFER, transferInput(false, 2, 0, 8, payload), none).status,
        STATUS_SUCCESS);
    EXPECT_EQ(received, payload);
    std::vector<uint8_t> output(4, 0);
    // Class type 1, recipient 3, device-to-host, 4 bytes: the handler writes 1, 2, 3, 4 back.
    ASSERT_EQ(control(IOCTL_USB_CONTROL_TRANSFER, transferInput(true, 1, 3, 4), output).status,
              STATUS_SUCCESS);
    EXPECT_EQ(output, (std::vector<uint8_t>{1, 2, 3, 4}));
    // The request type is direction | type << 5 | recipient: 0x80 | 0x20 | 3 = 0xA3.
    EXPECT_EQ(seen.back().requestType, 0x80 | 1 << 5 | 3);
    // None of these requests, accepted or refused, caused a bug check.
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(ControlCodesTest, ATransferWhoseUrbFailedFailsWithNothingReturned)
{
    // Counts calls to the control handler. The two descriptor cases expect 0, because the model
    // answers descriptor requests without calling the handler.
    size_t requests = 0;
    model->setControlHandler(
        [&](const tSetupPacket&, std::span<uint8_t> data) -> QX::USB::tControlResult
        {
            ++requests;
            std::fill(data.begin(), data.end(), uint8_t{0x5A});
            return {false, static_cast<uint32_t>(data.size())};
        });
    const std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3, 2};

    struct Case
    {
        const char* what;
        ULONG code;
        std::vector<uint8_t> input;
        size_t outputLength;
        size_t vendorRequests;
    };
    const Case cases[] = {
        {"vendor request, device to host", IOCTL_USB_CONTROL_TRANSFER, transferInput(true, 2, 0, 6),
         6, 1},
        {"class request, host to device", IOCTL_USB_CONTROL_TRANSFER,
         transferInput(false, 1, 1, 8, payload), 8, 1},
        {"string descriptor", IOCTL_USB_GET_DESCRIPTOR,
         descriptorRequest(0, USB_STRING_DESCRIPTOR_TYPE, QX::SIM::kStringSerialNumber, 0x0409), 64,
         0},
        {"configuration descriptor", IOCTL_USB_GET_DESCRIPTOR,
         descriptorRequest(0, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0), 9, 0},
    };
    for (const Case& c : cases)
    {
        // The count is reset per case, and a single-use URB-status fault is armed on the default
        // pipe.
        requests = 0;
        // The transfer takes place on the bus, but its URB ends with a failure while the I/O
        // status stays success.
        controller().injectFault({eFault::eUrbStatus, 0, 0, 1, 0, USBD_STATUS_CRC});
        std::vector<uint8_t> output(c.outputLength, 0);
        km::IoResult result = control(c.code, c.input, output);
        // No fault left armed means this request's transfer used up the fault.
        EXPECT_EQ(controller().faultsArmed(), 0u) << c.what;
        EXPECT_EQ(requests, c.vendorRequests) << c.what;
        // Although the I/O status stays success, the failed URB makes the control code fail and
        // return no bytes.
        EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL) << c.what;
        EXPECT_EQ(result.information, 0u) << c.what;
        // Clears any fault left over so the retry below runs on a sound bus.
        controller().clearFaults();
        // The same request without the fault succeeds.
        output.assign(c.outputLength, 0);
        EXPECT_EQ(control(c.code, c.input, output).status, STATUS_SUCCESS) << c.what;
    }
}

TEST_F(ControlCodesTest, TheDriverVersionAndDeviceValueNeedTheirWholeRecord)
{
    struct Case
    {
        ULONG code;
        size_t room;
        NTSTATUS status;
        std::vector<uint8_t> reply;
    };
    // The driver version needs a 12-byte record: 11 is too small, and 40 returns the same 12
    // bytes. The device value needs 4 bytes in the same way. A larger room returns only the
    // record, because the output is compared with the record alone.
    const Case cases[] = {
        {IOCTL_USB_GET_DRIVER_VERSION, 11, STATUS_BUFFER_TOO_SMALL, {}},
        {IOCTL_USB_GET_DRIVER_VERSION, 12, STATUS_SUCCESS, {2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {IOCTL_USB_GET_DRIVER_VERSION, 40, STATUS_SUCCESS, {2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {IOCTL_USB_GET_DEVICE_VALUE, 3, STATUS_BUFFER_TOO_SMALL, {}},
        {IOCTL_USB_GET_DEVICE_VALUE, 4, STATUS_SUCCESS, {0, 0, 0, 0}},
        {IOCTL_USB_GET_DEVICE_VALUE, 8, STATUS_SUCCESS, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The output is pre-filled with 0xCC so any byte left unwritten inside the expected reply
        // would stand out.
        std::vector<uint8_t> output(c.room, 0xCC);
        // Neither code takes input.
        km::IoResult result = control(c.code, {}, output);
        EXPECT_EQ(result.status, c.status) << std::hex << c.code << std::dec << " " << c.room;
        if (NT_SUCCESS(c.status))
        {
            EXPECT_EQ(output, c.reply) << c.room;
        }
    }
}

TEST_F(ControlCodesTest, OtherCodesPassToTheLayerBelow)
{
    std::vector<uint8_t> output(16, 0);
    // Codes this layer does not handle, whether a known message code or an unassigned code built
    // with CTL_CODE, go below, where they are refused as invalid device requests.
    EXPECT_EQ(control(IOCTL_USB_SEND_MESSAGE, {1, 0}, output).status,
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(control(CTL_CODE(0x8089, 0xAFF, METHOD_BUFFERED, FILE_ANY_ACCESS), {}, output).status,
              STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(ControlCodesTest, OnlyTheInterfaceItselfOpens)
{
    // The path of the first registered instance of the test interface.
    const std::u16string path = km::deviceInterfacePaths(TEST_INTERFACE).front();
    std::shared_ptr<km::DeviceFile> file;
    // A path with anything after the interface name is refused, and the plain path opens.
    EXPECT_EQ(process.openDevice(path + u"\\extra", file), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(process.openDevice(path, file), STATUS_SUCCESS);
    // Closes the file the successful open returned.
    file->close();
}

} // namespace
} // namespace usbdevice
