// An event that its waiter frees as soon as its wait is satisfied, as a synchronous send frees the
// event on its stack: the thread that set it must not read it after the waiter could see it set.
// The waiter polls, so it sees the event set at the earliest moment and frees it while the setter
// is still in KeSetEvent; the sanitizer build reports a read of the freed event.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/RealTimeScheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
constexpr int ROUNDS = 2000;

TEST(RealTimeSignalAndFreeTest, AWaiterMayFreeItsEventAsSoonAsItSeesItSet)
{
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    int satisfied = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        auto event = std::make_unique<KEVENT>();
        KeInitializeEvent(event.get(), NotificationEvent, FALSE);
        std::atomic<bool> go{false};
        std::thread setter(
            [&go, target = event.get()]
            {
                while (!go.load())
                    std::this_thread::yield();
                KeSetEvent(target, 0, FALSE);
            });
        LARGE_INTEGER now{};
        go = true;
        NTSTATUS status;
        do
            status = KeWaitForSingleObject(event.get(), Executive, KernelMode, FALSE, &now);
        while (status == STATUS_TIMEOUT);
        satisfied += status == STATUS_SUCCESS ? 1 : 0;
        event.reset();
        setter.join();
    }
    EXPECT_EQ(satisfied, ROUNDS);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    km::shutdownKernel();
}
} // namespace
