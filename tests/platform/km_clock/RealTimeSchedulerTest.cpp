#include "ChildProcess.h"
#include "WaitUntil.h"

#include <km/Kernel.h>
#include <km/Nt.h>

#include <rt/Priorities.h>
#include <rt/RealTimePrivilege.h>
#include <rt/ThreadScheduling.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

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

// The scheduling a DPC runs under, read inside the DPC; nullopt when none ran in time.
std::optional<qxrt::tThreadScheduling> schedulingOfADpc(km::RealTimeScheduler& scheduler)
{
    KEVENT ran;
    KeInitializeEvent(&ran, NotificationEvent, FALSE);
    qxrt::tThreadScheduling seen;
    scheduler.queueDpc(
        [&]
        {
            seen = qxrt::threadScheduling(0);
            KeSetEvent(&ran, 0, FALSE);
        });
    LARGE_INTEGER generous;
    generous.QuadPart = -30 * km::SECOND_TIME;
    if (KeWaitForSingleObject(&ran, Executive, KernelMode, FALSE, &generous) != STATUS_SUCCESS)
        return std::nullopt;
    return seen;
}

// DPCs run above every thread of the system where the process may schedule in real time.
TEST(RealTimeSchedulerTest, DpcsRunFifoAboveEveryOtherThreadWhereTheProcessMay)
{
    const bool permitted = qxrt::realTimePermitted(qxrt::KERNEL_DISPATCH_PRIORITY);
    km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(1);
    EXPECT_EQ(scheduler.realTime(), permitted);
    const std::optional<qxrt::tThreadScheduling> seen = schedulingOfADpc(scheduler);
    km::shutdownKernel();
    ASSERT_TRUE(seen.has_value());
    if (permitted)
    {
        EXPECT_EQ(seen->policy, SCHED_FIFO);
        EXPECT_EQ(seen->priority, qxrt::KERNEL_DISPATCH_PRIORITY);
        EXPECT_GT(seen->priority, qxrt::PRO_AUDIO_PRIORITY);
    }
    else
    {
        EXPECT_EQ(seen->policy, SCHED_OTHER);
    }
}

TEST(RealTimeSchedulerTest, WithoutThePrivilegeDpcsStillRunOrdinary)
{
    enum
    {
        kPassed = 0,
        kStillPermitted = 10,
        kClaimsRealTime,
        kDpcNeverRan,
        kNotOrdinary,
    };
    const int result = qxtest::exitCodeInChild(
        []
        {
            qxrt::dropRealTimePrivilege();
            if (qxrt::realTimePermitted(1))
                return int(kStillPermitted);
            km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(1);
            const bool claims = scheduler.realTime();
            const std::optional<qxrt::tThreadScheduling> seen = schedulingOfADpc(scheduler);
            km::shutdownKernel();
            if (claims)
                return int(kClaimsRealTime);
            if (!seen)
                return int(kDpcNeverRan);
            return int(seen->policy == SCHED_OTHER ? kPassed : kNotOrdinary);
        });
    EXPECT_EQ(result, kPassed);
}

// What an ordinary thread runs under at passive level, once raised to DISPATCH_LEVEL, and after
// lowering again.
struct tRaisedThread
{
    qxrt::tThreadScheduling before;
    qxrt::tThreadScheduling raised;
    qxrt::tThreadScheduling lowered;
};

tRaisedThread raiseAndLowerOnAThread()
{
    tRaisedThread seen;
    std::thread thread(
        [&]
        {
            seen.before = qxrt::threadScheduling(0);
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            seen.raised = qxrt::threadScheduling(0);
            KeLowerIrql(old);
            seen.lowered = qxrt::threadScheduling(0);
        });
    thread.join();
    return seen;
}

// Code at DISPATCH_LEVEL is not pre-empted by ordinary threads: a thread that raises (to take a
// spin lock a DPC also takes) runs at the DPC thread's priority until it lowers.
TEST(RealTimeSchedulerTest, AThreadRaisedToDispatchLevelRunsAtTheKernelsPriority)
{
    const bool permitted = qxrt::realTimePermitted(qxrt::KERNEL_DISPATCH_PRIORITY);
    km::bootRealTimeKernel(1);
    const tRaisedThread seen = raiseAndLowerOnAThread();
    km::shutdownKernel();
    const tRaisedThread afterShutdown = raiseAndLowerOnAThread();

    EXPECT_EQ(seen.before.policy, SCHED_OTHER);
    if (permitted)
    {
        EXPECT_EQ(seen.raised.policy, SCHED_FIFO);
        EXPECT_EQ(seen.raised.priority, qxrt::KERNEL_DISPATCH_PRIORITY);
    }
    else
    {
        EXPECT_EQ(seen.raised.policy, SCHED_OTHER);
    }
    EXPECT_EQ(seen.lowered.policy, SCHED_OTHER);
    EXPECT_EQ(seen.lowered.nice, seen.before.nice);
    // Once the real-time kernel is gone, raising leaves scheduling alone.
    EXPECT_EQ(afterShutdown.raised.policy, SCHED_OTHER);
}

// A thread that raised with a nice value of its own gets it back when it lowers.
TEST(RealTimeSchedulerTest, LoweringGivesBackTheThreadsOwnNiceValue)
{
    if (!qxrt::realTimePermitted(qxrt::KERNEL_DISPATCH_PRIORITY))
        GTEST_SKIP() << "no real time here: nothing is raised (the test above covers it)";
    km::bootRealTimeKernel(1);
    qxrt::tThreadScheduling raised;
    qxrt::tThreadScheduling lowered;
    std::thread thread(
        [&]
        {
            qxrt::setOrdinary(0, 7);
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            raised = qxrt::threadScheduling(0);
            KeLowerIrql(old);
            lowered = qxrt::threadScheduling(0);
        });
    thread.join();
    km::shutdownKernel();
    EXPECT_EQ(raised.policy, SCHED_FIFO);
    EXPECT_EQ(lowered.policy, SCHED_OTHER);
    EXPECT_EQ(lowered.nice, 7);
}

// A kernel with nothing due sleeps: the DPC processor wakes a few times a second, not every
// microframe, and still runs the hooks once for every microframe that passed, none skipped.
TEST(RealTimeSchedulerTest, AnIdleKernelSleepsAndStillRunsEveryMicroframe)
{
    km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(1);
    std::mutex lock;
    std::vector<uint64_t> frames;
    uint64_t hook = scheduler.addMicroframeHook(
        [&](uint64_t frame)
        {
            std::lock_guard guard(lock);
            frames.push_back(frame);
        },
        [] { return std::optional<uint64_t>(); });
    const uint64_t passesBefore = scheduler.passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t passes = scheduler.passes() - passesBefore;
    // Another hook that has work in every microframe wakes it for them.
    std::atomic<int> busyRuns{0};
    uint64_t busy = scheduler.addMicroframeHook([&](uint64_t) { ++busyRuns; });
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER wait;
    wait.QuadPart = -20 * km::MILLISECOND_TIME;
    KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &wait);
    scheduler.removeMicroframeHook(busy);
    scheduler.removeMicroframeHook(hook);
    km::shutdownKernel();

    // 500 ms hold 4000 microframes; asleep up to 50 ms at a time the processor looks about ten
    // times (a loaded machine only makes it fewer).
    EXPECT_LE(passes, 30u);
    EXPECT_GT(busyRuns.load(), 0);
    ASSERT_GE(frames.size(), 2u);
    for (size_t i = 1; i < frames.size(); ++i)
    {
        ASSERT_EQ(frames[i], frames[i - 1] + 1) << "microframe " << frames[i - 1] + 1 << " skipped";
    }
}

// A DPC processor held up (here by a hook that does not return for 40 ms, as a stalled process or
// virtual machine holds it up) does not run the microframes it missed in one burst afterwards,
// which would end several of a client's periods at once and take the next before the client
// could answer: the hooks' clock pauses for them, and the hooks still see every microframe of it.
TEST(RealTimeSchedulerTest, AfterAStallTheHooksClockPausesInsteadOfRunningTheMissedMicroframes)
{
    constexpr std::size_t kAfterStall = 200;
    constexpr auto kStall = std::chrono::milliseconds(40);
    constexpr std::size_t kNoStallYet = std::numeric_limits<std::size_t>::max();
    km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(1);
    struct tRun
    {
        uint64_t frame;
        uint64_t pass;
    };
    std::mutex lock;
    std::vector<tRun> runs;
    // The first pass of a new hook runs every microframe since the processor's pass before, however
    // long the test took to add it; the stall comes two passes later, once the hook's microframes
    // follow the clock.
    std::size_t stalledAt = kNoStallYet;
    std::atomic<std::size_t> afterStall{0};
    uint64_t hook = scheduler.addMicroframeHook(
        [&](uint64_t frame)
        {
            bool stall = false;
            {
                std::lock_guard guard(lock);
                runs.push_back({frame, scheduler.passes()});
                if (stalledAt == kNoStallYet && runs.back().pass >= runs.front().pass + 2)
                {
                    stalledAt = runs.size() - 1;
                    stall = true;
                }
                else if (stalledAt != kNoStallYet)
                {
                    afterStall.fetch_add(1);
                }
            }
            if (stall)
                std::this_thread::sleep_for(kStall);
        });
    EXPECT_TRUE(qxtest::waitUntil([&] { return afterStall.load() >= kAfterStall; }));
    scheduler.removeMicroframeHook(hook);
    const uint64_t paused = scheduler.pausedMicroframes();
    km::shutdownKernel();

    std::lock_guard guard(lock);
    ASSERT_NE(stalledAt, kNoStallYet);
    ASSERT_GE(runs.size(), stalledAt + 1 + kAfterStall);
    for (std::size_t i = 1; i < runs.size(); ++i)
    {
        ASSERT_EQ(runs[i].frame, runs[i - 1].frame + 1)
            << "microframe " << runs[i - 1].frame + 1 << " skipped";
    }
    // From the stall on, a hook with work in every microframe runs in no pass more often than
    // the microframe it was due in and those the processor may run late.
    std::size_t longest = 0;
    for (std::size_t i = stalledAt + 1; i < runs.size();)
    {
        std::size_t j = i;
        while (j < runs.size() && runs[j].pass == runs[i].pass)
            ++j;
        longest = std::max(longest, j - i);
        i = j;
    }
    EXPECT_LE(longest, 1 + km::RealTimeScheduler::STALL_TOLERANCE_MICROFRAMES);
    // The 320 microframes of the stall, less those the processor may run late.
    EXPECT_GE(paused, 320 - 2 * (1 + km::RealTimeScheduler::STALL_TOLERANCE_MICROFRAMES));
}

} // namespace
