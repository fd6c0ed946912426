#pragma once
// A device class built on USBDevice the way the protocol layer builds on it (configuration,
// setting 1, the bulk pipes, a continuous reader on 0x81 that runs while the device is in D0),
// a driver that creates it, and a fixture that plugs the simulated audio interface into a bus on
// the virtual clock and brings the device up.

#include "Driver.h"
#include "USBDevice.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/UsbBus.h>
#include <sim/AudioInterface.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace usbdevice
{

// {5C2D0A71-3B6E-4F18-8D2A-6E0F1A2B3C4D}
inline constexpr GUID TEST_INTERFACE = {
    0x5C2D0A71, 0x3B6E, 0x4F18, {0x8D, 0x2A, 0x6E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}};

// How the test device sets itself up.
struct tSetup
{
    bool configure = true;   // select the configuration, setting 1 and find the bulk pipes
    bool startReader = true; // start the continuous reader at D0 entry
};

class TestUSBDevice : public USBDevice
{
public:
    struct tRead
    {
        WDFUSBPIPE pipe;
        std::vector<uint8_t> bytes;
        ULONGLONG time;
        ULONGLONG counterInside; // the performance counter as the slot saw it
        KIRQL level;
    };

    // The live object, if any.
    static TestUSBDevice* current;
    static tSetup setup;

    TestUSBDevice();
    ~TestUSBDevice() override;

    GUID getDeviceInterfaceGUID() override { return TEST_INTERFACE; }
    NTSTATUS prepareHardware(WDFCMRESLIST raw, WDFCMRESLIST translated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST translated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                ULONGLONG time) override;

    WDFUSBINTERFACE usbInterface = nullptr;
    WDFUSBPIPE controlIn = nullptr;
    WDFUSBPIPE controlOut = nullptr;
    std::vector<tRead> reads;
};

class TestDriver : public Driver
{
public:
    Device* createDevice() override { return new TestUSBDevice(); }
};

NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

class UsbDeviceBench : public ::testing::Test
{
protected:
    static constexpr uint32_t kFirstFrame = 0x3F0;

    UsbDeviceBench();
    ~UsbDeviceBench() override;

    // Loads the driver and adds the device with the simulated interface on its bus; start
    // also starts the node and returns its status.
    void plug(QX::SIM::AudioInterface::tSettings settings = {});
    NTSTATUS start();
    NTSTATUS plugAndStart(QX::SIM::AudioInterface::tSettings settings = {})
    {
        plug(std::move(settings));
        return start();
    }

    TestUSBDevice& device() { return *TestUSBDevice::current; }
    km::VirtualScheduler& clock() { return kernel.clock(); }
    QX::USB::HostController& controller() { return bus->controller(); }
    std::shared_ptr<km::DeviceFile> open();
    // Sends a control code on a fresh handle; output is resized to what came back.
    km::IoResult control(ULONG code, const std::vector<uint8_t>& input,
                         std::vector<uint8_t>& output);

    km::VirtualKernel kernel;
    std::shared_ptr<QX::SIM::AudioInterface> model;
    std::shared_ptr<km::UsbBus> bus;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    km::UserProcess process;
};

// A settings record whose descriptors carry the given serial number.
QX::SIM::AudioInterface::tSettings withSerialNumber(const std::u16string& serial);

} // namespace usbdevice
