// The bus on the real-time scheduler, as the driver host runs it: the DPC processor's
// microframe hook drives the controller and delivers the completions.
#include "UsbTestBench.h"
#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace usbbench
{
namespace
{

std::atomic<int> g_reads{0};

VOID countRead(WDFUSBPIPE, WDFMEMORY, size_t bytes, WDFCONTEXT)
{
    if (bytes > 0)
    {
        ++g_reads;
    }
}

// Shuts the kernel down however the test ends.
struct RealTimeKernel
{
    RealTimeKernel()
    {
        km::bootRealTimeKernel(2);
        km::setBugCheckMode(km::BugCheckMode::Record);
    }
    ~RealTimeKernel() { km::shutdownKernel(); }
};

TEST(RealTimeUsbTest, TheRealTimeSchedulerDrivesTheBus)
{
    RealTimeKernel kernel;
    {
        auto device = std::make_shared<TestDevice>();
        auto bus = std::make_shared<km::UsbBus>();
        ASSERT_TRUE(bus->controller().plugIn(device));
        km::LoadedDriver driver(DriverEntry, u"usbbench");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        km::DeviceNode node(driver, u"USB\\VID_1234&PID_5678");
        node.setResource(bus);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);

        // Synchronous transfers wait for the DPC processor.
        WDFUSBDEVICE target = nullptr;
        ASSERT_EQ(WdfUsbTargetDeviceCreate(frameworkDevice(), WDF_NO_OBJECT_ATTRIBUTES, &target),
                  STATUS_SUCCESS);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(target, WDF_NO_OBJECT_ATTRIBUTES, &params),
                  STATUS_SUCCESS);
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, 1);
        WDFUSBINTERFACE usbInterface = params.Types.SingleInterface.ConfiguredUsbInterface;
        ASSERT_EQ(WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &select),
                  STATUS_SUCCESS);
        WDFUSBPIPE in = WdfUsbInterfaceGetConfiguredPipe(usbInterface, 0, nullptr);

        // The continuous reader hears the device from the DPC processor.
        g_reads = 0;
        WDF_USB_CONTINUOUS_READER_CONFIG config;
        WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, countRead, nullptr, kBulkPacket);
        ASSERT_EQ(WdfUsbTargetPipeConfigContinuousReader(in, &config), STATUS_SUCCESS);
        ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(in)), STATUS_SUCCESS);
        device->queueMessage({1, 2});
        device->queueMessage({3});
        EXPECT_TRUE(qxtest::waitUntil([] { return g_reads.load() == 2; }));

        // Stopping from this thread cancels the posted read and waits for it.
        WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(in), WdfIoTargetCancelSentIo);
        EXPECT_EQ(bus->controller().requestsUnderWay(), 0u);
    }
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

} // namespace
} // namespace usbbench
