// Waits on the real-time scheduler whose condition changes outside the dispatcher lock: the
// change is followed by wake(), and that wake must end the wait however the two interleave.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/RealTimeScheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

constexpr int ROUNDS = 300;
// Yields a condition check spends after reading its state, which leaves the other thread room
// to change that state and wake before the waiter goes to sleep.
constexpr int CHECK_LINGER = 200;
constexpr long SPIN_LIMIT = 50'000'000;
// Far beyond any wake that arrives; a wait that runs this long missed its wake.
constexpr LONGLONG WAIT_LIMIT = 20 * km::SECOND_TIME;

struct RealTimeKernel
{
    RealTimeKernel()
    {
        km::bootRealTimeKernel(2);
        km::setBugCheckMode(km::BugCheckMode::Record);
    }
    ~RealTimeKernel() { km::shutdownKernel(); }
};

TEST(RealTimeWakeTest, AWakeThatFollowsAConditionCheckIsNotLost)
{
    RealTimeKernel kernel;
    km::Scheduler& clock = km::scheduler();
    for (int round = 0; round < ROUNDS; ++round)
    {
        std::atomic<bool> ready{false};
        std::atomic<bool> checking{false};
        std::atomic<bool> started{false};
        std::thread setter(
            [&]
            {
                started = true;
                for (long spin = 0; spin < SPIN_LIMIT && !checking.load(); ++spin)
                {
                    std::this_thread::yield();
                }
                ready = true;
                clock.wake();
            });
        // The setter is running before the wait begins, so it acts while the check lingers.
        for (long spin = 0; spin < SPIN_LIMIT && !started.load(); ++spin)
        {
            std::this_thread::yield();
        }
        const LONGLONG deadline = clock.now() + WAIT_LIMIT;
        bool satisfied = clock.block(
            [&]
            {
                bool seen = ready.load();
                checking = true;
                for (int i = 0; i < CHECK_LINGER; ++i)
                {
                    std::this_thread::yield();
                }
                return seen;
            },
            deadline);
        const LONGLONG ended = clock.now();
        setter.join();
        ASSERT_TRUE(satisfied) << "round " << round;
        ASSERT_LT(ended, deadline) << "round " << round << ": the wait missed its wake";
    }
}

// A waiter whose condition is never met still ends at its deadline, and one woken meanwhile
// by unrelated wakes keeps waiting.
TEST(RealTimeWakeTest, UnrelatedWakesDoNotEndAWaitBeforeItsDeadline)
{
    RealTimeKernel kernel;
    km::Scheduler& clock = km::scheduler();
    std::atomic<bool> waiting{true};
    std::atomic<int> checks{0};
    std::thread waker(
        [&]
        {
            for (long spin = 0; spin < SPIN_LIMIT && waiting.load(); ++spin)
            {
                clock.wake();
                std::this_thread::yield();
            }
        });
    const LONGLONG deadline = clock.now() + 20 * km::MILLISECOND_TIME;
    bool satisfied = clock.block(
        [&]
        {
            ++checks;
            return false;
        },
        deadline);
    const LONGLONG ended = clock.now();
    waiting = false;
    waker.join();
    EXPECT_FALSE(satisfied);
    EXPECT_GE(ended, deadline);
    EXPECT_GT(checks.load(), 1); // the wakes made it look again
}

} // namespace
