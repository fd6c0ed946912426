#include "ProbeDriver.h"

#include <km/PoolAudit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
        // The handle's final close runs on the DPC thread once its cancelled request is done,
        // which can be just after the waiter woke; until then an orderly removal is refused.
        NTSTATUS removed = node.remove();
        for (int attempt = 0; removed == STATUS_UNSUCCESSFUL && attempt < 5000; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            removed = node.remove();
        }
        EXPECT_EQ(removed, STATUS_SUCCESS);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    for (const km::BugCheckRecord& check : km::bugChecks())
    {
        ADD_FAILURE() << "stop " << std::hex << check.code << ": " << check.message;
    }
    km::shutdownKernel();
}

} // namespace
