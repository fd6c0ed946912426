// The firmware-upload hook at D0 entry, with a device that offers an image (the shipped device
// has none): the device model plays the RAM loader and records what reaches its RAM and its
// CPU control register.
#include "VembaMachine.h"

#include "TestDriverEntry.h"

#include "Driver.h"
#include "vemba/MessageIds.h"

#include <qorx4/USBAudioFormat.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace vemba_test
{
namespace
{

// The image the next device offers.
Vemba::tFirmwareImage g_image{};
// Owns the bytes that g_image points into, so it must stay alive and unchanged for as long as a
// device may read the image; offer rebuilds this vector first and only then takes its data
// pointer.
Bytes g_imageBytes;

// Hands out the global image, so every device created after offer sees the image offered last.
class FirmwareTestDevice : public Vemba::USBDevice
{
public:
    const Vemba::tFirmwareImage* getFirmwareImage() override { return &g_image; }
};

class FirmwareTestDriver : public Driver
{
public:
    Device* createDevice() override
    {
        // Configured with the default allowed command mask and a 44100 Hz FORMAT_VEMBA2 stream
        // format before the driver sees it.
        auto* device = new FirmwareTestDevice();
        device->setAllowedCommandMask(Vemba::DEFAULT_ALLOWED_COMMAND_MASK);
        device->setStreamFormat({44100, USBAudioFormat::FORMAT_VEMBA2, 0, 4});
        return device;
    }
};

// Passed to VembaMachine so that plugging in loads FirmwareTestDriver and, through it, a device
// that offers g_image.
NTSTATUS firmwareDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<FirmwareTestDriver>(driverObject, registryPath);
}

// The loader in the device: vendor request 0xA0 writes RAM at its value; 0xE600 is the CPU
// control register.
struct Loader
{
    // Guards the fields below; the test body takes the same lock before reading them.
    std::mutex lock;
    std::map<uint16_t, UCHAR> ram;
    std::vector<UCHAR> cpuControl;
    size_t writes = 0;
    size_t longestWrite = 0;

    // Requests that are not vendor-type OUT requests 0xA0 get {true, 0} and are not recorded; each
    // taken write returns {false, length} and is counted, with only its first byte kept when it
    // goes to 0xE600.
    QX::USB::tControlResult handle(const QX::USB::tSetupPacket& setup, std::span<uint8_t> data)
    {
        if (setup.type() != 2 || setup.request != 0xA0 || setup.isIn())
        {
            return {true, 0};
        }
        std::lock_guard guard(lock);
        ++writes;
        // Kept so the test can bound the size of each write, which forces long records to be
        // split.
        longestWrite = std::max<size_t>(longestWrite, setup.length);
        if (setup.value == 0xE600)
        {
            cpuControl.push_back(data[0]);
        }
        else
        {
            for (size_t i = 0; i < setup.length; ++i)
            {
                // The address is cut to 16 bits, so a write reaching past 0xFFFF wraps to 0; a
                // 16-byte write at 0x1000 fills 0x1000 to 0x100F.
                ram[static_cast<uint16_t>(setup.value + i)] = data[i];
            }
        }
        return {false, setup.length};
    }
};

struct tRecord
{
    uint16_t address;
    Bytes data;
};

// Eight copies of the same 4 bytes, 32 bytes in all; the test expects the driver to put the serial
// number in their place.
const Bytes SERIAL_MARKER = []
{
    Bytes marker;
    for (int i = 0; i < 8; ++i)
    {
        marker.insert(marker.end(), {'Q', 'X', 'S', 'N'});
    }
    return marker;
}();

// An image: 8 bytes of head, the records (big-endian length, address high byte first, data),
// 13 bytes of tail.
Bytes buildImage(const std::vector<tRecord>& records)
{
    Bytes image = {'K', 'A', '2', 'F', 'W', 0, 0, 1};
    for (const tRecord& record : records)
    {
        // A record {0x1000, 36 bytes} is encoded as 00 24 10 00 followed by its 36 data bytes.
        image.push_back(static_cast<UCHAR>(record.data.size() >> 8));
        image.push_back(static_cast<UCHAR>(record.data.size()));
        image.push_back(static_cast<UCHAR>(record.address >> 8));
        image.push_back(static_cast<UCHAR>(record.address));
        image.insert(image.end(), record.data.begin(), record.data.end());
    }
    // The 13-byte tail is all 0xEE.
    image.insert(image.end(), 13, 0xEE);
    return image;
}

// counting(4, 0x40) gives 40 41 42 43; values wrap after 0xFF.
Bytes counting(size_t length, UCHAR start)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
    {
        bytes[i] = static_cast<UCHAR>(start + i);
    }
    return bytes;
}

class FirmwareUploadTest : public ::testing::Test
{
protected:
    void offer(uint16_t vendor, uint16_t product, uint16_t version,
               const std::vector<tRecord>& records)
    {
        // Must come before g_image is set, since replacing the vector frees the buffer an earlier
        // pointer would still refer to.
        g_imageBytes = buildImage(records);
        g_image = {vendor, product, version, g_imageBytes.data(),
                   static_cast<ULONG>(g_imageBytes.size())};
    }
    void plugIn(NTSTATUS expected)
    {
        // A fresh machine each time, built on firmwareDriverEntry; the control handler is
        // installed before plugIn so that writes made during D0 entry already reach the loader.
        machine = std::make_unique<VembaMachine>(QX::SIM::AudioInterface::tSettings{},
                                                 firmwareDriverEntry);
        machine->device->setControlHandler(
            [this](const QX::USB::tSetupPacket& setup, std::span<uint8_t> data)
            { return loader.handle(setup, data); });
        // ASSERT_EQ in a helper only leaves the helper, so a mismatch is reported but the test
        // body continues.
        ASSERT_EQ(machine->plugIn(), expected);
    }
    NTSTATUS driverVersionRequest()
    {
        File file = machine->open();
        // Opens a handle and asks for the driver version with a 12-byte output; its status shows
        // whether the driver still serves requests after plug-in.
        return machine->control(file, IOCTL_USB_GET_DRIVER_VERSION, {}, 12).status;
    }

    // Declared before machine, so machine, whose control handler captures this, is destroyed
    // first.
    Loader loader;
    std::unique_ptr<VembaMachine> machine;
};

TEST_F(FirmwareUploadTest, ANewerImageIsWrittenWithTheSerialNumberAndTheDeviceRestarted)
{
    const QX::SIM::tDescriptorLayout layout = QX::SIM::tDescriptorLayout::standard();
    Bytes withMarker = counting(4, 0x40);
    withMarker.insert(withMarker.end(), SERIAL_MARKER.begin(), SERIAL_MARKER.end());
    const std::vector<tRecord> records = {
        {0x0100, counting(40, 1)}, {0x1000, withMarker}, {0x2000, counting(5, 0x80)}};
    // The offered version is one above the device's bcdDevice, so the image counts as newer.
    offer(layout.vendorId, layout.productId, layout.bcdDevice + 1, records);
    plugIn(STATUS_SUCCESS);

    std::lock_guard guard(loader.lock);
    // Held in reset, loaded, then reset and run.
    EXPECT_EQ(loader.cpuControl, (Bytes{1, 1, 0}));
    // The 40-byte record therefore goes out in at least three writes.
    EXPECT_LE(loader.longestWrite, 16u);
    // What the RAM holds: every record, the marker replaced by the UTF-16 serial number.
    Bytes serial(32, 0);
    // The serial number as UTF-16 with the low byte first, at most 16 code units, zero-padded to
    // the marker's 32 bytes.
    for (size_t i = 0; i < layout.serialNumber.size() && i < 16; ++i)
    {
        serial[2 * i] = static_cast<UCHAR>(layout.serialNumber[i]);
        serial[2 * i + 1] = static_cast<UCHAR>(layout.serialNumber[i] >> 8);
    }
    std::map<uint16_t, UCHAR> expected;
    Bytes second = counting(4, 0x40);
    second.insert(second.end(), serial.begin(), serial.end());
    for (const tRecord& record : {tRecord{0x0100, records[0].data}, tRecord{0x1000, second},
                                  tRecord{0x2000, records[2].data}})
    {
        for (size_t i = 0; i < record.data.size(); ++i)
        {
            expected[static_cast<uint16_t>(record.address + i)] = record.data[i];
        }
    }
    // Comparing the whole map also proves that nothing outside the three records was written.
    EXPECT_EQ(loader.ram, expected);
    // The driver's own image is left as it was.
    EXPECT_EQ(g_imageBytes, buildImage(records));
}

TEST_F(FirmwareUploadTest, AfterAnUploadEveryControlRequestIsRefused)
{
    const QX::SIM::tDescriptorLayout layout = QX::SIM::tDescriptorLayout::standard();
    offer(layout.vendorId, layout.productId, layout.bcdDevice + 1, {{0x0000, counting(3, 9)}});
    plugIn(STATUS_SUCCESS);
    // Plugging in still succeeds, but every request afterwards gets STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(driverVersionRequest(), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(FirmwareUploadTest, ADeviceWithCurrentFirmwareGetsNothing)
{
    const QX::SIM::tDescriptorLayout layout = QX::SIM::tDescriptorLayout::standard();
    // An image of the same version as the device is not loaded, and the driver serves requests
    // normally.
    offer(layout.vendorId, layout.productId, layout.bcdDevice, {{0x0000, counting(3, 9)}});
    plugIn(STATUS_SUCCESS);
    EXPECT_EQ(loader.writes, 0u);
    EXPECT_EQ(driverVersionRequest(), STATUS_SUCCESS);
}

TEST_F(FirmwareUploadTest, AnImageForAnotherDeviceFailsD0Entry)
{
    const QX::SIM::tDescriptorLayout layout = QX::SIM::tDescriptorLayout::standard();
    // A product id that differs by one fails plug-in before a single byte is written.
    offer(layout.vendorId, layout.productId + 1, layout.bcdDevice + 1, {{0, counting(3, 9)}});
    plugIn(STATUS_INVALID_PARAMETER);
    EXPECT_EQ(loader.writes, 0u);
}

} // namespace
} // namespace vemba_test
