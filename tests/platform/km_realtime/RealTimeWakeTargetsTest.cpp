// Who a wake-up of the real-time scheduler reaches: a change that a blocked thread may wait for
// reaches the blocked threads alone, a work item one worker, and new work for a microframe hook
// the DPC processor alone. Completions come by the
// thousand a second when clients flood the driver; waking every worker for each of them kept
// the DPC processor busy waking threads that had nothing to do.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/RealTimeScheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace
{

constexpr unsigned WORKERS = 4;
constexpr int ROUNDS = 200;
// Wake-ups a worker may see without a cause (a spurious return of its sleep).
constexpr uint64_t SPURIOUS_ALLOWANCE = 10;

class RealTimeWakeTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock = &km::bootRealTimeKernel(WORKERS);
        km::setBugCheckMode(km::BugCheckMode::Record);
        // The workers go to sleep once they found nothing to do after starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void TearDown() override { km::shutdownKernel(); }

    // Spaced out, so that each round would reach sleeping workers anew.
    template <class Action> void inRounds(Action action)
    {
        for (int round = 0; round < ROUNDS; ++round)
        {
            action();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // How many times the DPC processor's longest sleep (50 ms) has ended since start.
    static uint64_t longestSleepsSince(std::chrono::steady_clock::time_point start)
    {
        return static_cast<uint64_t>((std::chrono::steady_clock::now() - start) /
                                     std::chrono::milliseconds(50)) +
               1;
    }

    km::RealTimeScheduler* m_clock = nullptr;
};

TEST_F(RealTimeWakeTargetsTest, AChangeForBlockedThreadsLeavesIdleWorkersAsleep)
{
    const uint64_t before = m_clock->workerWakeups();
    const uint64_t passesBefore = m_clock->passes();
    const auto start = std::chrono::steady_clock::now();
    inRounds([&] { m_clock->wake(); });
    EXPECT_LE(m_clock->workerWakeups() - before, SPURIOUS_ALLOWANCE);
    // Nor does it reach the DPC processor, which sleeps until its longest sleep ends.
    EXPECT_LE(m_clock->passes() - passesBefore, longestSleepsSince(start) + SPURIOUS_ALLOWANCE);
}

// New work for a microframe hook (a request submitted to the bus) wakes the DPC processor to ask
// the hook again, and no worker.
TEST_F(RealTimeWakeTargetsTest, NewWorkForAMicroframeHookWakesTheDpcProcessorAlone)
{
    std::atomic<bool> hasWork{false};
    std::atomic<int> ranWithWork{0};
    const uint64_t hook = m_clock->addMicroframeHook(
        [&](uint64_t)
        {
            if (hasWork.exchange(false))
            {
                ++ranWithWork;
            }
        },
        [&] { return hasWork.load() ? std::optional<uint64_t>(0) : std::nullopt; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t before = m_clock->workerWakeups();
    const uint64_t passesBefore = m_clock->passes();
    const auto start = std::chrono::steady_clock::now();
    inRounds(
        [&]
        {
            hasWork = true;
            m_clock->microframeWorkQueued();
        });
    const uint64_t passes = m_clock->passes() - passesBefore;
    const uint64_t longestSleeps = longestSleepsSince(start);
    m_clock->removeMicroframeHook(hook);
    EXPECT_LE(m_clock->workerWakeups() - before, SPURIOUS_ALLOWANCE);
    // Asleep until its longest sleep ends it would look a few times only; woken it looks for
    // most rounds (two rounds may fall into one pass on a loaded machine).
    EXPECT_GT(passes, longestSleeps + ROUNDS / 4);
    EXPECT_GT(ranWithWork.load(), ROUNDS / 4);
}

TEST_F(RealTimeWakeTargetsTest, AWorkItemWakesOneWorkerAndRuns)
{
    std::atomic<int> ran{0};
    const uint64_t before = m_clock->workerWakeups();
    inRounds([&] { m_clock->queueWork([&] { ++ran; }); });
    // The last item may still be running.
    for (int wait = 0; wait < 5000 && ran.load() < ROUNDS; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ran.load(), ROUNDS);
    EXPECT_LE(m_clock->workerWakeups() - before, ROUNDS + SPURIOUS_ALLOWANCE);
}

// Items queued faster than the workers take them all run, though each wakes one worker only.
TEST_F(RealTimeWakeTargetsTest, ABurstOfWorkItemsAllRun)
{
    constexpr int ITEMS = 1000;
    std::atomic<int> ran{0};
    for (int i = 0; i < ITEMS; ++i)
    {
        m_clock->queueWork(
            [&]
            {
                std::this_thread::yield();
                ++ran;
            });
    }
    for (int wait = 0; wait < 10000 && ran.load() < ITEMS; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ran.load(), ITEMS);
}

} // namespace
