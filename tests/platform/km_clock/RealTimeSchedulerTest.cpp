#include <km/Kernel.h>
#include <km/Nt.h>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

// The real-time scheduler runs the same contract on threads: a hook's DPC runs at dispatch
// level and wakes a waiter; a work item runs at passive level.
TEST(RealTimeSchedulerTest, HooksDpcsWorkAndWaitsCooperate)
{
    km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    KEVENT fromDpc;
    KeInitializeEvent(&fromDpc, NotificationEvent, FALSE);
    KEVENT fromWork;
    KeInitializeEvent(&fromWork, NotificationEvent, FALSE);
    std::atomic<int> dpcLevel{-1};
    std::atomic<int> workLevel{-1};
    std::atomic<bool> queued{false};
    uint64_t hook = scheduler.addMicroframeHook(
        [&](uint64_t)
        {
            if (!queued.exchange(true))
            {
                scheduler.queueDpc(
                    [&]
                    {
                        dpcLevel = KeGetCurrentIrql();
                        KeSetEvent(&fromDpc, 0, FALSE);
                    });
            }
        });
    scheduler.queueWork(
        [&]
        {
            workLevel = KeGetCurrentIrql();
            KeSetEvent(&fromWork, 0, FALSE);
        });

    LARGE_INTEGER generous;
    generous.QuadPart = -30 * km::SECOND_TIME;
    EXPECT_EQ(KeWaitForSingleObject(&fromDpc, Executive, KernelMode, FALSE, &generous),
              STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&fromWork, Executive, KernelMode, FALSE, &generous),
              STATUS_SUCCESS);
    scheduler.removeMicroframeHook(hook);
    EXPECT_EQ(dpcLevel.load(), DISPATCH_LEVEL);
    EXPECT_EQ(workLevel.load(), PASSIVE_LEVEL);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    km::shutdownKernel();
}

TEST(RealTimeSchedulerTest, AnUnsignalledWaitTimesOut)
{
    km::bootRealTimeKernel(1);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -20 * km::MILLISECOND_TIME;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout),
              STATUS_TIMEOUT);
    km::shutdownKernel();
}

} // namespace
