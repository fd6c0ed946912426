#pragma once
// A device model, a driver that only creates its framework device, and a fixture that plugs the
// device into a bus on the virtual clock, attaches the bus to a device node and adds the node, so
// that tests call the framework's USB targets as the driver would.

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/UsbBus.h>
#include <km/Wdf.h>
#include <km/nt/Mdl.h>
#include <km/wdf/Usb.h>
#include <usb/Descriptors.h>
#include <usb/DeviceModel.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbbench
{

constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x01;
constexpr uint8_t kIsoIn = 0x82;
constexpr uint8_t kIsoOut = 0x06;
constexpr uint16_t kBulkPacket = 512;
constexpr uint16_t kIsoPacket = 256;

// One configuration, interface 0: setting 0 without endpoints, setting 1 with a bulk pair and an
// isochronous pair. Strings 1-3; every call may come from any thread.
class TestDevice : public QX::USB::DeviceModel
{
public:
    struct IsoPacket
    {
        uint8_t endpoint;
        uint64_t microframe;
        std::vector<uint8_t> data;
    };

    TestDevice();

    void queueMessage(std::vector<uint8_t> message);
    size_t messagesWaiting() const;
    std::vector<std::vector<uint8_t>> messagesOut() const;
    std::vector<QX::USB::tSetupPacket> controlRequests() const;
    std::vector<uint8_t> lastControlData() const;
    std::vector<IsoPacket> isoPackets() const;
    std::vector<uint8_t> endpointResets() const;
    void setVendorReply(std::vector<uint8_t> reply);
    void setStallVendor(bool stall);
    void setIsoInBytes(uint32_t bytes);

    std::vector<uint8_t> deviceDescriptor;
    std::vector<uint8_t> configuration;
    std::map<uint8_t, std::u16string> strings;

    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index,
                                    uint16_t languageId) const override;
    QX::USB::tControlResult controlRequest(const QX::USB::tSetupPacket& setup,
                                           std::span<uint8_t> data) override;
    void endpointReset(uint8_t endpointAddress) override;
    bool bulkOut(uint8_t endpointAddress, std::span<const uint8_t> message) override;
    std::optional<uint32_t> bulkIn(uint8_t endpointAddress, std::span<uint8_t> buffer) override;
    void startMicroframe(uint64_t microframe) override {}
    uint32_t isoIn(uint8_t endpointAddress, uint64_t microframe,
                   std::span<uint8_t> buffer) override;
    void isoOut(uint8_t endpointAddress, uint64_t microframe,
                std::span<const uint8_t> data) override;

private:
    mutable std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_in;
    std::vector<std::vector<uint8_t>> m_out;
    std::vector<QX::USB::tSetupPacket> m_controls;
    std::vector<uint8_t> m_controlData;
    std::vector<uint8_t> m_vendorReply;
    bool m_stallVendor = false;
    std::vector<IsoPacket> m_iso;
    std::vector<uint8_t> m_resets;
    uint32_t m_isoInBytes = 96;
};

// The framework device the bench driver created for the last node added.
WDFDEVICE frameworkDevice();
NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// What a completion routine saw.
struct Completion
{
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    WDF_REQUEST_TYPE type = WdfRequestTypeNoFormat;
    WDF_USB_REQUEST_TYPE usbType = WdfUsbRequestTypeInvalid;
    USBD_STATUS usbdStatus = USBD_STATUS_PENDING;
    size_t length = 0;
    KIRQL level = HIGH_LEVEL;
};
EVT_WDF_REQUEST_COMPLETION_ROUTINE recordCompletion; // context: a Completion

class UsbBench : public ::testing::Test
{
protected:
    static constexpr uint32_t kFirstFrame = 0x7F0;

    UsbBench();
    ~UsbBench() override;

    km::VirtualScheduler& clock() { return kernel.clock(); }
    QX::USB::HostController& controller() { return bus->controller(); }

    WDFUSBDEVICE createTarget();
    // Selects the configuration and the setting; the interface.
    WDFUSBINTERFACE configure(UCHAR setting = 1);
    // The configured pipe of the endpoint (null when there is none).
    WDFUSBPIPE pipe(UCHAR endpointAddress);
    WDFMEMORY memory(size_t size, const std::vector<uint8_t>& content = {});
    WDFREQUEST request(WDFIOTARGET target = nullptr);

    km::VirtualKernel kernel;
    std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
    std::shared_ptr<km::UsbBus> bus;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    WDFUSBDEVICE target = nullptr;
    WDFUSBINTERFACE usbInterface = nullptr;
};

} // namespace usbbench
