/*
 * Simulates a USB device and sets up the driver stack that the transfer tests run against.
 * TestDevice answers descriptor, control, bulk and isochronous traffic from fixed descriptors and
 * from a queue of inbound messages. It records everything it receives under one mutex, because the
 * bus calls it while tests read it. UsbBench plugs that device into a bus controller, loads a WDF
 * driver whose device-add callback stores the framework device in a file global, and plugs in a
 * device node that has the bus as its resource. Its helpers create the USB target, select a
 * configuration and an alternate setting, and then look up pipes, memory and requests, so
 * configure must run before pipe. recordCompletion is the shared completion routine; it fills in
 * the Completion passed to it as context.
 */
#include "UsbTestBench.h"

#include <algorithm>
#include <cstring>

namespace usbbench
{

namespace
{

// Builds a 7-byte endpoint descriptor: max packet size in little-endian order and interval 1.
// Attributes 2 are bulk and 1 is isochronous.
std::vector<uint8_t> endpoint(uint8_t address, uint8_t attributes, uint16_t size)
{
    return {7,          QX::USB::kDescriptorEndpoint, address,
            attributes, static_cast<uint8_t>(size),   static_cast<uint8_t>(size >> 8),
            1};
}

std::vector<uint8_t> buildConfiguration()
{
    // Configuration header with wTotalLength left at 0 until the end. It declares one interface,
    // configuration value 1, bus-powered (0x80) and 50 units of max power.
    std::vector<uint8_t> c = {9, QX::USB::kDescriptorConfiguration, 0, 0, 1, 1, 0, 0x80, 50};
    const std::vector<uint8_t> alt0 = {9, QX::USB::kDescriptorInterface, 0, 0, 0, 0xFF, 0, 0, 0};
    // Alternate setting 1 declares four endpoints, which must match the four descriptors appended
    // after it.
    const std::vector<uint8_t> alt1 = {9, QX::USB::kDescriptorInterface, 0, 1, 4, 0xFF, 0, 0, 0};
    c.insert(c.end(), alt0.begin(), alt0.end());
    c.insert(c.end(), alt1.begin(), alt1.end());
    for (const auto& ep : {endpoint(kBulkIn, 2, kBulkPacket), endpoint(kBulkOut, 2, kBulkPacket),
                           endpoint(kIsoIn, 1, kIsoPacket), endpoint(kIsoOut, 1, kIsoPacket)})
    {
        c.insert(c.end(), ep.begin(), ep.end());
    }
    // wTotalLength is patched once everything is appended: 9 + 9 + 9 + 4 × 7 = 55, so the high
    // byte is 0.
    c[2] = static_cast<uint8_t>(c.size());
    c[3] = static_cast<uint8_t>(c.size() >> 8);
    return c;
}

// Set by deviceAdd when the node plugs in; UsbBench clears it first so a test never sees the
// device of an earlier test.
WDFDEVICE g_device = nullptr;

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &g_device);
}

} // namespace

// Descriptor bytes 8–11 give vendor 0x1234 and product 0x5678 in little-endian order, the same IDs
// as the node's hardware ID. Bytes 14–16 point at string indices 1, 2 and 3 in strings.
TestDevice::TestDevice()
    : deviceDescriptor{18, 1, 0, 2, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x07, 0x01, 1, 2, 3, 1},
      configuration(buildConfiguration()), strings{{1, u"Maker"}, {2, u"Widget"}, {3, u"SN-0042"}}
{
}

void TestDevice::queueMessage(std::vector<uint8_t> message)
{
    // The bus calls the device from its own context while tests inspect it, so every member is
    // read and written under m_lock. The getters return copies.
    std::lock_guard lock(m_lock);
    m_in.push_back(std::move(message));
}

size_t TestDevice::messagesWaiting() const
{
    std::lock_guard lock(m_lock);
    return m_in.size();
}

std::vector<std::vector<uint8_t>> TestDevice::messagesOut() const
{
    std::lock_guard lock(m_lock);
    return m_out;
}

std::vector<QX::USB::tSetupPacket> TestDevice::controlRequests() const
{
    std::lock_guard lock(m_lock);
    return m_controls;
}

std::vector<uint8_t> TestDevice::lastControlData() const
{
    std::lock_guard lock(m_lock);
    return m_controlData;
}

std::vector<TestDevice::IsoPacket> TestDevice::isoPackets() const
{
    std::lock_guard lock(m_lock);
    return m_iso;
}

std::vector<uint8_t> TestDevice::endpointResets() const
{
    std::lock_guard lock(m_lock);
    return m_resets;
}

void TestDevice::setVendorReply(std::vector<uint8_t> reply)
{
    std::lock_guard lock(m_lock);
    m_vendorReply = std::move(reply);
}

void TestDevice::setStallVendor(bool stall)
{
    std::lock_guard lock(m_lock);
    m_stallVendor = stall;
}

void TestDevice::setIsoInBytes(uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    m_isoInBytes = bytes;
}

// Only configuration index 0 exists. String index 0 returns the language-ID table. Any other
// unknown request gets an empty vector.
std::vector<uint8_t> TestDevice::descriptor(uint8_t type, uint8_t index, uint16_t) const
{
    if (type == QX::USB::kDescriptorDevice)
    {
        return deviceDescriptor;
    }
    if (type == QX::USB::kDescriptorConfiguration && index == 0)
    {
        return configuration;
    }
    if (type == QX::USB::kDescriptorString)
    {
        if (index == 0)
        {
            return {4, QX::USB::kDescriptorString, 0x09, 0x04};
        }
        auto it = strings.find(index);
        if (it != strings.end())
        {
            return QX::USB::makeStringDescriptor(it->second);
        }
    }
    return {};
}

// Every setup packet is recorded, even a stalled one. A stall returns {true, 0}; an OUT stores its
// data and reports its full size; an IN copies min(reply, buffer) bytes, so 3 reply bytes into 8
// gives 3.
QX::USB::tControlResult TestDevice::controlRequest(const QX::USB::tSetupPacket& setup,
                                                   std::span<uint8_t> data)
{
    std::lock_guard lock(m_lock);
    m_controls.push_back(setup);
    if (m_stallVendor)
    {
        return {true, 0};
    }
    if (!setup.isIn())
    {
        m_controlData.assign(data.begin(), data.end());
        return {false, static_cast<uint32_t>(data.size())};
    }
    const size_t n = std::min(m_vendorReply.size(), data.size());
    std::memcpy(data.data(), m_vendorReply.data(), n);
    return {false, static_cast<uint32_t>(n)};
}

void TestDevice::endpointReset(uint8_t endpointAddress)
{
    std::lock_guard lock(m_lock);
    m_resets.push_back(endpointAddress);
}

bool TestDevice::bulkOut(uint8_t, std::span<const uint8_t> message)
{
    std::lock_guard lock(m_lock);
    m_out.emplace_back(message.begin(), message.end());
    return true;
}

// An empty queue returns nullopt. The copy is cut to the buffer, but the full message size is
// returned: a 100-byte message into 64 bytes copies 64 and returns 100.
std::optional<uint32_t> TestDevice::bulkIn(uint8_t, std::span<uint8_t> buffer)
{
    std::lock_guard lock(m_lock);
    if (m_in.empty())
    {
        return std::nullopt;
    }
    std::vector<uint8_t> message = std::move(m_in.front());
    m_in.pop_front();
    std::memcpy(buffer.data(), message.data(), std::min(message.size(), buffer.size()));
    return static_cast<uint32_t>(message.size());
}

// Fills min(buffer, m_isoInBytes) bytes with microframe + i cut to 8 bits, so microframe 300 gives
// byte 0 = 44. The packet is recorded without data, and m_isoInBytes is returned even when the
// buffer is smaller.
uint32_t TestDevice::isoIn(uint8_t endpointAddress, uint64_t microframe, std::span<uint8_t> buffer)
{
    std::lock_guard lock(m_lock);
    // Each byte tells the microframe it was sent in.
    for (size_t i = 0; i < std::min<size_t>(buffer.size(), m_isoInBytes); ++i)
    {
        buffer[i] = static_cast<uint8_t>(microframe + i);
    }
    m_iso.push_back({endpointAddress, microframe, {}});
    return m_isoInBytes;
}

void TestDevice::isoOut(uint8_t endpointAddress, uint64_t microframe, std::span<const uint8_t> data)
{
    std::lock_guard lock(m_lock);
    m_iso.push_back({endpointAddress, microframe, std::vector<uint8_t>(data.begin(), data.end())});
}

WDFDEVICE frameworkDevice()
{
    return g_device;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    // Registers deviceAdd, which runs when the node plugs in and fills g_device.
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}

// Counts each call and copies the status, information, request type and current IRQL. USB fields
// are set only for USB requests, and length only for pipe reads and writes, so other requests
// leave the earlier length in place.
VOID recordCompletion(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                      WDFCONTEXT context)
{
    auto* completion = static_cast<Completion*>(context);
    ++completion->calls;
    completion->status = params->IoStatus.Status;
    completion->information = params->IoStatus.Information;
    completion->type = params->Type;
    completion->level = KeGetCurrentIrql();
    if (params->Type == WdfRequestTypeUsb)
    {
        const WDF_USB_REQUEST_COMPLETION_PARAMS* usb = params->Parameters.Usb.Completion;
        completion->usbType = usb->Type;
        completion->usbdStatus = usb->UsbdStatus;
        if (usb->Type == WdfUsbRequestTypePipeRead)
        {
            completion->length = usb->Parameters.PipeRead.Length;
        }
        else if (usb->Type == WdfUsbRequestTypePipeWrite)
        {
            completion->length = usb->Parameters.PipeWrite.Length;
        }
    }
}

UsbBench::UsbBench()
{
    g_device = nullptr;
    // Order matters here: the device is plugged into the controller and the driver is loaded
    // before the node gets the bus as its resource and plugs in, which runs deviceAdd.
    bus = std::make_shared<km::UsbBus>(kFirstFrame);
    EXPECT_TRUE(bus->controller().plugIn(device));
    driver = std::make_unique<km::LoadedDriver>(DriverEntry, u"usbbench");
    EXPECT_EQ(driver->status(), STATUS_SUCCESS);
    node = std::make_unique<km::DeviceNode>(*driver, u"USB\\VID_1234&PID_5678");
    node->setResource(bus);
    EXPECT_EQ(node->plugIn(), STATUS_SUCCESS);
}

// The explicit resets tear down the node before the driver and the driver before the bus, whatever
// order the members are declared in.
UsbBench::~UsbBench()
{
    node.reset();
    driver.reset();
    bus.reset();
}

WDFUSBDEVICE UsbBench::createTarget()
{
    EXPECT_EQ(WdfUsbTargetDeviceCreate(frameworkDevice(), WDF_NO_OBJECT_ATTRIBUTES, &target),
              STATUS_SUCCESS);
    return target;
}

// The target is created on first use. Setting 0 skips WdfUsbInterfaceSelectSetting, because
// selecting the configuration already leaves setting 0 active.
WDFUSBINTERFACE UsbBench::configure(UCHAR setting)
{
    if (target == nullptr)
    {
        createTarget();
    }
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    EXPECT_EQ(WdfUsbTargetDeviceSelectConfig(target, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_SUCCESS);
    usbInterface = params.Types.SingleInterface.ConfiguredUsbInterface;
    if (setting != 0)
    {
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, setting);
        EXPECT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
                  STATUS_SUCCESS);
    }
    return usbInterface;
}

// Scans the pipes configured for the current setting of usbInterface by endpoint address, and
// returns null when none matches.
WDFUSBPIPE UsbBench::pipe(UCHAR endpointAddress)
{
    for (UCHAR i = 0; i < WdfUsbInterfaceGetNumConfiguredPipes(usbInterface); ++i)
    {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WDFUSBPIPE found = WdfUsbInterfaceGetConfiguredPipe(usbInterface, i, &info);
        if (info.EndpointAddress == endpointAddress)
        {
            return found;
        }
    }
    return nullptr;
}

WDFMEMORY UsbBench::memory(size_t size, const std::vector<uint8_t>& content)
{
    WDFMEMORY memory = nullptr;
    PVOID buffer = nullptr;
    EXPECT_EQ(WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, 0, size, &memory, &buffer),
              STATUS_SUCCESS);
    // The memory is zeroed first, so content shorter than size leaves the tail at 0; longer
    // content is cut to size.
    std::memset(buffer, 0, size);
    if (!content.empty())
    {
        std::memcpy(buffer, content.data(), std::min(size, content.size()));
    }
    return memory;
}

WDFREQUEST UsbBench::request(WDFIOTARGET ioTarget)
{
    WDFREQUEST created = nullptr;
    EXPECT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, ioTarget, &created), STATUS_SUCCESS);
    return created;
}

} // namespace usbbench
