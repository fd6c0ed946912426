#include "ProbeDriver.h"
#include "WaitUntil.h"

#include <km/PoolAudit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Removes the device node. A handle's final close runs on the DPC thread once its last request
// is done, which can be just after the caller woke; until then an orderly removal is refused, so
// it is tried again for a while.
NTSTATUS removeOnceClosed(km::DeviceNode& node)
{
    NTSTATUS removed = STATUS_UNSUCCESSFUL;
    qxtest::waitUntil(
        [&]
        {
            removed = node.remove();
            return removed != STATUS_UNSUCCESSFUL;
        });
    return removed;
}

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
        EXPECT_EQ(removeOnceClosed(node), STATUS_SUCCESS);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    for (const km::BugCheckRecord& check : km::bugChecks())
    {
        ADD_FAILURE() << "stop " << std::hex << check.code << ": " << check.message;
    }
    km::shutdownKernel();
}

// A caller's request reaches the driver before its DeviceIoControl returns, also while other
// callers' threads are dispatching the same parallel queue and may take it from the queue
// first. Otherwise the caller's next request (an abort of its pending reads, say) could reach
// the driver before the one sent ahead of it.
TEST(RealTimeFrameworkTest, ARequestIsPresentedBeforeItsCallReturnsWhileOthersDispatch)
{
    constexpr ULONG MARK = probe::code(0x950);
    probe::reset();
    std::atomic<uint64_t> presented{0};
    probe::state().onIoctl = [&](WDFREQUEST request, size_t, size_t, ULONG code)
    {
        if (code == MARK)
        {
            presented.fetch_add(1);
        }
        WdfRequestComplete(request, STATUS_SUCCESS);
    };
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    {
        km::LoadedDriver driver(probe::DriverEntry, u"probe");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        km::DeviceNode node(driver);
        ASSERT_EQ(node.plugIn(), STATUS_SUCCESS);
        km::UserProcess process;
        const std::u16string path = km::deviceInterfacePaths(probe::INTERFACE_GUID)[0];
        std::shared_ptr<km::DeviceFile> caller;
        ASSERT_EQ(process.openDevice(path, caller), STATUS_SUCCESS);

        // Other callers keep the default queue busy from threads of their own. Files open and
        // close on this thread: the probe driver's trace is not shared between threads.
        std::atomic<bool> stop{false};
        std::vector<std::shared_ptr<km::DeviceFile>> files(6);
        std::vector<std::thread> others;
        for (std::shared_ptr<km::DeviceFile>& file : files)
        {
            ASSERT_EQ(process.openDevice(path, file), STATUS_SUCCESS);
        }
        for (const std::shared_ptr<km::DeviceFile>& file : files)
        {
            others.emplace_back(
                [file, &stop]
                {
                    uint32_t word = 1;
                    uint32_t echoed = 0;
                    while (!stop.load())
                    {
                        file->deviceIoControl(probe::ECHO, &word, 4, &echoed, 4);
                    }
                });
        }
        int overtaken = 0;
        for (int i = 0; i < 20000; ++i)
        {
            const uint64_t before = presented.load();
            auto pending = caller->deviceIoControlAsync(MARK, nullptr, 0, nullptr, 0);
            if (presented.load() == before)
            {
                ++overtaken;
            }
            EXPECT_TRUE(pending->wait(30 * km::SECOND_TIME));
        }
        stop = true;
        for (std::thread& other : others)
        {
            other.join();
        }
        for (const std::shared_ptr<km::DeviceFile>& file : files)
        {
            file->close();
        }
        EXPECT_EQ(overtaken, 0) << "calls that returned before their request reached the driver";
        caller->close();
        EXPECT_EQ(removeOnceClosed(node), STATUS_SUCCESS);
    }
    for (const km::BugCheckRecord& check : km::bugChecks())
    {
        ADD_FAILURE() << "stop " << std::hex << check.code << ": " << check.message;
    }
    km::shutdownKernel();
}

} // namespace
