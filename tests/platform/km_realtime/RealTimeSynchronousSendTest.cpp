// A synchronous send on the real-time scheduler waits for its own request alone. Woken at every
// wake-up of the system, each waiting sender would check its request under the framework lock
// while holding the dispatcher lock, and many senders at once (clients flooding requests that
// the driver sends synchronously) would hold up the DPCs, and with them the streaming clients,
// that need those locks.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/Pnp.h>
#include <km/PoolAudit.h>
#include <km/RealTimeScheduler.h>
#include <km/Wdf.h>
#include <km/fx/FxDriver.h>
#include <km/fx/FxIoTarget.h>
#include <km/fx/FxRequest.h>

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

NTSTATUS driverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

// A target that keeps what it is sent until the test answers, from a DPC.
class HoldingTarget : public km::fx::FxIoTarget
{
public:
    void answerAll()
    {
        km::scheduler().queueDpc(
            [this]
            {
                std::vector<km::fx::FxRequest*> held;
                {
                    std::lock_guard lock(m_mutex);
                    held.swap(m_held);
                }
                for (km::fx::FxRequest* request : held)
                    completeSent(request, STATUS_SUCCESS, 0);
            });
    }
    size_t held()
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }

protected:
    NTSTATUS submit(km::fx::FxRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_held.push_back(&request);
        return STATUS_PENDING;
    }
    void cancel(km::fx::FxRequest&) override {}

private:
    std::mutex m_mutex;
    std::vector<km::fx::FxRequest*> m_held;
};

TEST(RealTimeSynchronousSendTest, WaitingSendersStayAsleepThroughOtherWakeUps)
{
    constexpr int kSenders = 4;
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    {
        km::LoadedDriver driver(driverEntry, u"syncprobe");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        auto* target = new HoldingTarget();
        ASSERT_EQ(target->attach(km::fx::FxDriver::current(), nullptr), STATUS_SUCCESS);
        auto targetHandle = static_cast<WDFIOTARGET>(target->handle());

        std::vector<std::thread> senders;
        std::atomic<int> sent{0};
        for (int i = 0; i < kSenders; ++i)
        {
            senders.emplace_back(
                [&]
                {
                    WDFREQUEST request = nullptr;
                    WDFMEMORY memory = nullptr;
                    if (!NT_SUCCESS(
                            WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, targetHandle, &request)) ||
                        !NT_SUCCESS(WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, 0, 16,
                                                    &memory, nullptr)) ||
                        !NT_SUCCESS(WdfIoTargetFormatRequestForRead(targetHandle, request, memory,
                                                                    nullptr, nullptr)))
                        return;
                    WDF_REQUEST_SEND_OPTIONS options;
                    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
                    if (WdfRequestSend(request, targetHandle, &options))
                        ++sent;
                    WdfObjectDelete(request);
                    WdfObjectDelete(memory);
                });
        }
        ASSERT_TRUE(qxtest::waitUntil([&] { return target->held() == kSenders; }));

        // While the framework lock is taken, the system wakes its waiters; a sender that
        // checked its request at each wake-up would then wait for the framework lock with the
        // dispatcher lock held, and the event below could not be set until the lock came free.
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        std::atomic<bool> set{false};
        // Every thread asleep in the scheduler's wait has looked at its condition again after
        // the wake-up before the event is set: a sender waiting there would now hold the
        // dispatcher lock while it waits for the framework lock.
        auto& clock = static_cast<km::RealTimeScheduler&>(km::scheduler());
        std::unique_lock framework(km::fx::frameworkMutex());
        const std::uint64_t checks = clock.blockedChecks();
        const unsigned sleepers = clock.blockedAsleep();
        km::scheduler().wake();
        EXPECT_TRUE(qxtest::waitUntil([&] { return clock.blockedChecks() >= checks + sleepers; }));
        std::thread setter(
            [&]
            {
                KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
                set = true;
            });
        EXPECT_TRUE(qxtest::waitUntil([&] { return set.load(); }))
            << "a waiting sender held the dispatcher lock";
        framework.unlock(); // in any case, so that the setter ends
        setter.join();

        target->answerAll();
        for (std::thread& sender : senders)
            sender.join();
        EXPECT_EQ(sent.load(), kSenders);
        WdfObjectDelete(targetHandle);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    for (const km::BugCheckRecord& check : km::bugChecks())
    {
        ADD_FAILURE() << "stop " << std::hex << check.code << ": " << check.message;
    }
    km::shutdownKernel();
}

} // namespace
