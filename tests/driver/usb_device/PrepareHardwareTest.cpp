// Binding the USB device at hardware preparation and letting it go at release: descriptor
// copies, the serial number rules, the configuration copy, and the failures with their messages.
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

// No setup of its own: each test plugs and starts the device with the settings it needs.
class PrepareHardwareTest : public UsbDeviceBench
{
};

TEST_F(PrepareHardwareTest, TheDeviceAndConfigurationDescriptorsAreCopied)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    const std::vector<uint8_t> expected = QX::SIM::buildDeviceDescriptor(model->descriptors());
    // The model's device descriptor has exactly the size of USB_DEVICE_DESCRIPTOR, so the memcmp
    // covers the whole copy.
    ASSERT_EQ(expected.size(), sizeof(USB_DEVICE_DESCRIPTOR));
    EXPECT_EQ(std::memcmp(&device().getDeviceDescriptor(), expected.data(), expected.size()), 0);
    EXPECT_EQ(device().getDeviceDescriptor().idProduct, model->descriptors().productId);

    const std::vector<uint8_t> configuration =
        QX::SIM::buildConfigurationDescriptor(model->descriptors());
    ASSERT_EQ(device().getConfigurationLength(), configuration.size());
    // WdfMemoryGetBuffer reports the size of the copy, which must equal the built configuration
    // descriptor.
    size_t size = 0;
    auto* copy = static_cast<const uint8_t*>(
        WdfMemoryGetBuffer(device().getConfigurationDescriptorMemory(), &size));
    ASSERT_EQ(size, configuration.size());
    EXPECT_TRUE(std::equal(configuration.begin(), configuration.end(), copy));
    EXPECT_EQ(std::u16string(device().getSerialNumber()), model->descriptors().serialNumber);
    // A successful preparation writes nothing to the debug log.
    EXPECT_TRUE(km::debugText().empty()) << km::debugText();
}

TEST_F(PrepareHardwareTest, ASerialNumberIsKeptOnlyBelowThirtyTwoCharacters)
{
    struct Case
    {
        std::u16string serial;
        bool kept;
    };
    // Serial numbers of lengths 1 and 31 are kept. Lengths 32 and 45 are dropped and read as
    // empty. The empty serial reads as empty either way.
    const Case cases[] = {
        {u"", false},
        {u"7", true},
        {std::u16string(31, u'A'), true},
        {std::u16string(32, u'B'), false},
        {std::u16string(45, u'C'), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.serial.size());
        ASSERT_EQ(plugAndStart(withSerialNumber(c.serial)), STATUS_SUCCESS);
        const std::u16string serial(device().getSerialNumber());
        EXPECT_EQ(serial, c.kept ? c.serial : std::u16string());
        // The last character of the serial buffer is zero in every case, kept or not.
        EXPECT_EQ(device().getSerialNumber()[USBDevice::SERIAL_NUMBER_CHARS - 1], 0);
        // The node and driver are reset so the next case plugs a new device from scratch.
        node.reset();
        driver.reset();
    }
}

TEST_F(PrepareHardwareTest, ASerialNumberThatCannotBeReadStaysEmpty)
{
    // The fourth transfer of the default pipe reads the serial number's length, the fifth the
    // string; either failing leaves the device without a serial number and still prepared.
    for (uint32_t skip : {3u, 4u})
    {
        SCOPED_TRACE(skip);
        plug();
        controller().injectFault({eFault::eCompletionStatus, 0, skip, 1,
                                  static_cast<int32_t>(STATUS_UNSUCCESSFUL),
                                  USBD_STATUS_STALL_PID});
        ASSERT_EQ(start(), STATUS_SUCCESS);
        EXPECT_EQ(device().getSerialNumber()[0], 0);
        EXPECT_EQ(controller().faultsArmed(), 0u) << "the fault met the transfer it aimed at";
        node.reset();
        driver.reset();
    }
}

TEST_F(PrepareHardwareTest, FailuresAreReportedAndReturned)
{
    struct Case
    {
        const char* what;
        std::function<void(QX::USB::HostController&)> arrange;
        NTSTATUS status;
        std::string message;
    };
    // A failed device-descriptor read and an unplugged device each make the target creation fail
    // with their status. A pool allocation failure logs the inner message and then the outer one,
    // and returns the same status.
    const Case cases[] = {
        {"the device descriptor cannot be read",
         [](QX::USB::HostController& bus)
         {
             bus.injectFault({eFault::eCompletionStatus, 0, 0, 1,
                              static_cast<int32_t>(STATUS_DEVICE_DATA_ERROR), USBD_STATUS_CRC});
         },
         STATUS_DEVICE_DATA_ERROR,
         "USBDevice::prepareHardware: WdfUsbTargetDeviceCreate() failed with status C000009C "
         "(DEVICE_DATA_ERROR)!\n"},
        {"the device is gone", [](QX::USB::HostController& bus) { bus.unplug(); },
         STATUS_DEVICE_NOT_CONNECTED,
         "USBDevice::prepareHardware: WdfUsbTargetDeviceCreate() failed with status C000009D "
         "(DEVICE_NOT_CONNECTED)!\n"},
        {"no memory for the configuration copy",
         [](QX::USB::HostController&) { km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1); },
         STATUS_INSUFFICIENT_RESOURCES,
         "USBDevice::getConfigurationDescriptor: MemoryCreate() failed with status C000009A "
         "(INSUFFICIENT_RESOURCES)!\nUSBDevice::prepareHardware: getConfigurationDescriptor() "
         "failed with status C000009A (INSUFFICIENT_RESOURCES)!\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestUSBDevice::setup.configure = false;
        plug();
        // The log is cleared after plugging, so only messages written during the start are
        // compared.
        km::clearDebugLog();
        c.arrange(controller());
        EXPECT_EQ(start(), c.status);
        // Pool failures are cleared right after the start, so later allocations in the case
        // succeed.
        km::clearPoolFailures();
        EXPECT_EQ(km::debugText(), c.message);
        EXPECT_EQ(node->state(), km::DeviceState::Failed);
        EXPECT_EQ(TestUSBDevice::current, nullptr) << "the object went with the failed start";
        node.reset();
        driver.reset();
    }
}

TEST_F(PrepareHardwareTest, ReleaseStopsTheTargetAndDeconfiguresTheDevice)
{
    ASSERT_EQ(plugAndStart(), STATUS_SUCCESS);
    // After the start, configuration 1 is selected and interface 0 uses alternate setting 1.
    EXPECT_EQ(controller().configurationValue(), 1);
    EXPECT_EQ(controller().alternateSetting(0), 1);
    // Stopping deconfigures the device (configuration 0) and leaves no request under way.
    ASSERT_EQ(node->stop(), STATUS_SUCCESS);
    EXPECT_EQ(controller().configurationValue(), 0);
    EXPECT_EQ(controller().requestsUnderWay(), 0u);
    // The device object may be gone after the stop; its fields are checked only if it is still
    // there.
    if (TestUSBDevice::current != nullptr)
    {
        EXPECT_EQ(device().getUSBTargetDevice(), nullptr);
        EXPECT_EQ(device().getConfigurationLength(), 0);
    }
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

} // namespace
} // namespace usbdevice
