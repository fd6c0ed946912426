#include "ProbeDriver.h"

#include <km/PoolInspection.h>

#include <gtest/gtest.h>

namespace
{

// The same driver on the real-time scheduler, as the driver host runs it: requests from a
// thread of the test, completions and cancellations from the DPC processor.
TEST(RealTimeFrameworkTest, ADeviceServesRequestsOnTheRealTimeScheduler)
{
    probe::reset();
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    {
        km::LoadedDriver driver(probe::DriverEntry, u"probe");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        km::DeviceNode node(driver);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
        km::UserProcess process;
        std::shared_ptr<km::DeviceFile> file;
        ASSERT_EQ(process.openDevice(km::deviceInterfacePaths(probe::INTERFACE_GUID)[0], file),
                  STATUS_SUCCESS);

        uint32_t word = 0x1234;
        uint32_t echoed = 0;
        km::IoResult echo = file->deviceIoControl(probe::ECHO, &word, 4, &echoed, 4);
        EXPECT_EQ(echo.status, STATUS_SUCCESS);
        EXPECT_EQ(echoed, word);

        // A parked request completed from a DPC wakes the waiting caller.
        auto parked = file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
        km::scheduler().queueDpc(
            []
            {
                WDFREQUEST request = nullptr;
                if (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(probe::state().manualQueue, &request)))
                {
                    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 0);
                }
            });
        EXPECT_TRUE(parked->wait(30 * km::SECOND_TIME));
        EXPECT_EQ(parked->result().status, STATUS_SUCCESS);

        auto cancelled = file->deviceIoControlAsync(probe::PARK, nullptr, 0, nullptr, 0);
        file->close();
        EXPECT_TRUE(cancelled->wait(30 * km::SECOND_TIME));
        EXPECT_EQ(cancelled->result().status, STATUS_CANCELLED);

        ASSERT_EQ(node.suspend(), STATUS_SUCCESS);
        ASSERT_EQ(node.resume(), STATUS_SUCCESS);
        EXPECT_EQ(node.remove(), STATUS_SUCCESS);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    EXPECT_EQ(km::bugCheckCount(), 0u);
    km::shutdownKernel();
}

} // namespace
