// Who a wake-up of the real-time scheduler reaches: a change that a blocked thread may wait for
// reaches the blocked threads alone, a work item one worker, and new work for a microframe hook
// the DPC processor alone. Completions come by the
// thousand a second when clients flood the driver; waking every worker for each of them kept
// the DPC processor busy waking threads that had nothing to do.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/RealTimeScheduler.h>

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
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
        ASSERT_TRUE(qxtest::waitUntil([&] { return allAsleep(); }));
    }
    void TearDown() override { km::shutdownKernel(); }

    bool allAsleep() const
    {
        return m_clock->sleepingWorkers() == WORKERS && m_clock->dpcProcessorAsleep();
    }

    // Each round finds every worker and the DPC processor asleep, so that it would reach
    // sleepers anew; done() says when the round's work has been seen through.
    template <class Action, class Done> void inRounds(Action action, Done done)
    {
        for (int round = 0; round < ROUNDS; ++round)
        {
            ASSERT_TRUE(qxtest::waitUntil([&] { return allAsleep(); })) << "round " << round;
            action();
            ASSERT_TRUE(qxtest::waitUntil([&] { return done(round); })) << "round " << round;
        }
        ASSERT_TRUE(qxtest::waitUntil([&] { return allAsleep(); }));
    }

    km::RealTimeScheduler* m_clock = nullptr;
};

TEST_F(RealTimeWakeTargetsTest, AChangeForBlockedThreadsLeavesIdleWorkersAsleep)
{
    const uint64_t before = m_clock->workerWakeups();
    const uint64_t dpcBefore = m_clock->dpcWakeups();
    inRounds([&] { m_clock->wake(); }, [](int) { return true; });
    EXPECT_LE(m_clock->workerWakeups() - before, SPURIOUS_ALLOWANCE);
    // Nor does it reach the DPC processor, which sleeps on until its own time.
    EXPECT_LE(m_clock->dpcWakeups() - dpcBefore, SPURIOUS_ALLOWANCE);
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
    const uint64_t before = m_clock->workerWakeups();
    const uint64_t dpcBefore = m_clock->dpcWakeups();
    inRounds(
        [&]
        {
            hasWork = true;
            m_clock->microframeWorkQueued();
        },
        [&](int round) { return ranWithWork.load() == round + 1; });
    const uint64_t dpcWakeups = m_clock->dpcWakeups() - dpcBefore;
    m_clock->removeMicroframeHook(hook);
    EXPECT_LE(m_clock->workerWakeups() - before, SPURIOUS_ALLOWANCE);
    // Every round found the processor asleep: its wake-up, not the end of the processor's
    // longest sleep, brought the hook's work in.
    EXPECT_GE(dpcWakeups, static_cast<uint64_t>(ROUNDS));
    EXPECT_EQ(ranWithWork.load(), ROUNDS);
}

TEST_F(RealTimeWakeTargetsTest, AWorkItemWakesOneWorkerAndRuns)
{
    std::atomic<int> ran{0};
    const uint64_t before = m_clock->workerWakeups();
    inRounds([&] { m_clock->queueWork([&] { ++ran; }); },
             [&](int round) { return ran.load() == round + 1; });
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
    EXPECT_TRUE(qxtest::waitUntil([&] { return ran.load() >= ITEMS; }));
    EXPECT_EQ(ran.load(), ITEMS);
}

} // namespace
