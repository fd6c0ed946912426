/*
 * Builds a test USB device on USBDevice, a driver that creates it, and a gtest fixture that loads
 * that driver against a simulated audio interface. The driver constructs the device itself, so the
 * fixture reaches it through the static current pointer and sets the static setup before plug and
 * start. prepareHardware selects the configuration and alternate setting, finds the two bulk
 * message pipes and prepares controlIn as a continuous reader. D0 entry starts that reader and D0
 * exit stops it. Every completed read is appended to reads. The fixture's control opens and closes
 * a new handle on each call.
 */
#include "UsbDeviceBench.h"

#include "TestDriverEntry.h"

#include "Diagnostics.h"

#include <km/DebugLog.h>
#include <km/PoolAudit.h>

#include <cstring>

namespace usbdevice
{

// Set by every constructor, so it points at the most recently built device; the fixture's device()
// dereferences it without a null check.
TestUSBDevice* TestUSBDevice::current = nullptr;
// Static so a test can change it before plug, since the driver constructs the device itself; the
// fixture constructor resets it.
tSetup TestUSBDevice::setup;

TestUSBDevice::TestUSBDevice()
{
    current = this;
}

TestUSBDevice::~TestUSBDevice()
{
    // Only the registered instance clears the pointer, so destroying an older instance leaves a
    // newer one reachable.
    if (current == this)
    {
        current = nullptr;
    }
}

NTSTATUS TestUSBDevice::prepareHardware(WDFCMRESLIST raw, WDFCMRESLIST translated)
{
    NTSTATUS status = USBDevice::prepareHardware(raw, translated);
    // With configure off, the base status is returned as is and controlIn stays null, so
    // deviceD0Entry and deviceD0Exit do nothing.
    if (!NT_SUCCESS(status) || !setup.configure)
    {
        return status;
    }
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    status =
        WdfUsbTargetDeviceSelectConfig(getUSBTargetDevice(), WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    usbInterface = params.Types.SingleInterface.ConfiguredUsbInterface;
    status = selectAlternateSetting(usbInterface, QX::SIM::kStreamingAlternateSetting);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    controlIn = findPipe(usbInterface, QX::SIM::kEndpointMessagesIn, ePipeTypeBulk);
    controlOut = findPipe(usbInterface, QX::SIM::kEndpointMessagesOut, ePipeTypeBulk);
    // Both bulk pipes are required; a missing one fails prepare-hardware with
    // STATUS_INVALID_PARAMETER.
    if (controlIn == nullptr || controlOut == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The reader is only prepared here; deviceD0Entry starts it.
    return preparePipeAsContinuousReader(controlIn);
}

NTSTATUS TestUSBDevice::releaseHardware(WDFCMRESLIST translated)
{
    // Cleared so deviceD0Entry and deviceD0Exit, which test controlIn, skip the pipe after
    // release.
    controlIn = nullptr;
    controlOut = nullptr;
    usbInterface = nullptr;
    return USBDevice::releaseHardware(translated);
}

NTSTATUS TestUSBDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    if (controlIn != nullptr && setup.startReader)
    {
        return startPipe(controlIn);
    }
    return STATUS_SUCCESS;
}

NTSTATUS TestUSBDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    if (controlIn != nullptr)
    {
        stopPipe(controlIn);
    }
    return STATUS_SUCCESS;
}

void TestUSBDevice::onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                           ULONGLONG time)
{
    size_t size = 0;
    // Copies min(length, size) bytes so the record never reads past the buffer; for example,
    // length 64 in a 512-byte buffer keeps 64 bytes.
    auto* data = static_cast<uint8_t*>(WdfMemoryGetBuffer(memory, &size));
    // Captures when this callback ran, alongside the time the reader passed in.
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(nullptr);
    reads.push_back({pipe, std::vector<uint8_t>(data, data + std::min(length, size)), time,
                     static_cast<ULONGLONG>(counter.QuadPart), KeGetCurrentIrql()});
}

NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<TestDriver>(driverObject, registryPath);
}

UsbDeviceBench::UsbDeviceBench()
{
    // The statics outlive a test, so each test starts from the default setup.
    TestUSBDevice::setup = tSetup{};
    g_nDebugLevel = 1;
    km::clearDebugLog();
}

UsbDeviceBench::~UsbDeviceBench()
{
    // The members go in reverse order: the process (its handles), the node, the driver, the bus.
    km::clearPoolFailures();
    g_nDebugLevel = 0;
}

void UsbDeviceBench::plug(QX::SIM::AudioInterface::tSettings settings)
{
    // Order matters: the model is plugged into the bus controller before the driver loads and the
    // node, with the bus as its resource, is added. A failed ASSERT returns from plug early.
    model = std::make_shared<QX::SIM::AudioInterface>(std::move(settings));
    bus = std::make_shared<km::UsbBus>(kFirstFrame);
    ASSERT_TRUE(bus->controller().plugIn(model));
    driver = std::make_unique<km::LoadedDriver>(testDriverEntry, u"qorx4usb");
    ASSERT_EQ(driver->status(), STATUS_SUCCESS);
    node = std::make_unique<km::DeviceNode>(*driver, u"USB\\VID_2F1A&PID_1100");
    node->setResource(bus);
    ASSERT_EQ(node->add(), STATUS_SUCCESS);
}

NTSTATUS UsbDeviceBench::start()
{
    return node->start();
}

std::shared_ptr<km::DeviceFile> UsbDeviceBench::open()
{
    // Exactly one published interface is expected; with none, the returned pointer is null.
    std::vector<std::u16string> paths = km::deviceInterfacePaths(TEST_INTERFACE);
    std::shared_ptr<km::DeviceFile> file;
    EXPECT_EQ(paths.size(), 1u);
    if (!paths.empty())
    {
        EXPECT_EQ(process.openDevice(paths.front(), file), STATUS_SUCCESS);
    }
    return file;
}

km::IoResult UsbDeviceBench::control(ULONG code, const std::vector<uint8_t>& input,
                                     std::vector<uint8_t>& output)
{
    std::shared_ptr<km::DeviceFile> file = open();
    if (!file)
    {
        // Without a handle, an empty IoResult is returned.
        return {};
    }
    km::IoResult result = file->deviceIoControl(
        code, input.empty() ? nullptr : input.data(), static_cast<ULONG>(input.size()),
        output.empty() ? nullptr : output.data(), static_cast<ULONG>(output.size()));
    file->close();
    // Output shrinks only on success and when the reported size fits; for example, a 12-byte
    // buffer with information 4 ends up 4 bytes long, and on failure it keeps its size.
    if (NT_SUCCESS(result.status) && result.information <= output.size())
    {
        output.resize(result.information);
    }
    return result;
}

QX::SIM::AudioInterface::tSettings withSerialNumber(const std::u16string& serial)
{
    QX::SIM::AudioInterface::tSettings settings;
    settings.descriptors.serialNumber = serial;
    return settings;
}

} // namespace usbdevice
